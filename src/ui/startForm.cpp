#include "ui/startForm.h"

#include "job/commandline.h"
#include "job/exclusions.h"
#include "platform/copier.h"
#include "settings/utils.h"
#include "ui/dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace velcrest {

namespace {

constexpr auto kUser = RegistryRoot::CurrentUser;

bool EqualIgnoringCase(const std::string& a, const char* b) {
    const std::string_view other(b);
    return std::equal(a.begin(), a.end(), other.begin(), other.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "1.5 GB", "23 MB": a size as the system's file manager shows it, in steps of 1024, short
// enough for the drive list.
std::string SizeText(std::uint64_t bytes) {
    const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    double size = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (size >= 1024 && unit + 1 < std::size(units)) {
        size /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit > 0 && size < 9.95 ? "%.1f %s" : "%.0f %s", size,
                  units[unit]);
    return text;
}

// The drive's name without the "(E:)" that the Windows shell adds to it.
std::string NameWithoutLetter(const DriveInfo& drive) {
    std::string name = Trimmed(drive.displayName);
    const std::string suffix = std::string("(") + drive.letter + ":)";
    if (name.ends_with(suffix)) {
        name = Trimmed(name.substr(0, name.size() - suffix.size()));
    }
    return name;
}

} // namespace

std::string DriveCaption(const DriveInfo& drive, const std::optional<DriveSpace>& space) {
    const std::string label = Trimmed(drive.label);
    const std::string name = label.empty() ? NameWithoutLetter(drive) : label;
    std::string caption = std::string(1, drive.letter) + ":" + (name.empty() ? "" : " " + name);
    // The free space alone: the size would make the caption too long for the closed box.
    if (space) {
        caption += " \u2014 " + SizeText(space->free) + " free";
    }
    return caption;
}

OptionBox::OptionBox(std::vector<Option> options, int defaultIndex) : options_(std::move(options)) {
    setItemIndex(defaultIndex);
}

int OptionBox::ItemIndex() const {
    if (text_.empty()) {
        return -1;
    }
    for (std::size_t i = 0; i < options_.size(); ++i) {
        if (EqualIgnoringCase(text_, options_[i].shown)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void OptionBox::setItemIndex(int index) {
    const bool listed = index >= 0 && index < static_cast<int>(options_.size());
    text_ = listed ? options_[static_cast<std::size_t>(index)].shown : "";
}

std::string OptionBox::Value() const {
    const int index = ItemIndex();
    const char* stored = index < 0 ? "" : options_[static_cast<std::size_t>(index)].stored;
    return *stored == '\0' ? text_ : stored;
}

std::string NotEnoughSpaceText(const SpaceNeed& need, char driveLetter) {
    return "The job writes " + SizeText(need.bytes) + " to " + driveLetter + ":, which has " +
           SizeText(need.free) + " free: " + SizeText(need.Missing()) +
           " more is needed.\n\nStart the job anyway?";
}

TfrmStart::TfrmStart(View& view, Dialogs& dialogs, DriveList::Lister drives, SpaceCheck* spaceCheck)
    : view_(view), dialogs_(dialogs), spaceCheck_(spaceCheck), TargetDrive_(std::move(drives)),
      selectOperation_({{"Copy", "Copy"}, {"Move", "Move"}, {"Test", "Test"}}, 0),
      selectProcessing_({{"Skip All", "/SkipAll"},
                         {"Overwrite All", "/OverwriteAll"},
                         {"Overwrite Older", "/OverwriteOlder"},
                         {"Overwrite Different Size", "/OverwriteDiffSize"},
                         {"Rename Copied", "/RenameCopied"},
                         {"Rename Destination", "/RenameDestination"}},
                        2) {}

void TfrmStart::FormCreate() {
    for (const Control box : {Control::selectOperation, Control::selectProcessing}) {
        std::vector<std::string> shown;
        for (const OptionBox::Option& option : Box(box).Options()) {
            shown.emplace_back(option.shown);
        }
        view_.SetOptions(box, shown);
        ShowOption(box);
    }
    view_.SetChecked(Control::checkCloseTeraCopy, checkCloseTeraCopy_);
    TargetDrive_.Build();
    ShowDrives();
    SetDriveState();
}

void TfrmStart::FormShow() {
    activation_.Shown();
}

void TfrmStart::FormActivate() {
    if (!activation_.Activated()) {
        return;
    }
    checkCloseTeraCopyClick(
        ReadSettingBool(kUser, SettingsKey, "CloseTeraCopy", checkCloseTeraCopy_));
    view_.SetChecked(Control::checkCloseTeraCopy, checkCloseTeraCopy_);
    for (const auto& [box, name] : {std::pair{Control::selectOperation, "OperationIdx"},
                                    std::pair{Control::selectProcessing, "ProcessingIdx"}}) {
        const int index = ReadSettingInteger(kUser, SettingsKey, name, -1);
        if (index >= 0) {
            Box(box).setItemIndex(index);
            ShowOption(box);
        }
    }
    if (!TargetDrive_.Items().empty()) {
        const std::string stored = ReadSettingString(kUser, SettingsKey, "TargetDrive", "");
        if (!stored.empty() && TargetDrive_.Exists(stored[0])) {
            TargetDrive_.setDrive(stored[0]);
            view_.SelectDrive(TargetDrive_.ItemIndex());
        }
    } else {
        EnableDriveButtons(false);
        dialogs_.ShowInformation("Unable to copy, no external drives available");
    }
}

void TfrmStart::TargetDriveChange(int index) {
    TargetDrive_.setItemIndex(index);
    SetDriveState();
}

void TfrmStart::OptionTextChange(Control box, const std::string& text) {
    Box(box).setText(text);
}

void TfrmStart::checkCloseTeraCopyClick(bool checked) {
    checkCloseTeraCopy_ = checked;
}

void TfrmStart::TargetDriveDriveChange() {
    TargetDrive_.Refresh();
    ShowDrives();
    SetDriveState();
}

// Copy and Preview wait for a drive: when the chosen one has gone, the user picks another.
// They wait for the count of a job about to start as well.
void TfrmStart::SetDriveState() {
    EnableDriveButtons(!countingSpace_ && TargetDrive_.Drive() != 0);
}

void TfrmStart::EnableDriveButtons(bool enabled) {
    view_.Enable(Control::btnCopy, enabled);
    view_.Enable(Control::btnPreview, enabled);
}

// Only Copy and Move write; the choices stay as they are while the job is counted. A network
// share's free space is never asked for (a server that does not answer would hold the
// dialog), so a job for one is not counted either.
void TfrmStart::btnCopyClick() {
    if (countingSpace_) {
        return;
    }
    const DriveInfo* drive = TargetDrive_.Selected();
    const std::string operation = selectOperation_.Value();
    if (spaceCheck_ == nullptr || drive == nullptr || drive->type == DriveType::Remote ||
        (operation != "Copy" && operation != "Move")) {
        StartJob();
        return;
    }
    // Started first: a store that cannot be read leaves the dialog as it was.
    spaceCheck_->Start(JobRequest(*drive),
                       [this](const std::optional<SpaceNeed>& need) { SpaceCounted(need); });
    countingSpace_ = true;
    EnableChoices(false);
    view_.SetStatus(kCountingSpace);
}

// A count that could not be made holds no job back: the job starts as it would without one.
void TfrmStart::SpaceCounted(const std::optional<SpaceNeed>& need) {
    countingSpace_ = false;
    view_.SetStatus("");
    EnableChoices(true);
    const DriveInfo* drive = TargetDrive_.Selected();
    if (drive == nullptr) {
        return; // the drive left while the job was counted
    }
    if (need && !need->Fits() && !dialogs_.Confirm(NotEnoughSpaceText(*need, drive->letter))) {
        return;
    }
    StartJob();
}

void TfrmStart::StartJob() {
    // Closed only once everything is stored: a store that refuses a value keeps the dialog
    // open rather than starting a job with half-stored choices.
    CopyDialogButtonsClickOk();
    view_.Close(true);
}

void TfrmStart::EnableChoices(bool enabled) {
    for (const Control control : {Control::TargetDrive, Control::selectOperation,
                                  Control::selectProcessing, Control::checkCloseTeraCopy}) {
        view_.Enable(control, enabled);
    }
    SetDriveState();
}

void TfrmStart::btnPreviewClick() {
    if (const DriveInfo* drive = TargetDrive_.Selected()) {
        dialogs_.RunPreview(JobRequest(*drive));
    }
}

// The job as Copy would start it now: the folders the main window stored, the choices as
// they stand here.
PreviewRequest TfrmStart::JobRequest(const DriveInfo& drive) const {
    PreviewRequest request{ReadSettingString(kUser, SettingsKey, "RootDirectory", ""),
                           {},
                           drive,
                           selectOperation_.Value(),
                           selectProcessing_.Value()};
    const std::string names = ReadSettingString(kUser, SettingsKey, "SourceDirectories", "");
    if (!names.empty()) {
        SplitList(';', names, &request.names);
    }
    // Only velcrest-copy leaves anything out.
    if (IsVelcrestCopy(
            ReadSettingString(kUser, SettingsKey, "ExecutablePath", DefaultCopierPath()))) {
        std::vector<std::string> stored;
        SplitList(';', ReadSettingString(kUser, SettingsKey, "ExcludePatterns", ""), &stored);
        request.excludePatterns = PatternLines(stored);
    }
    return request;
}

void TfrmStart::CopyDialogButtonsClickOk() {
    if (const DriveInfo* drive = TargetDrive_.Selected()) {
        WriteSettingString(kUser, SettingsKey, "TargetDrive", std::string(1, drive->letter));
        // Which volume the letter stood for: the job checks that it still does.
        WriteSettingString(kUser, SettingsKey, "TargetVolume", drive->volumeId);
        WriteSettingString(kUser, SettingsKey, "TargetLabel", drive->label);
    }
    WriteSettingString(kUser, SettingsKey, "OperationStr", selectOperation_.Value());
    WriteSettingInteger(kUser, SettingsKey, "OperationIdx", selectOperation_.ItemIndex());
    WriteSettingString(kUser, SettingsKey, "ProcessingStr", selectProcessing_.Value());
    WriteSettingInteger(kUser, SettingsKey, "ProcessingIdx", selectProcessing_.ItemIndex());
    WriteSettingBool(kUser, SettingsKey, "CloseTeraCopy", checkCloseTeraCopy_);
}

std::vector<TfrmStart::DriveItem> DriveItemsOf(const DriveList& drives) {
    std::vector<TfrmStart::DriveItem> items;
    for (const DriveInfo& drive : drives.Items()) {
        items.push_back({DriveCaption(drive, ReadDriveSpace(drive)), drive.type, drive.root});
    }
    return items;
}

void TfrmStart::ShowDrives() {
    view_.SetDrives(DriveItemsOf(TargetDrive_));
    view_.SelectDrive(TargetDrive_.ItemIndex());
}

void TfrmStart::ShowOption(Control box) {
    view_.SelectOption(box, Box(box).ItemIndex());
}

OptionBox& TfrmStart::Box(Control box) {
    return box == Control::selectOperation ? selectOperation_ : selectProcessing_;
}

} // namespace velcrest
