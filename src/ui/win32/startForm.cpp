#include "ui/win32/startForm.h"

#include <algorithm>

#include "platform/win32/winapi.h"
#include "ui/win32/controls.h"
#include "ui/win32/resource.h"

#include <commctrl.h>
#include <dbt.h>
#include <shellapi.h>

namespace velcrest {

namespace {

using Control = TfrmStart::Control;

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

Win32StartForm::Win32StartForm(UiThread& ui, Dialogs& dialogs, DriveList::Lister drives,
                               JobPreview::Engine engine)
    : win32::Dialog(IDD_START), spaceCheck_(ui, std::move(engine)),
      form_(*this, dialogs, std::move(drives), &spaceCheck_) {}

void Win32StartForm::OnInit() {
    SendMessageW(Item(IDC_TARGET_DRIVE), CBEM_SETIMAGELIST, 0,
                 reinterpret_cast<LPARAM>(SystemSmallIcons()));
    using win32::Anchors;
    anchors_.Capture(Handle(), {{IDC_TARGET_DRIVE, Anchors::SizeX},
                                {IDC_OPERATION, Anchors::SizeX},
                                {IDC_PROCESSING, Anchors::SizeX},
                                {IDX_CLOSE_TERACOPY, Anchors::SizeX},
                                {IDB_PREVIEW, Anchors::MoveX},
                                {IDOK, Anchors::MoveX},
                                {IDCANCEL, Anchors::MoveX}});
    form_.FormCreate();
}

void Win32StartForm::OnSize(int width, int height) {
    anchors_.Apply(width, height);
}

// The closed box shows a whole caption: the dialog grows as far as the screen allows when
// the box is too narrow for the widest one, its icon beside it.
void Win32StartForm::FitDriveBoxTo(int widestCaption) {
    COMBOBOXINFO box{};
    box.cbSize = sizeof box;
    const HWND combo =
        reinterpret_cast<HWND>(SendMessageW(Item(IDC_TARGET_DRIVE), CBEM_GETCOMBOCONTROL, 0, 0));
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

int Win32StartForm::Id(Control control) {
    switch (control) {
    case Control::TargetDrive:
        return IDC_TARGET_DRIVE;
    case Control::selectOperation:
        return IDC_OPERATION;
    case Control::selectProcessing:
        return IDC_PROCESSING;
    case Control::checkCloseTeraCopy:
        return IDX_CLOSE_TERACOPY;
    case Control::btnCopy:
        return IDOK;
    case Control::btnPreview:
        return IDB_PREVIEW;
    }
    return 0;
}

void Win32StartForm::OnCommand(int id, int code) {
    switch (id) {
    case IDC_TARGET_DRIVE:
        if (code == CBN_SELCHANGE) {
            form_.TargetDriveChange(win32::ComboBox(Item(id)).Selected());
        }
        return;
    case IDC_OPERATION:
    case IDC_PROCESSING:
        OptionBoxChange(id, code);
        return;
    case IDX_CLOSE_TERACOPY:
        form_.checkCloseTeraCopyClick(ItemChecked(id));
        return;
    case IDB_PREVIEW:
        form_.btnPreviewClick();
        return;
    case IDOK:
        // Enter reaches here too; a disabled Copy cannot be pressed.
        if (IsWindowEnabled(Item(IDOK))) {
            form_.btnCopyClick();
        }
        return;
    default:
        Dialog::OnCommand(id, code);
    }
}

void Win32StartForm::OptionBoxChange(int id, int code) {
    const Control box = id == IDC_OPERATION ? Control::selectOperation : Control::selectProcessing;
    if (code == CBN_EDITCHANGE) {
        form_.OptionTextChange(box, ItemText(id));
    } else if (code == CBN_SELCHANGE) {
        // The edit shows the picked text only after this notification.
        const win32::ComboBox combo(Item(id));
        form_.OptionTextChange(box, combo.ItemText(combo.Selected()));
    }
}

bool Win32StartForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    if (message == WM_DEVICECHANGE) {
        if (IsVolumeChange(wParam, lParam)) {
            form_.TargetDriveDriveChange();
        }
        result = TRUE;
        return true;
    }
    return false;
}

void Win32StartForm::Enable(Control control, bool enabled) {
    EnableItem(Id(control), enabled);
}

void Win32StartForm::SetDrives(const std::vector<TfrmStart::DriveItem>& drives) {
    const HWND list = Item(IDC_TARGET_DRIVE);
    const win32::TextMeasure measure(list);
    int widest = 0;
    Silently([&] {
        SendMessageW(list, CB_RESETCONTENT, 0, 0);
        for (const TfrmStart::DriveItem& drive : drives) {
            const std::wstring caption = win32::Widen(drive.caption);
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

void Win32StartForm::SelectDrive(int index) {
    win32::ComboBox(Item(IDC_TARGET_DRIVE)).Select(index);
}

void Win32StartForm::SetOptions(Control box, const std::vector<std::string>& shown) {
    Silently([&] { win32::ComboBox(Item(Id(box))).SetItems(shown); });
}

void Win32StartForm::SelectOption(Control box, int index) {
    Silently([&] {
        win32::ComboBox(Item(Id(box))).Select(index);
        if (index < 0) {
            SetItemText(Id(box), "");
        }
    });
}

void Win32StartForm::SetChecked(Control control, bool checked) {
    CheckItem(Id(control), checked);
}

void Win32StartForm::SetStatus(const std::string& text) {
    SetItemText(IDT_START_STATUS, text);
}

void Win32StartForm::Close(bool confirmed) {
    End(confirmed ? IDOK : IDCANCEL);
}

} // namespace velcrest
