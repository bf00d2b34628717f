/*
 * Runs a copy job on a thread of its own and shows it in a window through View. FormCreate fills
 * in the first texts, Start launches the worker, and from then on Tick carries the job's state to
 * the view: progress from board_, issues and notes from the locked IssueQueue. The worker touches
 * no view; requests go the other way through control_, which the buttons and closing use. Once
 * workerDone_ is seen, ShowFinished joins the thread, and only then is summary_ read.
 */
#include "copier/copywindow.h"

#include "copier/engine.h"
#include "copier/quote.h"
#include "copier/runrecord.h"
#include "platform/console.h"

#include <deque>
#include <mutex>
#include <utility>

namespace velcrest::copier {

namespace {

std::string Header(const Request& request) {
    if (request.job.operation == Operation::Test) {
        return "Testing the listed folders";
    }
    // A restore reads the target and writes back where the list names the folders.
    const char* direction = request.job.operation == Operation::Restore ? " from " : " to ";
    return OperationActivity(request.job.operation) + direction + request.job.target;
}

std::string IssueCaption(IssueKind kind, std::uint64_t count) {
    return (kind == IssueKind::Failed ? "Failed (" : "Skipped (") + std::to_string(count) + ")";
}

} // namespace

// Issues from the job's thread, waiting for the window to pick them up.
class IssueQueue : public Observer {
public:
    void OnIssue(const Issue& issue) override {
        const std::lock_guard lock(mutex_);
        // Each kind is counted past the limit but queued only up to it, which bounds the memory of
        // a job with very many issues.
        std::uint64_t& count = issue.kind == IssueKind::Failed ? failed_ : skipped_;
        if (++count <= CopyWindow::kShownIssues) {
            pending_.push_back(issue);
        }
    }

    void OnNote(const std::string& text) override {
        const std::lock_guard lock(mutex_);
        notes_.push_back(text);
    }

    std::deque<Issue> Take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(pending_, {});
    }

    std::deque<std::string> TakeNotes() {
        const std::lock_guard lock(mutex_);
        return std::exchange(notes_, {});
    }

private:
    std::mutex mutex_;
    std::deque<Issue> pending_;
    std::deque<std::string> notes_;
    std::uint64_t failed_ = 0;
    std::uint64_t skipped_ = 0;
};

std::string CommandLineErrorText(const std::string& error) {
    return "velcrest-copy cannot run this command line: " + error + ".";
}

CopyWindow::CopyWindow(View& view, Request request)
    : view_(view), request_(std::move(request)), issues_(std::make_unique<IssueQueue>()) {}

CopyWindow::~CopyWindow() {
    // A joinable std::thread must not be destroyed, as that ends the program; cancelling first
    // keeps the join from waiting for the whole job.
    if (worker_.joinable()) {
        control_.Cancel();
        worker_.join();
    }
}

void CopyWindow::FormCreate() {
    view_.SetText(Item::labelHeader, Header(request_));
    view_.SetText(Item::labelStatus, "Counting the files...");
    view_.Show(Item::labelNotes, false);
    view_.SetText(Item::btnPause, "&Pause");
    view_.SetText(Item::btnCancel, "&Cancel");
    view_.SetIssueCaption(IssueKind::Failed, IssueCaption(IssueKind::Failed, 0));
    view_.SetIssueCaption(IssueKind::Skipped, IssueCaption(IssueKind::Skipped, 0));
    view_.SetProgress(0);
}

void CopyWindow::Start() {
    worker_ = std::thread([this] {
        summary_ = RunJob(request_.job, control_, board_, *issues_);
        // Stored after summary_ is complete: a Tick that sees true knows the result is there.
        workerDone_.store(true);
    });
    view_.SetTickInterval(kTickMs);
}

int CopyWindow::ExitStatus() const {
    // finished_ is tested first, as the worker may still be writing summary_ before that; an
    // unfinished job counts as failed.
    return finished_ && summary_.Succeeded() ? 0 : 1;
}

void CopyWindow::Tick() {
    if (finished_) {
        // A signal ends a finished window as it cancels a running job.
        if (control_.CancelledBySignal()) {
            view_.Close();
        }
        return;
    }
    // Read before the snapshot, so that a finished job's last progress is seen.
    const bool done = workerDone_.load();
    ShowProgress(board_.Snapshot());
    ShowIssues();
    if (done) {
        ShowFinished();
    }
}

