/*
 * Holds the restore dialog's decisions, apart from any toolkit. Choosing a drive resets the
 * version box and starts a background listing, whose answer is posted back to the user-interface
 * thread and fills the box. Restore counts first with preview_, locks the choices meanwhile, and
 * then asks; a yes stores the request in confirmed_ and closes the dialog. The dialog's state is
 * changed on the user-interface thread only, so it needs no locks.
 */
#include "ui/restoreForm.h"

#include "copier/files.h"
#include "copier/progress.h"
#include "job/versions.h"
#include "platform/paths.h"
#include "settings/utils.h"
#include "ui/dialogs.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace velcrest {

namespace {

constexpr auto kUser = RegistryRoot::CurrentUser;

// Read from the settings at each use, not kept, so a later count or question sees the current
// value.
std::string RootDirectory() {
    return ReadSettingString(kUser, SettingsKey, "RootDirectory", "");
}

// "Photos", "Photos and Music", "Photos, Music and Work", "Photos, Music and 3 others".
std::string FolderNames(const std::vector<std::string>& names) {
    constexpr std::size_t kNamed = 3;
    if (names.size() > kNamed) {
        // Five names give the first two "and 3 others". This branch needs at least four names, so
        // the number is never below 2 and the plural fits.
        return names[0] + ", " + names[1] + " and " + std::to_string(names.size() - 2) + " others";
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The first name is tested before the last, so a single name gets no "and". Three names
        // are joined by a comma, then by "and"; an empty list gives empty text.
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

// The drive as the question names it: "E: BACKUP".
std::string DriveText(const DriveInfo& drive) {
    return DriveCaption(drive, std::nullopt);
}

// An empty fromVersion stands for the latest copies; Request leaves it empty for the version box's
// first choice.
std::string SourceText(const RestoreRequest& request) {
    return request.fromVersion.empty() ? "their latest copies on " + DriveText(request.drive)
                                       : "the versions kept in \"" + request.fromVersion +
                                             "\" on " + DriveText(request.drive);
}

std::string CountsText(const PreviewCounts& total) {
    using copier::FormatBytes;
    using copier::FormatCount;
    return FormatCount(total.add) + " to add, " + FormatCount(total.replace) + " to replace, " +
           FormatCount(total.rename) + " under a new name, " + FormatCount(total.unchanged) +
           " unchanged, " + FormatCount(total.skipped) + " kept as they are, " +
           FormatCount(total.failed) + " would fail; " + FormatBytes(total.bytes) + " to write.";
}

} // namespace

// Owned jointly by the dialog and its listing thread, so it lasts until both have let go. The
// thread only passes it along and does not look at form itself.
struct TfrmRestore::Listing {
    // Cleared when another listing starts or the dialog goes; read on the user-interface thread.
    TfrmRestore* form = nullptr;
};

std::string RestoreQuestionText(const RestoreRequest& request, const std::string& rootDirectory,
                                const PreviewOutcome& outcome) {
    std::string text = "Restore " + FolderNames(request.names) + " from " + SourceText(request) +
                       " into " + rootDirectory + "?\n\n" + CountsText(outcome.total) + "\n\n";
    text += request.replaceNewer ? "Files in the root that are newer than their copies are "
                                   "replaced. Nothing is deleted."
                                 : "Files in the root that are newer than their copies stay as "
                                   "they are. Nothing is deleted.";
    for (const std::string& notice : outcome.notices) {
        text += "\n" + notice;
    }
    return text + "\n\nRestore now?";
}

TfrmRestore::TfrmRestore(View& view, Dialogs& dialogs, UiThread& ui, std::vector<std::string> names,
                         DriveList::Lister drives, VersionLister versions,
                         JobPreview::Engine engine)
    : view_(view), dialogs_(dialogs), ui_(ui), names_(std::move(names)), drives_(std::move(drives)),
      listVersions_(std::move(versions)), preview_(ui, std::move(engine)) {}

// A listing may still be running. Its answer then finds no form and is dropped.
TfrmRestore::~TfrmRestore() {
    if (listing_) {
        listing_->form = nullptr;
    }
}

// Uses no member of a dialog, so it can run on the listing thread even after the dialog is gone.
std::vector<std::string> TfrmRestore::KeptVersions(const DriveInfo& drive) {
    const std::string versions = JoinPath(drive.root, std::string(kVersionsFolder));
    copier::SystemError error;
    const copier::Folder folder = copier::Folder::Open(versions, error);
    std::vector<std::string> names;
    if (error) {
        return names;
    }
    copier::Entry entry;
    while (folder.Next(entry)) {
        // The name is tested first, so the drive is asked only about names that parse as dated
        // folders. A plain file with such a name is left out.
        if (DatedFolder::FromName(entry.name) && DirectoryExists(JoinPath(versions, entry.name))) {
            names.push_back(entry.name);
        }
    }
    return names;
}

void TfrmRestore::FormCreate() {
    view_.SetText(Control::labelFolders, FolderNames(names_) + ", back into " + RootDirectory());
    view_.SetChecked(Control::checkReplaceNewer, replaceNewer_);
    drives_.Build();
    ShowDrives();
    // The view's setters do not report back as if the user had acted, so the first listing has to
    // be started here.
    DriveChosen();
}

void TfrmRestore::FormShow() {
    activation_.Shown();
}

// The drive the backups go to is where their copies are.
void TfrmRestore::FormActivate() {
    // Without this check, a later activation would put the stored drive back over one the user had
    // chosen since.
    if (!activation_.Activated()) {
        return;
    }
    if (drives_.Items().empty()) {
        dialogs_.ShowInformation("Unable to restore, no external drives available");
        return;
    }
    const std::string stored = ReadSettingString(kUser, SettingsKey, "TargetDrive", "");
    // Only the first character of the stored value counts, so "E:" selects E. A drive that is
    // already selected is left alone, because DriveChosen would reset the version and list again.
    if (!stored.empty() && drives_.Exists(stored[0]) && drives_.Drive() != stored[0]) {
        drives_.setDrive(stored[0]);
        view_.SelectDrive(drives_.ItemIndex());
        DriveChosen();
    }
}

void TfrmRestore::TargetDriveChange(int index) {
    drives_.setItemIndex(index);
    DriveChosen();
}

void TfrmRestore::TargetDriveDriveChange() {
    const char before = drives_.Drive();
    drives_.Refresh();
    ShowDrives();
    // When another volume comes or goes, the selected drive stays and so does the chosen version.
    if (drives_.Drive() != before) {
        DriveChosen();
    }
}

void TfrmRestore::selectVersionChange(int index) {
    // versions_ lacks the box's first choice, so its size is the highest valid index. With two
    // versions, 5 becomes 2, and -1 becomes 0.
    versionIndex_ = std::clamp(index, 0, static_cast<int>(versions_.size()));
}

void TfrmRestore::checkReplaceNewerClick(bool checked) {
    replaceNewer_ = checked;
}

// The versions on the chosen drive are read off the user-interface thread: until they come,
// the latest copy is the only choice.
void TfrmRestore::DriveChosen() {
    versions_.clear();
    versionIndex_ = 0;
    view_.SetVersions({kLatestCopy});
    view_.SelectVersion(0);
    // A drive can come or go during a count, and the choices must then stay locked.
    EnableChoices(!counting_);
    if (listing_) {
        // Dropping the pointer alone would not be enough: the old thread holds its own reference,
        // and its late answer would fill the box with another drive's versions.
        listing_->form = nullptr;
        listing_.reset();
    }
    const DriveInfo* drive = drives_.Selected();
    if (drive == nullptr) {
        return;
    }
    listing_ = std::make_shared<Listing>();
    listing_->form = this;
    // Detached: a share that does not answer may hold the thread past the dialog's end.
    std::thread([listing = listing_, list = listVersions_, drive = *drive, &ui = ui_] {
        std::vector<std::string> names;
        // An exception that left the thread's function would end the whole program.
        try {
            names = list(drive);
        } catch (const std::exception&) {
            // Versions that cannot be read are not offered; the latest copy still is.
        }
        // form is read here and cleared elsewhere on the same thread, so the dialog cannot go
        // between the test and the call.
        ui.Post([listing, names = std::move(names)] {
            if (TfrmRestore* form = listing->form) {
                form->VersionsListed(names);
            }
        });
    }).detach();
}

// Newest first: the version most often wanted is the last one before a mishap.
void TfrmRestore::VersionsListed(const std::vector<std::string>& names) {
    std::vector<std::pair<DatedFolder, std::string>> dated;
    for (const std::string& name : names) {
        // The lister can be supplied from outside, so names that are not dated folders are dropped
        // here as well.
        if (const auto folder = DatedFolder::FromName(name)) {
            dated.emplace_back(*folder, name);
        }
    }
    // The swapped comparison sorts in descending order; equal dates are ordered by name.
    std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return b < a; });
    versions_.clear();
    std::vector<std::string> shown{kLatestCopy};
    for (auto& [folder, name] : dated) {
        // Both lists grow in step, which keeps choice n of the box at versions_[n - 1].
        versions_.push_back(name);
        shown.push_back(name);
    }
    view_.SetVersions(shown);
    // This is still 0, because selectVersionChange clamped any earlier choice against an empty
    // versions_.
    view_.SelectVersion(versionIndex_);
}

