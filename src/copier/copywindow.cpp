#include "copier/copywindow.h"

#include "copier/engine.h"
#include "copier/quote.h"
#include "copier/runrecord.h"
#include "platform/console.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

#include <deque>
#include <mutex>

namespace velcrest::copier {

namespace {

constexpr int kTickMs = 200;
// A finished window only watches for a signal to end it.
constexpr int kFinishedTickMs = 500;
// The window lists this many failures and skips of each kind; the rest are counted.
constexpr std::uint64_t kShownIssues = 10000;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

QString Header(const Request& request) {
    if (request.job.operation == Operation::Test) {
        return QStringLiteral("Testing the listed folders");
    }
    return Text(OperationActivity(request.job.operation)) + QStringLiteral(" to ") +
           Text(request.job.target);
}

} // namespace

// Issues from the job's thread, waiting for the window to pick them up.
class IssueQueue : public Observer {
public:
    void OnIssue(const Issue& issue) override {
        const std::lock_guard lock(mutex_);
        std::uint64_t& count = issue.kind == IssueKind::Failed ? failed_ : skipped_;
        if (++count <= kShownIssues) {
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

std::unique_ptr<QMessageBox> CommandLineErrorBox(const std::string& error) {
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Critical, QStringLiteral("Velcrest Copy"),
        QStringLiteral("velcrest-copy cannot run this command line: ") + Text(error) +
            QStringLiteral("."),
        QMessageBox::Close);
    box->setInformativeText(Text(UsageText()));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return box;
}

CopyWindow::CopyWindow(Request request, QWidget* parent)
    : QWidget(parent), request_(std::move(request)), issues_(std::make_unique<IssueQueue>()) {
    setObjectName(QStringLiteral("frmCopy"));
    setWindowTitle(QStringLiteral("Velcrest Copy"));
    BuildLayout();
    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &CopyWindow::Tick);
}

CopyWindow::~CopyWindow() {
    if (worker_.joinable()) {
        control_.Cancel();
        worker_.join();
    }
}

void CopyWindow::BuildLayout() {
    auto* layout = new QVBoxLayout(this);
    labelHeader_ = new QLabel(Header(request_), this);
    labelHeader_->setObjectName(QStringLiteral("labelHeader"));
    labelHeader_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progressOverall_ = new QProgressBar(this);
    progressOverall_->setObjectName(QStringLiteral("progressOverall"));
    progressOverall_->setRange(0, 1000);
    progressOverall_->setValue(0);
    progressOverall_->setFormat(QStringLiteral("%p%"));
    labelAmounts_ = new QLabel(this);
    labelAmounts_->setObjectName(QStringLiteral("labelAmounts"));
    labelCurrentFile_ = new QLabel(this);
    labelCurrentFile_->setObjectName(QStringLiteral("labelCurrentFile"));
    labelCurrentFile_->setMinimumWidth(200);
    labelCurrentFile_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    labelSpeed_ = new QLabel(this);
    labelSpeed_->setObjectName(QStringLiteral("labelSpeed"));
    labelStatus_ = new QLabel(QStringLiteral("Counting the files..."), this);
    labelStatus_->setObjectName(QStringLiteral("labelStatus"));
    labelNotes_ = new QLabel(this);
    labelNotes_->setObjectName(QStringLiteral("labelNotes"));
    labelNotes_->setWordWrap(true);
    labelNotes_->hide();

    tabIssues_ = new QTabWidget(this);
    tabIssues_->setObjectName(QStringLiteral("tabIssues"));
    for (QPlainTextEdit** memo : {&memoFailed_, &memoSkipped_}) {
        *memo = new QPlainTextEdit(this);
        (*memo)->setReadOnly(true);
        // A reason is read whole: a long path wraps within the pane, anywhere if it must.
        (*memo)->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        (*memo)->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        (*memo)->setMaximumBlockCount(static_cast<int>(kShownIssues) + 1);
    }
    memoFailed_->setObjectName(QStringLiteral("memoFailed"));
    memoSkipped_->setObjectName(QStringLiteral("memoSkipped"));
    tabIssues_->addTab(memoFailed_, QStringLiteral("Failed (0)"));
    tabIssues_->addTab(memoSkipped_, QStringLiteral("Skipped (0)"));

    btnPause_ = new QPushButton(QStringLiteral("&Pause"), this);
    btnPause_->setObjectName(QStringLiteral("btnPause"));
    btnCancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    connect(btnPause_, &QPushButton::clicked, this, &CopyWindow::btnPauseClick);
    connect(btnCancel_, &QPushButton::clicked, this, &CopyWindow::btnCancelClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnPause_);
    buttons->addWidget(btnCancel_);

    layout->addWidget(labelHeader_);
    layout->addWidget(progressOverall_);
    layout->addWidget(labelAmounts_);
    layout->addWidget(labelCurrentFile_);
    layout->addWidget(labelSpeed_);
    layout->addWidget(labelStatus_);
    layout->addWidget(labelNotes_);
    layout->addWidget(tabIssues_, 1);
    layout->addLayout(buttons);
    resize(640, 420);
}

void CopyWindow::Start() {
    worker_ = std::thread([this] {
        summary_ = RunJob(request_.job, control_, board_, *issues_);
        workerDone_.store(true);
    });
    timer_->start();
}

int CopyWindow::ExitStatus() const {
    return finished_ && summary_.Succeeded() ? 0 : 1;
}

void CopyWindow::Tick() {
    if (finished_) {
        // A signal ends a finished window as it cancels a running job.
        if (control_.CancelledBySignal()) {
            close();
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
    if (progress.paused != wasPaused_) {
        meter_.Restart();
        wasPaused_ = progress.paused;
    }
    meter_.Sample(RateMeter::Clock::now(), progress.bytesDone);
    progressOverall_->setValue(Permille(progress));
    labelAmounts_->setText(Text(FormatAmounts(progress)));
    const QString current = Text(progress.currentFile);
    labelCurrentFile_->setText(labelCurrentFile_->fontMetrics().elidedText(
        current, Qt::ElideMiddle, labelCurrentFile_->width()));
    labelCurrentFile_->setToolTip(current);
    labelSpeed_->setText(progress.paused ? QString() : Text(FormatSpeed(progress, meter_)));
    if (progress.phase != Phase::Finished) {
        labelStatus_->setText(Text(FormatPhase(progress, request_.job.operation)));
    }
}

void CopyWindow::ShowIssues() {
    for (const std::string& note : issues_->TakeNotes()) {
        ShowNote(note);
    }
    for (const Issue& issue : issues_->Take()) {
        QPlainTextEdit* memo = issue.kind == IssueKind::Failed ? memoFailed_ : memoSkipped_;
        memo->appendPlainText(Text(issue.path) + QStringLiteral(" \u2014 ") + Text(issue.reason));
    }
    const Progress progress = board_.Snapshot();
    tabIssues_->setTabText(0, QStringLiteral("Failed (%1)").arg(progress.failed));
    tabIssues_->setTabText(1, QStringLiteral("Skipped (%1)").arg(progress.skipped));
    for (auto [memo, count] :
         {std::pair{memoFailed_, progress.failed}, std::pair{memoSkipped_, progress.skipped}}) {
        if (count > kShownIssues && memo->property("overflowShown").isNull()) {
            memo->setProperty("overflowShown", true);
            memo->appendPlainText(QStringLiteral("(further entries are not listed here)"));
        }
    }
}

void CopyWindow::ShowNote(const std::string& note) {
    labelNotes_->setText(
        (labelNotes_->text().isEmpty() ? QString() : labelNotes_->text() + QStringLiteral("\n")) +
        Text(note));
    labelNotes_->show();
}

void CopyWindow::ShowFinished() {
    timer_->setInterval(kFinishedTickMs);
    worker_.join();
    finished_ = true;
    if (const auto problem = RecordRunEnd(ExitStatus(), summary_)) {
        // On standard error too: a window that closes itself takes the note with it.
        WriteToStandardStream(StandardStream::Error,
                              "velcrest-copy: note: " + TerminalSafe(*problem) + "\n");
        ShowNote(*problem);
    }
    labelStatus_->setText(Text(FormatSummary(summary_, request_.job.operation)));
    labelCurrentFile_->hide();
    labelSpeed_->hide();
    btnPause_->setEnabled(false);
    // Whatever the outcome, a finished job's window can be closed.
    btnCancel_->setText(QStringLiteral("&Close"));
    btnCancel_->setEnabled(true);
    btnCancel_->setFocus();
    if (summary_.failed > 0) {
        tabIssues_->setCurrentWidget(memoFailed_);
    } else if (summary_.skipped > 0) {
        tabIssues_->setCurrentWidget(memoSkipped_);
    }
    const bool closeNow = closeRequested_ || control_.CancelledBySignal() ||
                          (request_.closeWhenDone && summary_.Succeeded());
    if (closeNow) {
        close();
    }
}

void CopyWindow::btnPauseClick() {
    if (control_.Paused()) {
        control_.Resume();
        btnPause_->setText(QStringLiteral("&Pause"));
    } else {
        control_.Pause();
        btnPause_->setText(QStringLiteral("&Resume"));
    }
}

void CopyWindow::btnCancelClick() {
    if (finished_) {
        close();
        return;
    }
    control_.Cancel();
    btnCancel_->setEnabled(false);
}

void CopyWindow::keyPressEvent(QKeyEvent* event) {
    // Buttons in a plain window take only Space; Enter presses the focused one too.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button != nullptr) {
            if (button->isEnabled()) {
                button->click();
            }
            return;
        }
    }
    if (event->key() == Qt::Key_Escape && finished_) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CopyWindow::closeEvent(QCloseEvent* event) {
    if (finished_ || !worker_.joinable()) {
        event->accept();
        return;
    }
    // Closing a running job cancels it; the window goes once the job has stopped.
    closeRequested_ = true;
    control_.Cancel();
    event->ignore();
}

} // namespace velcrest::copier
