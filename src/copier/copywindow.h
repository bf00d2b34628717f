#pragma once

#include "copier/options.h"
#include "copier/progress.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace velcrest::copier {

class IssueQueue;

// What a window says of a command line that velcrest-copy cannot run, above the usage:
// Velcrest starts it without a terminal, so a message on standard error alone is seen by
// nobody.
std::string CommandLineErrorText(const std::string& error);

// The copier's window: overall progress by bytes and files, the current file, speed and
// time left, Pause and Cancel, and the failed and skipped files. The job runs on a thread of
// its own; the window looks at its progress a few times a second (Tick), and a finished one
// only whether a signal asks it to close. Free of any toolkit: a view shows it.
class CopyWindow {
public:
    enum class Item {
        labelHeader,
        labelAmounts,
        labelCurrentFile,
        labelSpeed,
        labelStatus,
        labelNotes,
        btnPause,
        btnCancel,
    };

    static constexpr const char* kCaption = "Velcrest Copy";
    // The window lists this many failures and skips of each kind; the rest are counted.
    static constexpr std::uint64_t kShownIssues = 10000;
    static constexpr int kTickMs = 200;
    static constexpr int kFinishedTickMs = 500;

    // What the window's toolkit shows.
    class View {
    public:
        virtual ~View() = default;
        virtual void SetText(Item item, const std::string& text) = 0;
        virtual void Show(Item item, bool visible) = 0;
        virtual void Enable(Item item, bool enabled) = 0;
        virtual void Focus(Item item) = 0;
        // The bar, 0 to 1000.
        virtual void SetProgress(int permille) = 0;
        // The failed or the skipped files: a line added, the caption of their page, and the
        // page shown.
        virtual void AppendIssue(IssueKind kind, const std::string& line) = 0;
        virtual void SetIssueCaption(IssueKind kind, const std::string& caption) = 0;
        virtual void ShowIssues(IssueKind kind) = 0;
        // How often Tick runs from now on.
        virtual void SetTickInterval(int milliseconds) = 0;
        virtual void Close() = 0;
    };

    CopyWindow(View& view, Request request);
    // Cancels a job still running and waits for it.
    ~CopyWindow();
    CopyWindow(const CopyWindow&) = delete;
    CopyWindow& operator=(const CopyWindow&) = delete;

    // The controls exist: their first texts.
    void FormCreate();
    // Starts the job; call once.
    void Start();
    // The view's timer.
    void Tick();

    void btnPauseClick();
    void btnCancelClick();
    // Esc closes a finished window, and does nothing to a running job.
    void EscapePressed();
    // The window is asked to close (its close box, the system ending the session): true when
    // it may close now. Closing a running job cancels it; the window goes once it has
    // stopped.
    bool CloseQuery();
    // The user's session ends, and the program with it once this returns: a running job is
    // cancelled as by a signal and waited for, so that its end is recorded.
    void EndSession();

    bool Finished() const { return finished_; }
    // 0 when every file succeeded; meaningful once finished.
    int ExitStatus() const;
    Control& control() { return control_; }
    const Request& request() const { return request_; }

private:
    void ShowProgress(const Progress& progress);
    void ShowIssues();
    void ShowNote(const std::string& note);
    void ShowFinished();

    View& view_;
    Request request_;
    Control control_;
    ProgressBoard board_;
    std::unique_ptr<IssueQueue> issues_;
    RateMeter meter_;
    std::thread worker_;
    std::atomic<bool> workerDone_{false};
    Summary summary_;
    bool finished_ = false;
    bool closeRequested_ = false;
    bool wasPaused_ = false;
    std::string notes_;
    bool failedOverflowShown_ = false;
    bool skippedOverflowShown_ = false;
};

} // namespace velcrest::copier
