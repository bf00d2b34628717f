/*
 * Runs a copy or restore job from its window and follows the copier to its end. Activation starts
 * the job on the user-interface thread; a job that stops early sets the failure caption at once,
 * while one that started its copier gets its final caption from the exit news posted later.
 */
#include "job/processingForm.h"

#include "ui/dialogs.h"

#include <exception>

namespace velcrest {

TfrmProcessing::TfrmProcessing(View& view, UiThread& ui, History* history, DriveSources drives,
                               Launcher launch, std::optional<RestoreRequest> restore)
    : view_(view), ui_(ui), history_(history), drives_(std::move(drives)),
      launch_(std::move(launch)), restore_(std::move(restore)),
      self_(std::make_shared<TfrmProcessing*>(this)) {}

const char* TfrmProcessing::Caption() const {
    return restore_ ? kRestoreCaption : kCaption;
}

const char* TfrmProcessing::FinishedCaption(bool succeeded) const {
    if (restore_) {
        return succeeded ? kRestoreFinishedCaption : kRestoreFailedCaption;
    }
    return succeeded ? kFinishedCaption : kFailedCaption;
}

// Exit handlers share this pointer and may outlive the window; clearing it tells them that the
// window is gone.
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
        // A destructor does this so that it also happens when RunJob throws.
        View& view;
        ~EnableClose() {
            view.Enable(Control::btnClose, true);
            view.Focus(Control::btnClose);
        }
    } enableClose{view_};
    if (!RunJob()) {
        view_.SetCaption(FinishedCaption(false));
    }
}

bool TfrmProcessing::RunJob() {
    // The job is gone when this function returns, so the exit handler must not depend on it.
    CopyJob job([this](const std::string& line) { view_.AppendLine(line); }, drives_, launch_,
                history_);
    try {
        if (restore_) {
            return job.Restore(job.ReadSettings(), *restore_, FollowingTheCopier());
        }
        return job.Run(FollowingTheCopier());
    } catch (const std::exception&) {
        // The job's log says why it stopped; the error report follows.
        view_.SetCaption(FinishedCaption(false));
        throw;
    }
}

// Called on the launcher's thread: the news goes to the user-interface thread, where it
// finds the window, or finds it closed.
ExitHandler TfrmProcessing::FollowingTheCopier() {
    // Captures the shared pointer instead of `this`, which could dangle by the time the copier
    // ends.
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
    // An unknown end is neither success nor failure, so the caption stays as it is.
    if (exit.kind != ProgramExit::Kind::Unknown) {
        view_.SetCaption(FinishedCaption(exit.succeeded()));
    }
}

} // namespace velcrest
