#include "ui/mainForm.h"

#include "job/copyjob.h"
#include "job/history.h"
#include "platform/collation.h"
#include "platform/copier.h"
#include "platform/paths.h"
#include "platform/version.h"
#include "settings/utils.h"
#include "ui/dialogs.h"

#include <algorithm>

namespace velcrest {

namespace {

constexpr RegistryRoot kRoot = RegistryRoot::CurrentUser;
constexpr int kColumnWidth = 250;

std::string ReadSetting(const char* name) {
    return ReadSettingString(kRoot, SettingsKey, name, "");
}

bool SortsBefore(const std::string& a, const std::string& b) {
    return CompareNames(a, b) < 0;
}

// The path as a notice can show it: a line break or another control character as "?".
std::string Printable(std::string path) {
    std::replace_if(
        path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }, '?');
    return path;
}

// Why a folder's path cannot go into the list file, or empty when it can: each path is one
// line there, and the copier would read a name with a line break as two.
std::string NameRefusal(const std::string& path) {
    if (IsValidPathChars(path, true)) {
        return {};
    }
    return "The folder \"" + Printable(path) +
           "\" cannot be added: its name holds a line break or another character that cannot "
           "stand in a line of the copier's list file.";
}

} // namespace

TfrmMain::TfrmMain(View& view, Dialogs& dialogs, History* history)
    : view_(view), dialogs_(dialogs), history_(history), RzRegIniFile(SettingsKey),
      RzFormState("frmMain", view, RzRegIniFile, dialogs) {}

void TfrmMain::FormCreate() {
    // The placement record's own creation step comes first; its read creates the settings
    // key on a first run.
    placementSaved_ = RzFormState.FormCreate();
    view_.SetText(Control::RzStatusPaneVersion, "V " + ExecutableVersion());
    RzRegIniFile.setPath(SettingsKey);
    ReadConfiguration();
    UpdateSourceFolderCaption();
    ShowLastRun();
}

// The newest run at a glance; read from the end of the history alone, so that it costs
// little however long the history is.
void TfrmMain::ShowLastRun() {
    if (history_ == nullptr) {
        return;
    }
    const std::optional<RunRecord> run = history_->LastRun();
    if (!run) {
        view_.SetText(Control::RzStatusPaneLastRun, "No backup yet");
        return;
    }
    const char* what = run->operation == kRestoreOperation ? "Last restore: " : "Last backup: ";
    view_.SetText(Control::RzStatusPaneLastRun, what + LocalStartText(*run) + ", " +
                                                    TargetText(*run) + ", " +
                                                    BriefOutcomeText(*run, PendingRuns::Ids()));
}

void TfrmMain::FormShow() {
    activation_.Shown();
    if (!placementRestored_) {
        placementRestored_ = true;
        RunReportingErrors(dialogs_, [this] { RzFormState.RestoreState(); });
    }
}

void TfrmMain::ReadConfiguration() {
    const std::string root = ReadSetting("RootDirectory");
    if (root != rootDirectory_) {
        view_.SetText(Control::editRootDirectory, root);
        editRootDirectoryChange(root);
    }
    const std::string stored = ReadSetting("SourceDirectories");
    if (!stored.empty()) {
        std::vector<std::string> names;
        SplitList(';', stored, &names);
        LoadSorted(std::move(names));
    }
}

void TfrmMain::SaveConfiguration() {
    WriteSettingString(kRoot, SettingsKey, "RootDirectory", rootDirectory_);
    WriteSettingString(kRoot, SettingsKey, "SourceDirectories", JoinList(names_));
}

void TfrmMain::UpdateSourceFolderCaption() {
    view_.SetText(Control::labelSourceDirectories,
                  "Source Folders (" + std::to_string(names_.size()) + ")");
}

void TfrmMain::setButtonState() {
    const bool hasRoot = !rootDirectory_.empty();
    view_.Enable(Control::btnAddSourceDirectory, hasRoot);
    view_.Enable(Control::btnStart, hasRoot && !names_.empty());
    view_.Enable(Control::btnRestore, hasRoot && !names_.empty());
}

