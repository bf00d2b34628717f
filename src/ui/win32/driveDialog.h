#pragma once

#include "ui/startForm.h"
#include "ui/win32/dialog.h"

#include <vector>

namespace velcrest::win32 {

// A dialog that chooses a drive in an extended combo box, each drive beside its type's small
// icon, and that hears volumes arrive and go: the system's device-change broadcast, which a
// modal dialog receives as a top-level window.
class DriveDialog : public Dialog {
protected:
    DriveDialog(int templateId, int driveBoxId);

    // A volume arrived or went.
    virtual void OnVolumeChange() = 0;

    // Gives the box the system's small icons; from OnInit.
    void InitDriveBox();
    // Lists the drives, widening the dialog as far as the screen allows when the box is too
    // narrow for a whole caption. Reports nothing.
    void ShowDrives(const std::vector<TfrmStart::DriveItem>& drives);
    // Selects the drive at that place, or none for -1. Reports nothing.
    void ShowDriveSelected(int index);
    int SelectedDrive() const;

    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void FitDriveBoxTo(int widestCaption);

    int driveBoxId_;
};

} // namespace velcrest::win32
