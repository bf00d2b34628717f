/*
 * Connects the restore dialog's Win32 items with form_, which decides what they show. User actions
 * arrive in OnCommand and go to form_'s handlers; form_ answers through the View methods, which
 * find the item with Id() or use its resource ID directly. OnInit prepares the drive box and the
 * anchors before it calls FormCreate, and Close ends the modal loop.
 */
#include "ui/win32/restoreForm.h"

#include "ui/win32/resource.h"

namespace velcrest {

namespace {

using Control = TfrmRestore::Control;

} // namespace

Win32RestoreForm::Win32RestoreForm(UiThread& ui, Dialogs& dialogs, std::vector<std::string> names,
                                   DriveList::Lister drives, TfrmRestore::VersionLister versions,
                                   JobPreview::Engine engine)
    : win32::DriveDialog(IDD_RESTORE, IDC_RESTORE_DRIVE),
      form_(*this, dialogs, ui, std::move(names), std::move(drives), std::move(versions),
            std::move(engine)) {}

void Win32RestoreForm::OnInit() {
    // The box is set up before FormCreate, which may already call back into SetDrives and
    // SelectDrive.
    InitDriveBox();
    using win32::Anchors;
    // SizeX items stretch with the window's width, while MoveX buttons keep their distance from
    // the right edge. No item follows the height.
    anchors_.Capture(Handle(), {{IDT_RESTORE_FOLDERS, Anchors::SizeX},
                                {IDC_RESTORE_DRIVE, Anchors::SizeX},
                                {IDC_RESTORE_VERSION, Anchors::SizeX},
                                {IDX_REPLACE_NEWER, Anchors::SizeX},
                                {IDT_RESTORE_STATUS, Anchors::SizeX},
                                {IDB_RESTORE_PREVIEW, Anchors::MoveX},
                                {IDOK, Anchors::MoveX},
                                {IDCANCEL, Anchors::MoveX}});
    form_.FormCreate();
}

void Win32RestoreForm::OnSize(int width, int height) {
    anchors_.Apply(width, height);
}

int Win32RestoreForm::Id(Control control) {
    // There is no default case, so that the compiler can warn when a new Control value has no item
    // here. The 0 below serves only values outside the cases.
    switch (control) {
    case Control::labelFolders:
        return IDT_RESTORE_FOLDERS;
    case Control::TargetDrive:
        return IDC_RESTORE_DRIVE;
    case Control::selectVersion:
        return IDC_RESTORE_VERSION;
    case Control::checkReplaceNewer:
        return IDX_REPLACE_NEWER;
    case Control::btnPreview:
        return IDB_RESTORE_PREVIEW;
    case Control::btnRestore:
        return IDOK;
    }
    return 0;
}

// Combo boxes send many notifications under one ID, so their code is checked and anything but a
// new selection, such as CBN_DROPDOWN, is swallowed. Cancel has no case and goes to the base
// class.
void Win32RestoreForm::OnCommand(int id, int code) {
    switch (id) {
    case IDC_RESTORE_DRIVE:
        if (code == CBN_SELCHANGE) {
            form_.TargetDriveChange(SelectedDrive());
        }
        return;
    case IDC_RESTORE_VERSION:
        if (code == CBN_SELCHANGE) {
            form_.selectVersionChange(win32::ComboBox(Item(id)).Selected());
        }
        return;
    case IDX_REPLACE_NEWER:
        form_.checkReplaceNewerClick(ItemChecked(id));
        return;
    case IDB_RESTORE_PREVIEW:
        form_.btnPreviewClick();
        return;
    case IDOK:
        // Enter reaches here too; a disabled Restore cannot be pressed.
        if (IsWindowEnabled(Item(IDOK))) {
            form_.btnRestoreClick();
        }
        return;
    default:
        Dialog::OnCommand(id, code);
    }
}

void Win32RestoreForm::Enable(Control control, bool enabled) {
    EnableItem(Id(control), enabled);
}

void Win32RestoreForm::SetText(Control control, const std::string& text) {
    SetItemText(Id(control), text);
}

void Win32RestoreForm::SetDrives(const std::vector<TfrmRestore::DriveItem>& drives) {
    ShowDrives(drives);
}

void Win32RestoreForm::SelectDrive(int index) {
    ShowDriveSelected(index);
}

void Win32RestoreForm::SetVersions(const std::vector<std::string>& shown) {
    // Filled inside Silently() because the new list comes from form_ and is not a choice of the
    // user.
    Silently([&] { win32::ComboBox(Item(IDC_RESTORE_VERSION)).SetItems(shown); });
}

void Win32RestoreForm::SelectVersion(int index) {
    // Windows sends no CBN_SELCHANGE when the program sets a combo box's selection, so this does
    // not come back through OnCommand to selectVersionChange.
    win32::ComboBox(Item(IDC_RESTORE_VERSION)).Select(index);
}

void Win32RestoreForm::SetChecked(Control control, bool checked) {
    CheckItem(Id(control), checked);
}

void Win32RestoreForm::SetStatus(const std::string& text) {
    // The status label has no Control value, so its ID is used directly and not through Id().
    SetItemText(IDT_RESTORE_STATUS, text);
}

void Win32RestoreForm::Close(bool confirmed) {
    // The code given to End distinguishes Restore from Cancel for whoever ran the dialog.
    End(confirmed ? IDOK : IDCANCEL);
}

} // namespace velcrest
