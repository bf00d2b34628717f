#pragma once

#include "job/copyjob.h"
#include "ui/activation.h"

#include <memory>
#include <string>

namespace velcrest {

class UiThread;

// The copy job window, captioned "Copying...". When it is first activated after being
// shown it runs one copy job, writing every step into its log, and then enables its only
// button, "&Close". The job runs to its end before the window takes any input. While the
// window is open it follows the copier it started: when the copier ends, the log says how
// and the caption says whether the job finished or failed. Closing the window early changes
// nothing for the copier.
class TfrmProcessing {
public:
    enum class Control { memoOutput, btnClose };

    static constexpr const char* kCaption = "Copying...";
    static constexpr const char* kFinishedCaption = "Copying... finished";
    static constexpr const char* kFailedCaption = "Copying... failed";

    // What the window's toolkit shows.
    class View {
    public:
        virtual ~View() = default;
        virtual void AppendLine(const std::string& line) = 0;
        virtual void Enable(Control control, bool enabled) = 0;
        virtual void Focus(Control control) = 0;
        virtual void SetCaption(const std::string& caption) = 0;
    };

    // The copier's end reaches the window through `ui`; the run goes into `history` when
    // one is given.
    TfrmProcessing(View& view, UiThread& ui, History* history, DriveSources drives = {},
                   Launcher launch = LaunchProgram);
    ~TfrmProcessing();
    TfrmProcessing(const TfrmProcessing&) = delete;
    TfrmProcessing& operator=(const TfrmProcessing&) = delete;

    // Window events, as the view reports them.
    void FormShow();
    void FormActivate();

    // The copier this window started has ended.
    void CopierEnded(const ProgramExit& exit);

private:
    bool RunJob();
    ExitHandler FollowingTheCopier();

    View& view_;
    UiThread& ui_;
    History* history_;
    DriveSources drives_;
    Launcher launch_;
    OncePerShowing activation_;
    // This window while it exists; the copier's end finds it gone after it has closed.
    std::shared_ptr<TfrmProcessing*> self_;
};

} // namespace velcrest
