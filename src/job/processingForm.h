#pragma once

#include "job/copyjob.h"
#include "ui/activation.h"

#include <string>

namespace velcrest {

// The copy job window, captioned "Copying...". When it is first activated after being
// shown it runs one copy job, writing every step into its log, and then enables its only
// button, "&Close". The job runs to its end before the window takes any input.
class TfrmProcessing {
public:
    enum class Control { memoOutput, btnClose };

    // What the window's toolkit shows.
    class View {
    public:
        virtual ~View() = default;
        virtual void AppendLine(const std::string& line) = 0;
        virtual void Enable(Control control, bool enabled) = 0;
        virtual void Focus(Control control) = 0;
    };

    explicit TfrmProcessing(View& view, DriveSources drives = {}, Launcher launch = LaunchProgram);

    // Window events, as the view reports them.
    void FormShow();
    void FormActivate();

private:
    void RunJob();

    View& view_;
    DriveSources drives_;
    Launcher launch_;
    OncePerShowing activation_;
};

} // namespace velcrest
