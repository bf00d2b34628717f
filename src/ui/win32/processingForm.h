#pragma once

#include "job/processingForm.h"
#include "ui/win32/controls.h"
#include "ui/win32/dialog.h"

#include <optional>

namespace velcrest {

// The job window's Win32 view.
class Win32ProcessingForm : public win32::Dialog, public TfrmProcessing::View {
public:
    // The copier's end reaches the window through `ui`; the run goes into `history` when one
    // is given. With `restore`, the window runs that restore instead of the backup.
    Win32ProcessingForm(UiThread& ui, History* history, DriveSources drives = {},
                        Launcher launch = LaunchProgram,
                        std::optional<RestoreRequest> restore = std::nullopt);

    // TfrmProcessing::View
    void AppendLine(const std::string& line) override;
    void Enable(TfrmProcessing::Control control, bool enabled) override;
    void Focus(TfrmProcessing::Control control) override;
    void SetCaption(const std::string& caption) override;

private:
    void OnInit() override;
    void OnSize(int width, int height) override;
    void OnShow() override { form_.FormShow(); }
    void OnActivated() override { form_.FormActivate(); }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

    static int Id(TfrmProcessing::Control control);

    TfrmProcessing form_;
    win32::Anchors anchors_;
};

} // namespace velcrest
