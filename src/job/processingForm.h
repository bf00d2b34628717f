#pragma once

#include "job/copyjob.h"
#include "job/restoreRequest.h"
#include "ui/activation.h"

#include <memory>
#include <optional>
#include <string>

namespace velcrest {

class UiThread;

// The copy job window, captioned "Copying..." ("Restoring..." for a restore). When it is
// first activated after being shown it runs one job, the stored backup or a restore, writing every
// step into its log, and then enables its only button, "&Close". The job runs to its end before the
// window takes any input. While the window is open it follows the copier it started: when the
// copier ends, the log says how and the caption says whether the job finished or failed. Closing
// the window early changes nothing for the copier.
class TfrmProcessing {
public:
    enum class Control { memoOutput, btnClose };

    static constexpr const char* kCaption = "Copying...";
    static constexpr const char* kFinishedCaption = "Copying... finished";
    static constexpr const char* kFailedCaption = "Copying... failed";
    static constexpr const char* kRestoreCaption = "Restoring...";
    static constexpr const char* kRestoreFinishedCaption = "Restoring... finished";
    static constexpr const char* kRestoreFailedCaption = "Restoring... failed";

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
    // one is given. With `restore`, the window runs that restore instead of the backup.
    TfrmProcessing(View& view, UiThread& ui, History* history, DriveSources drives = {},
                   Launcher launch = LaunchProgram,
                   std::optional<RestoreRequest> restore = std::nullopt);

    // The caption the view shows when the window opens.
    const char* Caption() const;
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
    const char* FinishedCaption(bool succeeded) const;

    View& view_;
    UiThread& ui_;
    History* history_;
    DriveSources drives_;
    Launcher launch_;
    std::optional<RestoreRequest> restore_;
    OncePerShowing activation_;
    // This window while it exists; the copier's end finds it gone after it has closed.
    std::shared_ptr<TfrmProcessing*> self_;
};

} // namespace velcrest
