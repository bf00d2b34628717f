#pragma once

#include "job/jobPreview.h"
#include "job/restoreRequest.h"
#include "ui/activation.h"
#include "ui/driveList.h"
#include "ui/startForm.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velcrest {

class Dialogs;
class UiThread;

// The restore dialog, captioned "Restore Folders": the folders chosen in the main window come
// back into the root from the drive that holds their copies, from the latest copy or from a
// dated folder of kept versions. A file in the root that is newer than its copy stays unless
// the user says otherwise. Restore first counts what would happen, off the user-interface
// thread, and asks; Preview shows it in full. Nothing is stored: the choices hold for one
// restore.
class TfrmRestore {
public:
    enum class Control {
        labelFolders,
        TargetDrive,
        selectVersion,
        checkReplaceNewer,
        btnPreview,
        btnRestore
    };

    static constexpr const char* kCaption = "Restore Folders";
    // The version box's first choice: the folders' copies themselves.
    static constexpr const char* kLatestCopy = "Latest copy";
    static constexpr const char* kCounting = "Reading the folders and their copies on the drive...";

    using DriveItem = TfrmStart::DriveItem;

    // The names of the dated folders of kept versions on the drive, in any order; reads the
    // drive, so it runs off the user-interface thread.
    using VersionLister = std::function<std::vector<std::string>(const DriveInfo& drive)>;

    // What the dialog's toolkit shows. No setter reports back as if the user had acted.
    class View {
    public:
        virtual ~View() = default;
        virtual void Enable(Control control, bool enabled) = 0;
        // The text of labelFolders.
        virtual void SetText(Control control, const std::string& text) = 0;
        virtual void SetDrives(const std::vector<DriveItem>& drives) = 0;
        // Selects the drive at that place in the list, or none for -1.
        virtual void SelectDrive(int index) = 0;
        // The version box's choices, in the order given (not editable by typing).
        virtual void SetVersions(const std::vector<std::string>& shown) = 0;
        virtual void SelectVersion(int index) = 0;
        virtual void SetChecked(Control control, bool checked) = 0;
        // A line about what the dialog is doing; empty when it is doing nothing.
        virtual void SetStatus(const std::string& text) = 0;
        // Closes the dialog, confirmed (Restore) or not.
        virtual void Close(bool confirmed) = 0;
    };

    // `names` are the folders to restore, as the main window lists them.
    TfrmRestore(View& view, Dialogs& dialogs, UiThread& ui, std::vector<std::string> names,
                DriveList::Lister drives = SystemDrives(), VersionLister versions = KeptVersions,
                JobPreview::Engine engine = JobPreview::RunEngine);
    ~TfrmRestore();
    TfrmRestore(const TfrmRestore&) = delete;
    TfrmRestore& operator=(const TfrmRestore&) = delete;

    // Window events, as the view reports them.
    void FormCreate();
    void FormShow();
    void FormActivate();

    // What the user did.
    void TargetDriveChange(int index);
    void selectVersionChange(int index);
    void checkReplaceNewerClick(bool checked);
    void btnPreviewClick();
    void btnRestoreClick();

    // A volume arrived or went.
    void TargetDriveDriveChange();

    // The restore the user confirmed; nothing until the dialog closed confirmed.
    const std::optional<RestoreRequest>& Confirmed() const { return confirmed_; }

    // The dated folders' names under "Velcrest versions" on the drive; empty when there are
    // none or they cannot be read.
    static std::vector<std::string> KeptVersions(const DriveInfo& drive);

private:
    struct Listing;

    RestoreRequest Request() const;
    PreviewRequest PreviewOf(const RestoreRequest& request) const;
    void ShowDrives();
    void DriveChosen();
    void VersionsListed(const std::vector<std::string>& names);
    void EnableChoices(bool enabled);
    void Counted(const PreviewOutcome& outcome);

    View& view_;
    Dialogs& dialogs_;
    UiThread& ui_;
    std::vector<std::string> names_;
    DriveList drives_;
    VersionLister listVersions_;
    OncePerShowing activation_;
    // The version box's choices after the first: dated folders' names, newest first.
    std::vector<std::string> versions_;
    int versionIndex_ = 0;
    bool replaceNewer_ = false;
    bool counting_ = false;
    JobPreview preview_;
    // The listing under way, so that an answer for a drive no longer chosen is dropped.
    std::shared_ptr<Listing> listing_;
    std::optional<RestoreRequest> confirmed_;
};

// The question asked before a restore starts, with what the preview counted.
std::string RestoreQuestionText(const RestoreRequest& request, const std::string& rootDirectory,
                                const PreviewOutcome& outcome);

} // namespace velcrest