void TfrmRestore::ShowDrives() {
    view_.SetDrives(DriveItemsOf(drives_));
    view_.SelectDrive(drives_.ItemIndex());
}

// The choices hold still while the restore is counted; Preview and Restore wait for a drive.
void TfrmRestore::EnableChoices(bool enabled) {
    for (const Control control :
         {Control::TargetDrive, Control::selectVersion, Control::checkReplaceNewer}) {
        view_.Enable(control, enabled);
    }
    const bool driveChosen = drives_.Selected() != nullptr;
    // The drive box does not depend on a chosen drive, or the user could not choose one.
    view_.Enable(Control::btnPreview, enabled && driveChosen);
    view_.Enable(Control::btnRestore, enabled && driveChosen);
}

RestoreRequest TfrmRestore::Request() const {
    RestoreRequest request;
    request.names = names_;
    // Callers check for a selected drive first; without one, the request would carry a default
    // DriveInfo.
    if (const DriveInfo* drive = drives_.Selected()) {
        request.drive = *drive;
    }
    // Choice 0 is the latest copy and leaves fromVersion empty; choice 2 takes versions_[1].
    if (versionIndex_ > 0) {
        request.fromVersion = versions_[static_cast<std::size_t>(versionIndex_ - 1)];
    }
    request.replaceNewer = replaceNewer_;
    return request;
}

