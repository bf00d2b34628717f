/*
 * Declares the window side of the restore dialog: form_ holds the logic and sees this class only
 * as its View, while the base class brings the drive box. Window events go to form_ through the
 * private overrides, and its answers come back through the public ones.
 */
#pragma once

#include "ui/restoreForm.h"
#include "ui/win32/controls.h"
#include "ui/win32/driveDialog.h"

#include <string>
#include <vector>

namespace velcrest {

// The restore dialog's Win32 view. What Restore would do is counted on a thread that posts
// its answer to `ui`.
class Win32RestoreForm : public win32::DriveDialog, public TfrmRestore::View {
public:
    Win32RestoreForm(UiThread& ui, Dialogs& dialogs, std::vector<std::string> names,
                     DriveList::Lister drives = SystemDrives(),
                     TfrmRestore::VersionLister versions = TfrmRestore::KeptVersions,
                     JobPreview::Engine engine = JobPreview::RunEngine);

    // Lets the caller read the confirmed request after the modal loop has ended, so the dialog
    // object must still exist then.
    TfrmRestore& form() { return form_; }

    // TfrmRestore::View
    void Enable(TfrmRestore::Control control, bool enabled) override;
    void SetText(TfrmRestore::Control control, const std::string& text) override;
    void SetDrives(const std::vector<TfrmRestore::DriveItem>& drives) override;
    void SelectDrive(int index) override;
    void SetVersions(const std::vector<std::string>& shown) override;
    void SelectVersion(int index) override;
    void SetChecked(TfrmRestore::Control control, bool checked) override;
    void SetStatus(const std::string& text) override;
    void Close(bool confirmed) override;

private:
    void OnInit() override;
    void OnCommand(int id, int code) override;
    void OnShow() override { form_.FormShow(); }
    void OnActivated() override { form_.FormActivate(); }
    void OnSize(int width, int height) override;
    void OnVolumeChange() override { form_.TargetDriveDriveChange(); }

    static int Id(TfrmRestore::Control control);

    // Keeps a link to this object as its view, so the two live and end together.
    TfrmRestore form_;
    // Filled in OnInit and applied at each OnSize.
    win32::Anchors anchors_;
};

} // namespace velcrest
