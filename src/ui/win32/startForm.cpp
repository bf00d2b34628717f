/*
 * Connects the copy options dialog's Win32 items with form_, which decides what can be chosen and
 * when Copy is enabled. OnCommand passes the user's actions to form_, with the two editable option
 * boxes sharing OptionBoxChange, and form_ answers through the View methods. The constructor also
 * builds spaceCheck_ and lends it to form_. OnInit prepares the drive box and the anchors before
 * FormCreate runs.
 */
#include "ui/win32/startForm.h"

#include "platform/win32/winapi.h"
#include "ui/win32/controls.h"
#include "ui/win32/resource.h"

#include <commctrl.h>

namespace velcrest {

namespace {

using Control = TfrmStart::Control;

} // namespace

// The engine goes into spaceCheck_, and form_ only receives a pointer to it, so the check has to
// be built first.
Win32StartForm::Win32StartForm(UiThread& ui, Dialogs& dialogs, DriveList::Lister drives,
                               JobPreview::Engine engine)
    : win32::DriveDialog(IDD_START, IDC_TARGET_DRIVE), spaceCheck_(ui, std::move(engine)),
      form_(*this, dialogs, std::move(drives), &spaceCheck_) {}

void Win32StartForm::OnInit() {
    InitDriveBox();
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

int Win32StartForm::Id(Control control) {
    // Without a default case the compiler can point out a new Control value that has no item; 0 is
    // left for values outside the cases.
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
            form_.TargetDriveChange(SelectedDrive());
        }
        return;
    case IDC_OPERATION:
    case IDC_PROCESSING:
        // Both codes of interest are told apart in OptionBoxChange, because these boxes can be
        // typed in as well as picked from.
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

// Reports the box's text, typed or picked, to form_. Other notifications, such as CBN_DROPDOWN, do
// nothing.
void Win32StartForm::OptionBoxChange(int id, int code) {
    // Any ID but IDC_OPERATION counts as the processing box, so only the two option boxes may be
    // passed in.
    const Control box = id == IDC_OPERATION ? Control::selectOperation : Control::selectProcessing;
    if (code == CBN_EDITCHANGE) {
        form_.OptionTextChange(box, ItemText(id));
    } else if (code == CBN_SELCHANGE) {
        // The edit shows the picked text only after this notification.
        const win32::ComboBox combo(Item(id));
        // Read from the list, not from the edit: if the edit shows "A" and the user picks "B",
        // ItemText(id) would still give "A" here.
        form_.OptionTextChange(box, combo.ItemText(combo.Selected()));
    }
}

void Win32StartForm::Enable(Control control, bool enabled) {
    EnableItem(Id(control), enabled);
}

void Win32StartForm::SetDrives(const std::vector<TfrmStart::DriveItem>& drives) {
    ShowDrives(drives);
}

void Win32StartForm::SelectDrive(int index) {
    ShowDriveSelected(index);
}

void Win32StartForm::SetOptions(Control box, const std::vector<std::string>& shown) {
    // Refilling is form_'s own doing, so it runs inside Silently() and is not treated as the
    // user's change.
    Silently([&] { win32::ComboBox(Item(Id(box))).SetItems(shown); });
}

void Win32StartForm::SelectOption(Control box, int index) {
    // A negative index means that no option is chosen. The edit is then emptied as well, so that
    // no typed text stays behind without a selection. Both steps share one Silently() call, as
    // form_ already knows the outcome.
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
    // The status label is not among the Control values, so Id() cannot supply its ID.
    SetItemText(IDT_START_STATUS, text);
}

void Win32StartForm::Close(bool confirmed) {
    // RunStart compares the modal result with IDOK, so this code decides whether the copy goes
    // ahead.
    End(confirmed ? IDOK : IDCANCEL);
}

} // namespace velcrest