void TfrmMain::FormActivate() {
    // Coming back to the window, say from the copier's, shows how the last run turned out.
    ShowLastRun();
    if (!activation_.Activated() || activatedOnce_) {
        return;
    }
    // The main window is activated once per run; modal windows over it hand the focus back
    // without another activation.
    activatedOnce_ = true;
    StartFirstActivation();
}

void TfrmMain::StartFirstActivation() {
    setButtonState();
    const std::string path = ReadSetting("ExecutablePath");
    const std::string defaultPath = DefaultCopierPath();
    if (path.empty() && FileExists(defaultPath, true)) {
        WriteSettingString(kRoot, SettingsKey, "ExecutablePath", defaultPath);
        return;
    }
    if (!IsValidPathChars(path, false) || !FileExists(path, false)) {
        btnSettingsClick();
    }
}

void TfrmMain::FormClose() {
    RzFormState.SaveState();
    SaveConfiguration();
}

void TfrmMain::FormResize(int listWidth) {
    view_.SetColumns(listWidth / kColumnWidth);
}

void TfrmMain::WMDropFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const std::optional<bool> isDirectory = ReadDirectoryAttribute(path);
        if (!isDirectory) {
            dialogs_.ShowInformation("Invalid file attributes");
            break;
        }
        if (!*isDirectory) {
            continue;
        }
        const std::string refusal =
            RefusalOf(path, "Dropped folder(s) do not match Root Directory");
        if (!refusal.empty()) {
            dialogs_.ShowInformation(refusal);
            break;
        }
        const std::string name = ExtractFileName(path);
        if (IndexOf(name) < 0) {
            AddSorted(name);
        }
    }
    UpdateSourceFolderCaption();
    setButtonState();
}

std::string TfrmMain::RefusalOf(const std::string& path, const char* mismatch) const {
    if (!LiesDirectlyUnderRoot(path)) {
        return mismatch;
    }
    return NameRefusal(path);
}

bool TfrmMain::LiesDirectlyUnderRoot(const std::string& path) const {
    // Without a root no folder has the right parent; "/" alone would otherwise take every
    // top-level folder.
    if (rootDirectory_.empty()) {
        return false;
    }
    // "." and ".." have the root as their parent too, but stand for the root or the folder
    // above it.
    const std::string parent = NativeSeparators(IncludeTrailingPathDelimiter(rootDirectory_));
    return NativeSeparators(ExtractFilePath(path)) == parent && IsFolderName(ExtractFileName(path));
}

void TfrmMain::btnAddSourceDirectoryClick() {
    selectedPathName_ = rootDirectory_;
    const auto chosen = dialogs_.SelectFolder(selectedPathName_);
    if (!chosen) {
        return;
    }
    selectedPathName_ = *chosen;
    const std::string refusal = RefusalOf(*chosen, "Selected folder does not match Root Directory");
    if (!refusal.empty()) {
        dialogs_.ShowInformation(refusal);
        return;
    }
    const std::string name = ExtractFileName(*chosen);
    if (IndexOf(name) >= 0) {
        dialogs_.ShowInformation("Item already exists");
        return;
    }
    AddSorted(name);
    UpdateSourceFolderCaption();
    setButtonState();
}

void TfrmMain::btnRemoveSourceDirectoryClick() {
    Delete(itemIndex_);
    UpdateSourceFolderCaption();
    setButtonState();
}

void TfrmMain::btnClearSourceDirectoriesClick() {
    // Clearing reports no selection change: Remove keeps its state.
    names_.clear();
    itemIndex_ = -1;
    view_.SetItems(names_);
    UpdateSourceFolderCaption();
    setButtonState();
}

void TfrmMain::ActionSourceItemSelectionChangeExecute(int selectedRow) {
    itemIndex_ =
        selectedRow >= 0 && selectedRow < static_cast<int>(names_.size()) ? selectedRow : -1;
    view_.Enable(Control::btnRemoveSourceDirectory, itemIndex_ > -1);
}

void TfrmMain::editRootDirectoryChange(const std::string& text) {
    rootDirectory_ = text;
    setButtonState();
}

