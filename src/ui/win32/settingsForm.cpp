/*
 * Connects the settings dialog's Win32 items with form_, which holds the values and decides what
 * is allowed. ItemOf maps form_'s controls to items for the View methods, and the table kEdits
 * maps edits back to form_'s change handlers for OnCommand. The table kLimits keeps each limit's
 * box together with its caption and arrows, for setting the range and for enabling.
 */
#include "ui/win32/settingsForm.h"

#include "platform/win32/winapi.h"
#include "ui/win32/resource.h"

#include <commctrl.h>

#include <utility>

namespace velcrest {

namespace {

using Control = TfrmSettings::Control;

// memoExclude leaves the switch for the final return, which also catches values outside the
// enumeration, so the result is an existing item in every case.
int ItemOf(Control control) {
    switch (control) {
    case Control::editExecutable:
        return IDE_EXECUTABLE;
    case Control::checkKeepVersions:
        return IDX_KEEP_VERSIONS;
    case Control::editKeepDays:
        return IDE_KEEP_DAYS;
    case Control::editKeepCount:
        return IDE_KEEP_COUNT;
    case Control::memoExclude:
        break;
    }
    return IDE_EXCLUDE;
}

// A limit's box with its caption and arrows.
struct LimitItems {
    int caption;
    int box;
    int arrows;
};
// OnInit and Enable both walk this table, so a further limit needs a row here to get its range and
// to be enabled as a whole.
constexpr LimitItems kLimits[] = {{IDT_KEEP_DAYS, IDE_KEEP_DAYS, IDU_KEEP_DAYS},
                                  {IDT_KEEP_COUNT, IDE_KEEP_COUNT, IDU_KEEP_COUNT}};

// Each edit and the handler its changes go to.
constexpr std::pair<int, void (TfrmSettings::*)(const std::string&)> kEdits[] = {
    {IDE_EXECUTABLE, &TfrmSettings::editExecutableChange},
    {IDE_KEEP_DAYS, &TfrmSettings::editKeepDaysChange},
    {IDE_KEEP_COUNT, &TfrmSettings::editKeepCountChange},
    {IDE_EXCLUDE, &TfrmSettings::memoExcludeChange},
};

// A multi-line edit ends its lines with CR LF.
std::string WithCrLf(const std::string& text) {
    // Expects lone line feeds: "a\nb" becomes "a\r\nb", but a carriage return already there is
    // kept, so "\r\n" would come out as "\r\r\n".
    std::string lines;
    for (const char c : text) {
        lines += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return lines;
}

} // namespace

Win32SettingsForm::Win32SettingsForm(Dialogs& dialogs)
    : win32::Dialog(IDD_SETTINGS), form_(*this, dialogs) {}

void Win32SettingsForm::OnInit() {
    win32::BrowseWithF4(Item(IDE_EXECUTABLE), Item(IDB_EXECUTABLE));
    for (const LimitItems& limit : kLimits) {
        // Without a range of its own an up-down control runs from 100 to 0, and its up arrow then
        // counts down.
        SendMessageW(Item(limit.arrows), UDM_SETRANGE32, 0, TfrmSettings::kLargestLimit);
    }
    form_.FormCreate();
}

void Win32SettingsForm::OnCommand(int id, int code) {
    // Edits are looked up first. Any notification of theirs ends here, but only EN_CHANGE reaches
    // form_; EN_KILLFOCUS, for one, is dropped.
    for (const auto& [edit, change] : kEdits) {
        if (id == edit) {
            if (code == EN_CHANGE) {
                (form_.*change)(ItemText(edit));
            }
            return;
        }
    }
    switch (id) {
    case IDB_EXECUTABLE:
        form_.editExecutableButtonClick();
        return;
    case IDX_KEEP_VERSIONS:
        form_.checkKeepVersionsClick(ItemChecked(IDX_KEEP_VERSIONS));
        return;
    case IDOK:
        form_.btnOkClick();
        return;
    default:
        Dialog::OnCommand(id, code);
    }
}

void Win32SettingsForm::SetText(TfrmSettings::Control control, const std::string& text) {
    // Single-line boxes take this path too; text without a line feed passes unchanged.
    SetItemText(ItemOf(control), WithCrLf(text));
}

void Win32SettingsForm::SetChecked(TfrmSettings::Control control, bool checked) {
    CheckItem(ItemOf(control), checked);
}

// A limit's caption and arrows follow its box.
void Win32SettingsForm::Enable(TfrmSettings::Control control, bool enabled) {
    const int box = ItemOf(control);
    EnableItem(box, enabled);
    // Arrows left enabled could still change the number in a disabled box. For editKeepDays the
    // first row matches, so IDT_KEEP_DAYS and IDU_KEEP_DAYS follow; editExecutable matches no row
    // and changes alone.
    for (const LimitItems& limit : kLimits) {
        if (limit.box == box) {
            EnableItem(limit.caption, enabled);
            EnableItem(limit.arrows, enabled);
        }
    }
}

void Win32SettingsForm::SetPlaceholder(TfrmSettings::Control control, const std::string& text) {
    // A cue banner, shown in the empty box also while it has the focus, as it has at first.
    SendMessageW(Item(ItemOf(control)), EM_SETCUEBANNER, TRUE,
                 reinterpret_cast<LPARAM>(win32::Widen(text).c_str()));
}

void Win32SettingsForm::Focus(TfrmSettings::Control control) {
    FocusItem(ItemOf(control));
}

void Win32SettingsForm::Close(bool confirmed) {
    End(confirmed ? IDOK : IDCANCEL);
}

} // namespace velcrest
