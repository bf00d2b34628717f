#pragma once

#include "platform/drives.h"
#include "ui/activation.h"
#include "ui/driveList.h"
#include "ui/spaceCheck.h"

#include <optional>
#include <string>
#include <vector>

namespace velcrest {

class Dialogs;

// A drive as the copy options dialog lists it: its letter, its label (else its name) and,
// when known, its free space: "E: STICK — 12.3 GB free".
std::string DriveCaption(const DriveInfo& drive, const std::optional<DriveSpace>& space);

// An option box: a drop-down of options, each with the text shown and the value stored for
// it, that the user may also type into. Its state is the text it shows; a text that names
// an option in any letter case stands for that option.
class OptionBox {
public:
    struct Option {
        const char* shown;
        const char* stored;
    };

    OptionBox(std::vector<Option> options, int defaultIndex);

    const std::vector<Option>& Options() const { return options_; }
    const std::string& Text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }

    // The option the text names, -1 when it names none or is empty.
    int ItemIndex() const;
    // Shows that option; an index outside the list leaves the box empty.
    void setItemIndex(int index);
    // The stored value of the option the text names, else the text as it stands.
    std::string Value() const;

private:
    std::vector<Option> options_;
    std::string text_;
};

// The copy options dialog, captioned "Copy Source Directories": the target drive, the
// operation, what happens to files that exist at the target, and whether the copier closes
// when done. Copy stores the choices in the settings and closes the dialog as confirmed;
// Cancel, Esc and the close box store nothing. Preview shows what the job would do with the
// choices as they stand, storing nothing. Before a Copy or Move starts, what it would write is
// counted against the drive's free space; a job that does not fit starts only when the user
// says so.
class TfrmStart {
public:
    enum class Control {
        TargetDrive,
        selectOperation,
        selectProcessing,
        checkCloseTeraCopy,
        btnCopy,
        btnPreview
    };

    static constexpr const char* kCountingSpace = "Counting the job...";

    // A drive as the list shows it.
    struct DriveItem {
        std::string caption;
        DriveType type = DriveType::Unknown;
        std::string root;
    };

    // What the dialog's toolkit shows. No setter reports back as if the user had acted.
    class View {
    public:
        virtual ~View() = default;
        virtual void Enable(Control control, bool enabled) = 0;
        virtual void SetDrives(const std::vector<DriveItem>& drives) = 0;
        // Selects the drive at that place in the list, or none for -1.
        virtual void SelectDrive(int index) = 0;
        virtual void SetOptions(Control box, const std::vector<std::string>& shown) = 0;
        // Shows the option at that place, or an empty box with none selected for -1.
        virtual void SelectOption(Control box, int index) = 0;
        virtual void SetChecked(Control control, bool checked) = 0;
        // A line about what the dialog is doing; empty when it is doing nothing.
        virtual void SetStatus(const std::string& text) = 0;
        // Closes the dialog, confirmed (Copy) or not.
        virtual void Close(bool confirmed) = 0;
    };

    // Without a space check, Copy starts the job at once.
    TfrmStart(View& view, Dialogs& dialogs, DriveList::Lister drives = SystemDrives(),
              SpaceCheck* spaceCheck = nullptr);

    // Window events, as the view reports them.
    void FormCreate();
    void FormShow();
    void FormActivate();

    // What the user did.
    void TargetDriveChange(int index);
    void OptionTextChange(Control box, const std::string& text);
    void checkCloseTeraCopyClick(bool checked);
    void btnCopyClick();
    void btnPreviewClick();

    // A volume arrived or went.
    void TargetDriveDriveChange();

    const DriveList& TargetDrive() const { return TargetDrive_; }
    const OptionBox& selectOperation() const { return selectOperation_; }
    const OptionBox& selectProcessing() const { return selectProcessing_; }
    bool CloseTeraCopyChecked() const { return checkCloseTeraCopy_; }

private:
    void SetDriveState();
    void EnableDriveButtons(bool enabled);
    void EnableChoices(bool enabled);
    void SpaceCounted(const std::optional<SpaceNeed>& need);
    void StartJob();
    PreviewRequest JobRequest(const DriveInfo& drive) const;
    void CopyDialogButtonsClickOk();
    void ShowDrives();
    void ShowOption(Control box);
    OptionBox& Box(Control box);

    View& view_;
    Dialogs& dialogs_;
    SpaceCheck* spaceCheck_;
    bool countingSpace_ = false;
    OncePerShowing activation_;
    DriveList TargetDrive_;
    OptionBox selectOperation_;
    OptionBox selectProcessing_;
    bool checkCloseTeraCopy_ = false;
};

// The drives of the list as a drive box shows them, with their free space.
std::vector<TfrmStart::DriveItem> DriveItemsOf(const DriveList& drives);

// The question asked before a job that does not fit on its drive starts.
std::string NotEnoughSpaceText(const SpaceNeed& need, char driveLetter);

} // namespace velcrest