void TfrmMain::editRootDirectoryButtonClick() {
    // The dialog opens at the root when that names a folder, else where it last was.
    if (DirectoryExists(rootDirectory_)) {
        selectedPathName_ = rootDirectory_;
    }
    const auto chosen = dialogs_.SelectFolder(selectedPathName_);
    if (!chosen) {
        return;
    }
    selectedPathName_ = *chosen;
    view_.SetText(Control::editRootDirectory, *chosen);
    editRootDirectoryChange(*chosen);
}

void TfrmMain::btnStartClick() {
    SaveConfiguration();
    if (dialogs_.RunStart()) {
        dialogs_.RunProcessing(std::nullopt);
        ShowLastRun();
    }
}

void TfrmMain::btnRestoreClick() {
    SaveConfiguration();
    // Only velcrest-copy restores: without it the dialog would lead nowhere.
    if (!CopyJob::RestoreCopier(
            ReadSettingString(kRoot, SettingsKey, "ExecutablePath", DefaultCopierPath()))) {
        dialogs_.ShowInformation(RestoreCopierMissingText() + ".");
        return;
    }
    const std::vector<std::string> names =
        itemIndex_ >= 0 && itemIndex_ < static_cast<int>(names_.size())
            ? std::vector<std::string>{names_[static_cast<std::size_t>(itemIndex_)]}
            : names_;
    if (const auto restore = dialogs_.RunRestore(names)) {
        dialogs_.RunProcessing(restore);
        ShowLastRun();
    }
}

void TfrmMain::btnSettingsClick() {
    dialogs_.RunSettings();
}

void TfrmMain::OpenAddress(const char* url) {
    if (!dialogs_.OpenUrl(url)) {
        dialogs_.ShowInformation(std::string("No program could be found to open ") + url +
                                 ". Please open the address in your web browser.");
    }
}

void TfrmMain::btnHelpClick() {
    OpenAddress(kDocumentationPage);
}

void TfrmMain::RzStatusPaneCopyrightClick() {
    OpenAddress(kMakerSite);
}

void TfrmMain::RzStatusPaneLastRunClick() {
    dialogs_.RunHistory();
}

void TfrmMain::btnCloseClick() {
    // The program ends even when the configuration cannot be saved: the failure is reported
    // first, and the placement is saved all the same.
    RunReportingErrors(dialogs_, [this] { SaveConfiguration(); });
    RzFormState.SaveState();
    view_.QuitApplication();
}

int TfrmMain::IndexOf(const std::string& name) const {
    const auto found = std::find_if(names_.begin(), names_.end(), [&](const std::string& listed) {
        return SameName(listed, name);
    });
    return found == names_.end() ? -1 : static_cast<int>(found - names_.begin());
}

void TfrmMain::AddSorted(const std::string& name) {
    // After the names it sorts equal to, as a sorted list control inserts.
    const auto place = std::upper_bound(names_.begin(), names_.end(), name, SortsBefore);
    const int row = static_cast<int>(place - names_.begin());
    names_.insert(place, name);
    if (itemIndex_ >= row) {
        ++itemIndex_;
    }
    view_.InsertItem(row, name);
}

void TfrmMain::LoadSorted(std::vector<std::string> names) {
    // A stable sort places each name where inserting them one by one would.
    std::stable_sort(names.begin(), names.end(), SortsBefore);
    names_ = std::move(names);
    itemIndex_ = -1;
    view_.SetItems(names_);
}

void TfrmMain::Delete(int index) {
    if (index < 0 || index >= static_cast<int>(names_.size())) {
        return;
    }
    const bool hadSelection = itemIndex_ >= 0;
    names_.erase(names_.begin() + index);
    itemIndex_ = -1;
    view_.RemoveItem(index);
    const int count = static_cast<int>(names_.size());
    if (count > 0 && hadSelection) {
        const int next = std::min(index, count - 1);
        view_.SelectItem(next);
        ActionSourceItemSelectionChangeExecute(next);
    }
}

} // namespace velcrest