// Preview and Restore both build their count here, so the same choices give both the same request.
PreviewRequest TfrmRestore::PreviewOf(const RestoreRequest& request) const {
    PreviewRequest preview{RootDirectory(), request.names, request.drive, kRestoreOperation,
                           request.ExistingFileSwitch()};
    preview.fromVersion = request.fromVersion;
    return preview;
}

void TfrmRestore::btnPreviewClick() {
    // Tested here as well as by disabling the button, so a click that still arrives during a count
    // does nothing.
    if (!counting_ && drives_.Selected() != nullptr) {
        dialogs_.RunPreview(PreviewOf(Request()));
    }
}

void TfrmRestore::btnRestoreClick() {
    if (counting_ || drives_.Selected() == nullptr) {
        return;
    }
    // Counted must run later, not from within Start, because it undoes what the lines after this
    // call set.
    preview_.Start(PreviewOf(Request()),
                   [this](const PreviewOutcome& outcome) { Counted(outcome); });
    counting_ = true;
    EnableChoices(false);
    view_.SetStatus(kCounting);
}

// A restore with nothing to bring back is not offered; any other is asked about with what it
// would do.
void TfrmRestore::Counted(const PreviewOutcome& outcome) {
    // The lock is lifted before anything else, so each early return below leaves a dialog that can
    // be used again.
    counting_ = false;
    view_.SetStatus("");
    EnableChoices(true);
    if (drives_.Selected() == nullptr) {
        return; // the drive left while the restore was counted
    }
    // Taken before the question and stored unchanged afterwards, so the confirmed restore is the
    // one the question named, even if a drive comes or goes while it is open.
    const RestoreRequest request = Request();
    if (outcome.folders.empty()) {
        std::string text = "There is nothing to restore.";
        for (const std::string& notice : outcome.notices) {
            text += "\n" + notice;
        }
        dialogs_.ShowInformation(text);
        return;
    }
    // A no leaves the dialog open with its choices as they were.
    if (!dialogs_.Confirm(RestoreQuestionText(request, RootDirectory(), outcome))) {
        return;
    }
    // Set before closing, so that Confirmed() already has the request when the dialog's caller
    // resumes.
    confirmed_ = request;
    view_.Close(true);
}

} // namespace velcrest
