#include "ui/win32/settingsForm.h"

#include "platform/win32/winapi.h"
#include "ui/win32/resource.h"

#include <commctrl.h>

namespace velcrest {

Win32SettingsForm::Win32SettingsForm(Dialogs& dialogs)
    : win32::Dialog(IDD_SETTINGS), form_(*this, dialogs) {}

void Win32SettingsForm::OnInit() {
    win32::BrowseWithF4(Item(IDE_EXECUTABLE), Item(IDB_EXECUTABLE));
    form_.FormCreate();
}

void Win32SettingsForm::OnCommand(int id, int code) {
    switch (id) {
    case IDE_EXECUTABLE:
        if (code == EN_CHANGE) {
            form_.editExecutableChange(ItemText(IDE_EXECUTABLE));
        }
        return;
    case IDB_EXECUTABLE:
        form_.editExecutableButtonClick();
        return;
    case IDOK:
        form_.btnOkClick();
        return;
    default:
        Dialog::OnCommand(id, code);
    }
}

void Win32SettingsForm::SetText(TfrmSettings::Control, const std::string& text) {
    SetItemText(IDE_EXECUTABLE, text);
}

void Win32SettingsForm::SetPlaceholder(TfrmSettings::Control, const std::string& text) {
    // A cue banner, shown in the empty box also while it has the focus, as it has at first.
    SendMessageW(Item(IDE_EXECUTABLE), EM_SETCUEBANNER, TRUE,
                 reinterpret_cast<LPARAM>(win32::Widen(text).c_str()));
}

void Win32SettingsForm::Focus(TfrmSettings::Control) {
    FocusItem(IDE_EXECUTABLE);
}

void Win32SettingsForm::Close(bool confirmed) {
    End(confirmed ? IDOK : IDCANCEL);
}

} // namespace velcrest
