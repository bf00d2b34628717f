#include "ui/settingsForm.h"

#include "job/exclusions.h"
#include "platform/copier.h"
#include "platform/paths.h"
#include "settings/utils.h"
#include "ui/dialogs.h"

#include <algorithm>
#include <charconv>

namespace velcrest {

namespace {

constexpr auto kUser = RegistryRoot::CurrentUser;
constexpr const char* kExecutablePath = "ExecutablePath";
constexpr const char* kKeepVersions = "KeepVersions";
constexpr const char* kKeepDays = "KeepDays";
constexpr const char* kKeepCount = "KeepCount";
constexpr const char* kExcludePatterns = "ExcludePatterns";

// A stored limit as the box shows it; one below 0 sets no limit, as 0 does.
std::string LimitText(std::int32_t stored) {
    return std::to_string(std::clamp(stored, 0, TfrmSettings::kLargestLimit));
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

std::optional<int> WholeNumber(const std::string& text, int largest) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    const bool whole = !text.empty() && text.front() != '-' && error == std::errc() && stop == end;
    return whole && value <= largest ? std::optional(value) : std::nullopt;
}

void WriteLimit(const char* name, const std::string& text) {
    if (const auto limit = WholeNumber(text, TfrmSettings::kLargestLimit)) {
        WriteSettingInteger(kUser, SettingsKey, name, *limit);
    }
}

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
    ShowStoredExecutable();
    ShowStoredVersionsAndExclusions();
}

void TfrmSettings::ShowStoredExecutable() {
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

void TfrmSettings::ShowStoredVersionsAndExclusions() {
    ShowKeepVersions(ReadSettingBool(kUser, SettingsKey, kKeepVersions, false));
    view_.SetChecked(Control::checkKeepVersions, keepVersions_);
    keepDays_ = LimitText(ReadSettingInteger(kUser, SettingsKey, kKeepDays, 0));
    view_.SetText(Control::editKeepDays, keepDays_);
    keepCount_ = LimitText(ReadSettingInteger(kUser, SettingsKey, kKeepCount, 0));
    view_.SetText(Control::editKeepCount, keepCount_);
    std::vector<std::string> patterns;
    SplitList(';', ReadSettingString(kUser, SettingsKey, kExcludePatterns, ""), &patterns);
    exclude_ = Lines(PatternLines(patterns));
    view_.SetText(Control::memoExclude, exclude_);
}

// The limits count only while replaced files are kept.
void TfrmSettings::ShowKeepVersions(bool keep) {
    keepVersions_ = keep;
    view_.Enable(Control::editKeepDays, keep);
    view_.Enable(Control::editKeepCount, keep);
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

void TfrmSettings::checkKeepVersionsClick(bool checked) {
    ShowKeepVersions(checked);
}

void TfrmSettings::editKeepDaysChange(const std::string& text) {
    keepDays_ = text;
}

void TfrmSettings::editKeepCountChange(const std::string& text) {
    keepCount_ = text;
}

void TfrmSettings::memoExcludeChange(const std::string& text) {
    exclude_ = text;
}

// A limit that is no number keeps the dialog open, with nothing stored, until it is mended.
// While replaced files are not kept, such a limit is left as it was stored.
void TfrmSettings::btnOkClick() {
    if (keepVersions_ && (!TypedLimit(Control::editKeepDays, keepDays_, "days") ||
                          !TypedLimit(Control::editKeepCount, keepCount_, "versions"))) {
        return;
    }
    // The dialog closes as confirmed first: when the store then refuses a value, the error
    // is reported and the dialog is closed all the same.
    view_.Close(true);
    SettingsDialogButtonsClickOk();
}

void TfrmSettings::SettingsDialogButtonsClickOk() {
    WriteSettingString(kUser, SettingsKey, kExecutablePath, executable_);
    WriteSettingBool(kUser, SettingsKey, kKeepVersions, keepVersions_);
    WriteLimit(kKeepDays, keepDays_);
    WriteLimit(kKeepCount, keepCount_);
    WriteSettingString(kUser, SettingsKey, kExcludePatterns, JoinList(PatternLines({exclude_})));
}

std::optional<int> TfrmSettings::TypedLimit(Control control, const std::string& text,
                                            const std::string& what) {
    const auto limit = WholeNumber(text, kLargestLimit);
    if (!limit) {
        dialogs_.ShowInformation("The number of " + what +
                                 " to keep replaced files must be a whole number from 0 (no "
                                 "limit) to " +
                                 std::to_string(kLargestLimit));
        view_.Focus(control);
    }
    return limit;
}

void TfrmSettings::ShowExecutable(const std::string& path) {
    executable_ = path;
    view_.SetText(Control::editExecutable, path);
}

} // namespace velcrest