void CopyWindow::ShowProgress(const Progress& progress) {
    // A change of pause restarts the meter, so that idle time is not averaged into the speed.
    if (progress.paused != wasPaused_) {
        meter_.Restart();
        wasPaused_ = progress.paused;
    }
    meter_.Sample(RateMeter::Clock::now(), progress.bytesDone);
    view_.SetProgress(Permille(progress));
    view_.SetText(Item::labelAmounts, FormatAmounts(progress));
    view_.SetText(Item::labelCurrentFile, progress.currentFile);
    view_.SetText(Item::labelSpeed,
                  progress.paused ? std::string() : FormatSpeed(progress, meter_));
    if (progress.phase != Phase::Finished) {
        view_.SetText(Item::labelStatus, FormatPhase(progress, request_.job.operation));
    }
}

void CopyWindow::ShowIssues() {
    for (const std::string& note : issues_->TakeNotes()) {
        ShowNote(note);
    }
    for (const Issue& issue : issues_->Take()) {
        view_.AppendIssue(issue.kind, issue.path + " \u2014 " + issue.reason);
    }
    const Progress progress = board_.Snapshot();
    for (auto [kind, count, overflowShown] :
         {std::tuple{IssueKind::Failed, progress.failed, &failedOverflowShown_},
          std::tuple{IssueKind::Skipped, progress.skipped, &skippedOverflowShown_}}) {
        view_.SetIssueCaption(kind, IssueCaption(kind, count));
        // Holds from the first issue over the limit on; the flag adds the line just once per kind.
        if (count > kShownIssues && !*overflowShown) {
            *overflowShown = true;
            view_.AppendIssue(kind, "(further entries are not listed here)");
        }
    }
}

void CopyWindow::ShowNote(const std::string& note) {
    notes_ += (notes_.empty() ? "" : "\n") + note;
    view_.SetText(Item::labelNotes, notes_);
    view_.Show(Item::labelNotes, true);
}

void CopyWindow::ShowFinished() {
    // Ticks go on at another interval, since Tick still watches for a signal that closes the
    // finished window.
    view_.SetTickInterval(kFinishedTickMs);
    worker_.join();
    // Must follow the join and precede RecordRunEnd: ExitStatus gives 1 while this is false, so a
    // good run would be recorded as failed.
    finished_ = true;
    if (const auto problem = RecordRunEnd(ExitStatus(), summary_)) {
        // On standard error too: a window that closes itself takes the note with it.
        WriteToStandardStream(StandardStream::Error,
                              "velcrest-copy: note: " + TerminalSafe(*problem) + "\n");
        ShowNote(*problem);
    }
    view_.SetText(Item::labelStatus, FormatSummary(summary_, request_.job.operation));
    view_.Show(Item::labelCurrentFile, false);
    view_.Show(Item::labelSpeed, false);
    view_.Enable(Item::btnPause, false);
    // Whatever the outcome, a finished job's window can be closed.
    view_.SetText(Item::btnCancel, "&Close");
    view_.Enable(Item::btnCancel, true);
    view_.Focus(Item::btnCancel);
    if (summary_.failed > 0) {
        view_.ShowIssues(IssueKind::Failed);
    } else if (summary_.skipped > 0) {
        view_.ShowIssues(IssueKind::Skipped);
    }
    // closeWhenDone counts only for a job that succeeded; after a failure it leaves the window
    // open for the issues to be read.
    const bool closeNow = closeRequested_ || control_.CancelledBySignal() ||
                          (request_.closeWhenDone && summary_.Succeeded());
    if (closeNow) {
        view_.Close();
    }
}

void CopyWindow::btnPauseClick() {
    if (finished_) {
        return;
    }
    if (control_.Paused()) {
        control_.Resume();
        view_.SetText(Item::btnPause, "&Pause");
    } else {
        control_.Pause();
        view_.SetText(Item::btnPause, "&Resume");
    }
}

void CopyWindow::btnCancelClick() {
    if (finished_) {
        view_.Close();
        return;
    }
    // Only asks the job to stop; the window stays until a Tick finds the worker done.
    control_.Cancel();
    view_.Enable(Item::btnCancel, false);
}

// Closes a finished window but leaves a running job alone, so a stray key cannot cancel it.
void CopyWindow::EscapePressed() {
    if (finished_) {
        view_.Close();
    }
}

bool CopyWindow::CloseQuery() {
    if (finished_ || !worker_.joinable()) {
        return true;
    }
    // Puts off the close: the job is cancelled, and ShowFinished closes the window when it has
    // ended.
    closeRequested_ = true;
    control_.Cancel();
    return false;
}

void CopyWindow::EndSession() {
    if (finished_ || !worker_.joinable()) {
        return;
    }
    control_.CancelFromSignal();
    // Called without waiting for a Tick; its join blocks until the cancelled job has ended, so the
    // run's end is handed to RecordRunEnd before this returns.
    ShowFinished();
}

} // namespace velcrest::copier
