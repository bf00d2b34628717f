#include "ui/win32/settingsForm.h"

#include "ui/win32/resource.h"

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

void Win32SettingsForm::Close(bool confirmed) {
    End(confirmed ? IDOK : IDCANCEL);
}

} // namespace velcrest
