#include "ui/win32/driveDialog.h"

#include "platform/win32/winapi.h"
#include "ui/win32/controls.h"

#include <commctrl.h>
#include <dbt.h>
#include <shellapi.h>

#include <algorithm>

namespace velcrest::win32 {

namespace {

// The system's small icon for a drive of this type, as an index into its image list. Taken
// by type alone: asking for a drive's own icon can hang on a network drive.
int DriveIconIndex(DriveType type) {
    SHSTOCKICONINFO icon{};
    icon.cbSize = sizeof icon;
    const SHSTOCKICONID id = type == DriveType::Removable ? SIID_DRIVEREMOVE
                             : type == DriveType::Remote  ? SIID_DRIVENET
                                                          : SIID_DRIVEUNKNOWN;
    return SUCCEEDED(SHGetStockIconInfo(id, SHGSI_SYSICONINDEX | SHGSI_SMALLICON, &icon))
               ? icon.iSysImageIndex
               : I_IMAGENONE;
}

HIMAGELIST SystemSmallIcons() {
    SHFILEINFOW info{};
    return reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"C:\\", 0, &info, sizeof info,
                       SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES));
}

bool IsVolumeChange(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) {
        return false;
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    return header != nullptr && header->dbch_devicetype == DBT_DEVTYP_VOLUME;
}

} // namespace

DriveDialog::DriveDialog(int templateId, int driveBoxId)
    : Dialog(templateId), driveBoxId_(driveBoxId) {}

void DriveDialog::InitDriveBox() {
    SendMessageW(Item(driveBoxId_), CBEM_SETIMAGELIST, 0,
                 reinterpret_cast<LPARAM>(SystemSmallIcons()));
}

// The closed box shows a whole caption: the dialog grows as far as the screen allows when
// the box is too narrow for the widest one, its icon beside it.
void DriveDialog::FitDriveBoxTo(int widestCaption) {
    COMBOBOXINFO box{};
    box.cbSize = sizeof box;
    const HWND combo =
        reinterpret_cast<HWND>(SendMessageW(Item(driveBoxId_), CBEM_GETCOMBOCONTROL, 0, 0));
    if (!GetComboBoxInfo(combo, &box)) {
        return;
    }
    const int needed = widestCaption + GetSystemMetricsForDpi(SM_CXSMICON, Dpi()) + Scale(12);
    const int shown = box.rcItem.right - box.rcItem.left;
    if (needed <= shown) {
        return;
    }
    RECT frame{};
    GetWindowRect(Handle(), &frame);
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(Handle(), MONITOR_DEFAULTTONEAREST), &monitor);
    const LONG width = std::min(frame.right - frame.left + needed - shown,
                                monitor.rcWork.right - monitor.rcWork.left);
    SetWindowPos(Handle(), nullptr, 0, 0, width, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void DriveDialog::ShowDrives(const std::vector<TfrmStart::DriveItem>& drives) {
    const HWND list = Item(driveBoxId_);
    const TextMeasure measure(list);
    int widest = 0;
    Silently([&] {
        SendMessageW(list, CB_RESETCONTENT, 0, 0);
        for (const TfrmStart::DriveItem& drive : drives) {
            const std::wstring caption = Widen(drive.caption);
            widest = std::max(widest, measure.Width(caption));
            COMBOBOXEXITEMW item{};
            item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
            item.iItem = -1;
            item.pszText = const_cast<wchar_t*>(caption.c_str());
            item.iImage = item.iSelectedImage = DriveIconIndex(drive.type);
            SendMessageW(list, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
    });
    FitDriveBoxTo(widest);
    // The open list is as wide as its longest caption (icon and margins beside it), however
    // narrow the box.
    const HWND combo = reinterpret_cast<HWND>(SendMessageW(list, CBEM_GETCOMBOCONTROL, 0, 0));
    SendMessageW(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + Scale(40)), 0);
}

void DriveDialog::ShowDriveSelected(int index) {
    ComboBox(Item(driveBoxId_)).Select(index);
}

int DriveDialog::SelectedDrive() const {
    return ComboBox(Item(driveBoxId_)).Selected();
}

bool DriveDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    if (message == WM_DEVICECHANGE) {
        if (IsVolumeChange(wParam, lParam)) {
            OnVolumeChange();
        }
        result = TRUE;
        return true;
    }
    return false;
}

} // namespace velcrest::win32
