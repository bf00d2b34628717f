/*
 * Declares the window side of the copy options dialog: private overrides carry window events to
 * form_, and public View methods carry its answers back to the items. The space check is a member
 * beside form_, which uses it through a pointer.
 */
#pragma once

#include "job/jobPreview.h"
#include "ui/startForm.h"
#include "ui/win32/controls.h"
#include "ui/win32/driveDialog.h"

namespace velcrest {

// The copy options dialog's Win32 view. The job is counted against the drive's free space on
// a thread that posts its answer to `ui`.
class Win32StartForm : public win32::DriveDialog, public TfrmStart::View {
public:
    Win32StartForm(UiThread& ui, Dialogs& dialogs, DriveList::Lister drives = SystemDrives(),
                   JobPreview::Engine engine = JobPreview::RunEngine);

    TfrmStart& form() { return form_; }

    // TfrmStart::View
    void Enable(TfrmStart::Control control, bool enabled) override;
    void SetDrives(const std::vector<TfrmStart::DriveItem>& drives) override;
    void SelectDrive(int index) override;
    void SetOptions(TfrmStart::Control box, const std::vector<std::string>& shown) override;
    void SelectOption(TfrmStart::Control box, int index) override;
    void SetChecked(TfrmStart::Control control, bool checked) override;
    void SetStatus(const std::string& text) override;
    void Close(bool confirmed) override;

private:
    void OnInit() override;
    void OnCommand(int id, int code) override;
    void OnShow() override { form_.FormShow(); }
    void OnActivated() override { form_.FormActivate(); }
    void OnSize(int width, int height) override;
    void OnVolumeChange() override { form_.TargetDriveDriveChange(); }

    // Takes the notifications of both option boxes; `id` tells which box and `code` whether its
    // text was typed or picked.
    void OptionBoxChange(int id, int code);
    static int Id(TfrmStart::Control control);

    // Must stay declared before form_: members are built in this order and destroyed in reverse,
    // so the check exists for as long as form_ holds its address.
    JobSpaceCheck spaceCheck_;
    TfrmStart form_;
    // Holds the layout captured in OnInit for the later OnSize calls.
    win32::Anchors anchors_;
};

} // namespace velcrest
