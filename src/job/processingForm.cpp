#include "job/processingForm.h"

#include "ui/dialogs.h"

#include <exception>

namespace velcrest {

TfrmProcessing::TfrmProcessing(View& view, UiThread& ui, History* history, DriveSources drives,
                               Launcher launch)
    : view_(view), ui_(ui), history_(history), drives_(std::move(drives)),
      launch_(std::move(launch)), self_(std::make_shared<TfrmProcessing*>(this)) {}

TfrmProcessing::~TfrmProcessing() {
    *self_ = nullptr;
}

void TfrmProcessing::FormShow() {
    activation_.Shown();
}

void TfrmProcessing::FormActivate() {
    if (!activation_.Activated()) {
        return;
    }
    // However the job ends, the window can be closed.
    struct EnableClose {
        View& view;
        ~EnableClose() {
            view.Enable(Control::btnClose, true);
            view.Focus(Control::btnClose);
        }
    } enableClose{view_};
    if (!RunJob()) {
        view_.SetCaption(kFailedCaption);
    }
}

bool TfrmProcessing::RunJob() {
    CopyJob job([this](const std::string& line) { view_.AppendLine(line); }, drives_, launch_,
                history_);
    try {
        return job.Run(FollowingTheCopier());
    } catch (const std::exception&) {
        // The job's log says why it stopped; the error report follows.
        view_.SetCaption(kFailedCaption);
        throw;
    }
}

// Called on the launcher's thread: the news goes to the user-interface thread, where it
// finds the window, or finds it closed.
ExitHandler TfrmProcessing::FollowingTheCopier() {
    return [self = self_, &ui = ui_](const ProgramExit& exit) {
        ui.Post([self, exit] {
            if (TfrmProcessing* window = *self) {
                window->CopierEnded(exit);
            }
        });
    };
}

void TfrmProcessing::CopierEnded(const ProgramExit& exit) {
    view_.AppendLine(CopierEndLine(exit));
    if (exit.kind != ProgramExit::Kind::Unknown) {
        view_.SetCaption(exit.succeeded() ? kFinishedCaption : kFailedCaption);
    }
}

} // namespace velcrest
