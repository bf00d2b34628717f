#include "ui/settingsForm.h"

#include "platform/copier.h"
#include "platform/paths.h"
#include "settings/utils.h"
#include "ui/dialogs.h"

namespace velcrest {

namespace {

constexpr auto kUser = RegistryRoot::CurrentUser;
constexpr const char* kExecutablePath = "ExecutablePath";

} // namespace

TfrmSettings::TfrmSettings(View& view, Dialogs& dialogs) : view_(view), dialogs_(dialogs) {}

void TfrmSettings::FormCreate() {
    fileDialogFolder_ = ProgramFilesFolder();
}

void TfrmSettings::FormShow() {
    activation_.Shown();
}

void TfrmSettings::FormActivate() {
    if (!activation_.Activated()) {
        return;
    }
    const std::string stored = ReadSettingString(kUser, SettingsKey, kExecutablePath, "");
    const std::string defaultPath = DefaultCopierPath();
    const bool defaultPresent = FileExists(defaultPath, true);
    ShowWhereACopierLies(defaultPath, defaultPresent);
    if (stored.empty()) {
        if (defaultPresent) {
            ShowExecutable(defaultPath);
            WriteSettingString(kUser, SettingsKey, kExecutablePath, defaultPath);
        }
    } else if (IsValidPathChars(stored, false) && FileExists(stored, true)) {
        ShowExecutable(stored);
    }
}

// An empty box, as when the stored copier is gone, says what it wants and where the copier
// that comes with the program lies; nothing is stored for it.
void TfrmSettings::ShowWhereACopierLies(const std::string& defaultPath, bool present) {
    std::string hint = "A copier must be chosen";
    if (present) {
        hint += "; " + ExtractFileName(defaultPath) + " lies in " + ExtractFilePath(defaultPath);
    }
    view_.SetPlaceholder(Control::editExecutable, hint);
}

void TfrmSettings::editExecutableChange(const std::string& text) {
    executable_ = text;
}

void TfrmSettings::editExecutableButtonClick() {
    if (const auto chosen = dialogs_.SelectExecutable(fileDialogFolder_)) {
        ShowExecutable(*chosen);
        view_.Focus(Control::editExecutable);
    }
}

void TfrmSettings::btnOkClick() {
    // The dialog closes as confirmed first: when the store then refuses the text, the error
    // is reported and the dialog is closed all the same.
    view_.Close(true);
    SettingsDialogButtonsClickOk();
}

void TfrmSettings::SettingsDialogButtonsClickOk() {
    WriteSettingString(kUser, SettingsKey, kExecutablePath, executable_);
}

void TfrmSettings::ShowExecutable(const std::string& path) {
    executable_ = path;
    view_.SetText(Control::editExecutable, path);
}

} // namespace velcrest
