// The copy options dialog's behaviour over a drive table the test controls.
#include "platform/errors.h"
#include "refusingstore.h"
#include "scripteddialogs.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/startForm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace velcrest {
namespace {

using Control = TfrmStart::Control;
constexpr auto kUser = RegistryRoot::CurrentUser;

// Plays the dialog's window by remembering the last value given to each part of it. It outlives
// the form, so a test that opens the form several times still sees earlier values until the new
// form overwrites them.
class RecordingView : public TfrmStart::View {
public:
    void Enable(Control control, bool enabled) override { this->enabled[control] = enabled; }
    // Refilling the list drops the selection, so the form has to call SelectDrive again after this
    // if a drive is to stay chosen. Captions alone are kept, which is what the tests compare.
    void SetDrives(const std::vector<TfrmStart::DriveItem>& items) override {
        drives.clear();
        for (const auto& item : items) {
            drives.push_back(item.caption);
        }
        selectedDrive = -1;
    }
    void SelectDrive(int index) override { selectedDrive = index; }
    void SetOptions(Control box, const std::vector<std::string>& shown) override {
        options[box] = shown;
    }
    void SelectOption(Control box, int index) override { option[box] = index; }
    void SetChecked(Control, bool value) override { checked = value; }
    void SetStatus(const std::string& text) override { status = text; }
    void Close(bool confirmed) override { closed = confirmed; }

    std::map<Control, bool> enabled;
    std::string status;
    std::vector<std::string> drives;
    // -2 means that neither SetDrives nor SelectDrive has been called yet; -1 means a list without
    // a selection.
    int selectedDrive = -2;
    std::map<Control, std::vector<std::string>> options;
    std::map<Control, int> option;
    bool checked = false;
    // Empty while the dialog is open. Once it has closed, the value tells whether it was
    // confirmed, so "still open" and "cancelled" remain distinct.
    std::optional<bool> closed;
};

// The name serves as both display name and label, and the volume's identity is derived from it:
// "Second" gives "serial:Second". Two drives with different names are therefore different volumes.
DriveInfo Drive(char letter, DriveType type, const std::string& name) {
    return {letter, type, std::string(1, letter) + ":\\", name, name, "serial:" + name};
}

// The machine's drives, as the test sets them: C fixed, D a fixed data disk to begin with.
struct Machine {
    std::vector<DriveInfo> drives{Drive('C', DriveType::Fixed, "System"),
                                  Drive('D', DriveType::Fixed, "Data")};

    // The function reads the list anew at each call, so a later plug or unplug is seen by a form
    // that already exists. It refers to this object, which therefore has to stay alive and in
    // place as long as the form may list drives.
    DriveList::Lister lister() {
        return [this] { return drives; };
    }
    // Sorting by letter keeps the order independent of the order of plugging in. Tests rely on it
    // when they choose by index or take the last drive as the one with the highest letter.
    void plug(char letter, DriveType type, const std::string& name) {
        drives.push_back(Drive(letter, type, name));
        std::sort(drives.begin(), drives.end(),
                  [](const DriveInfo& a, const DriveInfo& b) { return a.letter < b.letter; });
    }
    void unplug(char letter) {
        std::erase_if(drives, [letter](const DriveInfo& drive) { return drive.letter == letter; });
    }
};

// Reads past the form, straight from the registry, so a test sees the stored type as well as the
// value. A value that was not written comes back empty.
std::optional<RegistryValue> Stored(const char* name) {
    return SettingsRegistry().readValue(kUser, SettingsKey, name);
}

class StartForm : public testing::Test {
protected:
    StartForm() { store.createSettingsKey(); }

    // Made, shown and activated as the main window does.
    TfrmStart& Open() {
        form.emplace(view, dialogs, machine.lister());
        form->FormCreate();
        form->FormShow();
        form->FormActivate();
        return *form;
    }

    test::TestStore store;
    Machine machine;
    RecordingView view;
    test::ScriptedDialogs dialogs;
    // Declared last so that it is destroyed before the view, dialogs and machine it was given.
    // Optional because tests change the drives or the store before the form is made.
    std::optional<TfrmStart> form;
};

// C, D, the disc and the RAM disk are left out, which leaves E, F and H, so an index in the list
// is not an index in the machine's drives. Blanks around a label are trimmed. The default choices
// are index 0, "Copy", and index 2, "Overwrite Older".
TEST_F(StartForm, OffersRemovableNetworkAndUnknownDrivesWithTheDefaultChoices) {
    machine.plug('E', DriveType::Removable, "  STICK  ");
    machine.plug('F', DriveType::Remote, "nas");
    machine.plug('G', DriveType::CdRom, "Disc");
    machine.plug('H', DriveType::Unknown, "tank");
    machine.plug('I', DriveType::RamDisk, "Ram");
    Open();

    EXPECT_EQ(view.drives, (std::vector<std::string>{"E: STICK", "F: nas", "H: tank"}));
    EXPECT_EQ(view.selectedDrive, 0);
    EXPECT_TRUE(view.enabled[Control::btnCopy]);
    EXPECT_EQ(view.options[Control::selectOperation],
              (std::vector<std::string>{"Copy", "Move", "Test"}));
    EXPECT_EQ(view.options[Control::selectProcessing],
              (std::vector<std::string>{"Skip All", "Overwrite All", "Overwrite Older",
                                        "Overwrite Different Size", "Rename Copied",
                                        "Rename Destination"}));
    EXPECT_EQ(view.option[Control::selectOperation], 0);
    EXPECT_EQ(view.option[Control::selectProcessing], 2);
    EXPECT_FALSE(view.checked);
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(StartForm, TheCurrentFoldersDriveIsChosenAtCreationWhenItIsListed) {
    const std::string here = std::filesystem::current_path().string();
    machine.plug('E', DriveType::Removable, "First");
    machine.plug('F', DriveType::Removable, "Here");
    // The root is replaced by the folder the test runs in, which makes F the current folder's
    // drive on any platform. E comes first in the list, so choosing F cannot be the ordinary
    // fallback.
    machine.drives.back().root = here;
    Open();
    EXPECT_EQ(form->TargetDrive().Drive(), 'F');
}

TEST_F(StartForm, TheStoredTargetDriveIsRestoredWhenItIsListed) {
    // The case of the letter does not matter and text after it is ignored. D and C exist but are
    // not offered, Q does not exist, and the last two values hold no letter: these five fall back
    // to the first listed drive, E.
    const std::vector<std::pair<std::string, char>> cases = {
        {"f", 'F'}, {"F:\\", 'F'}, {"D", 'E'}, {"C", 'E'}, {"Q", 'E'}, {"", 'E'}, {"1", 'E'}};
    machine.plug('E', DriveType::Removable, "First");
    machine.plug('F', DriveType::Removable, "Second");
    for (const auto& [stored, selected] : cases) {
        SCOPED_TRACE(stored);
        WriteSettingString(kUser, SettingsKey, "TargetDrive", stored);
        Open();
        EXPECT_EQ(form->TargetDrive().Drive(), selected);
        // E and F are the two listed drives, so the distance from 'E' is the list index: 0 for E,
        // 1 for F.
        EXPECT_EQ(view.selectedDrive, selected - 'E');
    }
}

// Two kinds of bad index are told apart. A negative one counts as not stored and gives the
// default, 0 or 2. One past the end, such as 7 of three operations or 6 of six processing choices,
// selects nothing, and Copy then stores an empty string with index -1.
TEST_F(StartForm, TheStoredOptionsAreRestoredAndCopyStoresWhatIsShown) {
    struct Case {
        const char* name;
        std::optional<int> operationIdx, processingIdx, close;
        int operationShown, processingShown;
        std::string operationStr, processingStr;
        bool checked;
    };
    const std::vector<Case> cases = {
        {"nothing stored", {}, {}, {}, 0, 2, "Copy", "/OverwriteOlder", false},
        {"1, 5 and closing", 1, 5, 1, 1, 5, "Move", "/RenameDestination", true},
        {"negative indexes", -1, -4, 0, 0, 2, "Copy", "/OverwriteOlder", false},
        {"out of range", 7, 6, 7, -1, -1, "", "", true},
    };
    machine.plug('E', DriveType::Removable, "STICK");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so that what Copy wrote in one case cannot be restored in the
        // next.
        test::TestStore fresh;
        fresh.createSettingsKey();
        const std::pair<const char*, std::optional<int>> stored[] = {
            {"OperationIdx", c.operationIdx},
            {"ProcessingIdx", c.processingIdx},
            {"CloseTeraCopy", c.close}};
        for (const auto& [name, value] : stored) {
            if (value) {
                // The cast keeps the bits of a negative index: -4 is stored as 4294967292. The
                // expected -1 below is compared in the same way, as 4294967295.
                fresh.writeRaw(name, RegistryDword(static_cast<std::uint32_t>(*value)));
            }
        }
        Open().btnCopyClick();

        EXPECT_EQ(view.option[Control::selectOperation], c.operationShown);
        EXPECT_EQ(view.option[Control::selectProcessing], c.processingShown);
        EXPECT_EQ(view.checked, c.checked);
        EXPECT_EQ(view.closed, true);
        EXPECT_EQ(Stored("TargetDrive"), RegistryString("E"));
        EXPECT_EQ(Stored("OperationStr"), RegistryString(c.operationStr));
        EXPECT_EQ(Stored("OperationIdx"),
                  RegistryDword(static_cast<std::uint32_t>(c.operationShown)));
        EXPECT_EQ(Stored("ProcessingStr"), RegistryString(c.processingStr));
        EXPECT_EQ(Stored("ProcessingIdx"),
                  RegistryDword(static_cast<std::uint32_t>(c.processingShown)));
        // Whatever number was read, Copy writes back 1 or 0: the stored 7 shows as checked and
        // becomes 1.
        EXPECT_EQ(Stored("CloseTeraCopy"), RegistryDword(c.checked ? 1 : 0));
    }
}

// Typed text is matched with the option names regardless of case, and a match stores that option's
// value and index. Text without a match is stored as typed with index -1. "/SkipAll" falls in the
// second group although it looks like a stored value, because it is not a name shown in the list.
TEST_F(StartForm, TypedTextStoresTheValueOfTheOptionItNames) {
    struct Case {
        Control box;
        std::string typed, value;
        int index;
    };
    const std::vector<Case> cases = {
        {Control::selectOperation, "move", "Move", 1},
        {Control::selectOperation, "TEST", "Test", 2},
        {Control::selectOperation, "Frobnicate", "Frobnicate", -1},
        {Control::selectOperation, "", "", -1},
        {Control::selectProcessing, "overwrite different size", "/OverwriteDiffSize", 3},
        {Control::selectProcessing, "/SkipAll", "/SkipAll", -1},
    };
    machine.plug('E', DriveType::Removable, "STICK");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Open().OptionTextChange(c.box, c.typed);
        form->btnCopyClick();
        // Earlier cases have left their values in the store, and Open restores them. Hence the
        // check is limited to the pair of values belonging to the box typed into.
        const bool operation = c.box == Control::selectOperation;
        EXPECT_EQ(Stored(operation ? "OperationStr" : "ProcessingStr"), RegistryString(c.value));
        EXPECT_EQ(Stored(operation ? "OperationIdx" : "ProcessingIdx"),
                  RegistryDword(static_cast<std::uint32_t>(c.index)));
    }
}

// The machine has just its two fixed disks, which are not offered. A drive letter of 0 stands for
// no choice, and with it both Copy and Preview stay disabled.
TEST_F(StartForm, WithNoDriveToOfferTheNoticeComesOnceAndCopyWaits) {
    Open();
    EXPECT_TRUE(view.drives.empty());
    EXPECT_EQ(form->TargetDrive().Drive(), 0);
    EXPECT_FALSE(view.enabled[Control::btnCopy]);
    EXPECT_FALSE(view.enabled[Control::btnPreview]);
    EXPECT_EQ(dialogs.notices,
              std::vector<std::string>{"Unable to copy, no external drives available"});
    // The window manager hands the focus back after the notice.
    form->FormActivate();
    form->FormActivate();
    EXPECT_EQ(dialogs.notices.size(), 1u);
    EXPECT_FALSE(Stored("TargetDrive"));
}

// Opening picks a drive for the user, but a change of drives afterwards does not: a stick plugged
// in later must not become the target without the user's decision. Choosing it is what enables
// Copy.
TEST_F(StartForm, ADriveThatArrivesIsOfferedButNeverChosenByItself) {
    Open();
    machine.plug('E', DriveType::Removable, "STICK");
    form->TargetDriveDriveChange();
    EXPECT_EQ(view.drives, std::vector<std::string>{"E: STICK"});
    EXPECT_EQ(view.selectedDrive, -1);
    EXPECT_FALSE(view.enabled[Control::btnCopy]);

    form->TargetDriveChange(0);
    EXPECT_EQ(form->TargetDrive().Drive(), 'E');
    EXPECT_TRUE(view.enabled[Control::btnCopy]);
}

TEST_F(StartForm, WhenTheChosenDriveLeavesNothingIsChosenAndCopyWaits) {
    machine.plug('E', DriveType::Removable, "First");
    machine.plug('F', DriveType::Removable, "Second");
    Open().TargetDriveChange(1);

    // The new drive makes the form refill its list, which clears the selection in the view. F is
    // found again by what it is and reselected at index 1.
    machine.plug('G', DriveType::Remote, "nas");
    form->TargetDriveDriveChange();
    EXPECT_EQ(view.drives, (std::vector<std::string>{"E: First", "F: Second", "G: nas"}));
    EXPECT_EQ(form->TargetDrive().Drive(), 'F');
    EXPECT_EQ(view.selectedDrive, 1);

    // E is still there, but the choice does not slide over to it: a job meant for F must not end
    // up on another drive. Copy and Preview wait for a new choice instead.
    machine.unplug('F');
    form->TargetDriveDriveChange();
    EXPECT_EQ(view.drives, (std::vector<std::string>{"E: First", "G: nas"}));
    EXPECT_EQ(form->TargetDrive().Drive(), 0);
    EXPECT_EQ(view.selectedDrive, -1);
    EXPECT_FALSE(view.enabled[Control::btnCopy]);
    EXPECT_FALSE(view.enabled[Control::btnPreview]);
    form->btnPreviewClick();
    EXPECT_TRUE(dialogs.previews.empty()) << "no drive, nothing to preview";

    // The same drive coming back does not bring the old choice back. The list is now E, F, G, so
    // index 2 below is G.
    machine.plug('F', DriveType::Removable, "Second");
    form->TargetDriveDriveChange();
    EXPECT_EQ(form->TargetDrive().Drive(), 0);
    form->TargetDriveChange(2);
    form->btnCopyClick();
    EXPECT_EQ(Stored("TargetDrive"), RegistryString("G"));
    EXPECT_TRUE(dialogs.notices.empty());
}

// The hook runs while FormActivate is still inside the notice, so the drive list changes under the
// running handler. The form is already in place by then, since Open constructs it before
// activating it. What remains of the activation must not choose the new drive.
TEST_F(StartForm, ADriveArrivingWhileTheNoticeIsOpenIsOfferedNotChosen) {
    dialogs.whileNotice = [&] {
        machine.plug('E', DriveType::Removable, "STICK");
        form->TargetDriveDriveChange();
    };
    Open();
    EXPECT_EQ(view.drives, std::vector<std::string>{"E: STICK"});
    EXPECT_EQ(form->TargetDrive().Drive(), 0);
    EXPECT_FALSE(view.enabled[Control::btnCopy]);
}

// A letter can pass to another volume between choosing and copying. Storing the volume's identity
// and label next to the letter leaves a way to tell which drive was meant.
TEST_F(StartForm, CopyStoresWhichVolumeTheChosenLetterStandsFor) {
    machine.plug('E', DriveType::Removable, "First");
    machine.plug('F', DriveType::Removable, "Second");
    Open().TargetDriveChange(1);
    form->btnCopyClick();
    EXPECT_EQ(Stored("TargetDrive"), RegistryString("F"));
    EXPECT_EQ(Stored("TargetVolume"), RegistryString("serial:Second"));
    EXPECT_EQ(Stored("TargetLabel"), RegistryString("Second"));
}

// The request mixes stored and unsaved values: folders come from the store, while drive and
// options come from the dialog as it stands. The quotes keep "Music;Live" as one name although ';'
// separates names. Nothing is stored and the dialog is not closed.
TEST_F(StartForm, PreviewShowsTheJobAsCopyWouldStartItAndStoresNothing) {
    WriteSettingString(kUser, SettingsKey, "RootDirectory", "/home/ann/Root");
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos;\"Music;Live\"");
    machine.plug('E', DriveType::Removable, "First");
    machine.plug('F', DriveType::Removable, "Second");
    Open().TargetDriveChange(1);
    EXPECT_TRUE(view.enabled[Control::btnPreview]);
    form->OptionTextChange(Control::selectOperation, "move");
    form->OptionTextChange(Control::selectProcessing, "Rename Copied");

    form->btnPreviewClick();

    ASSERT_EQ(dialogs.previews.size(), 1u);
    const PreviewRequest& request = dialogs.previews[0];
    EXPECT_EQ(request.rootDirectory, "/home/ann/Root");
    EXPECT_EQ(request.names, (std::vector<std::string>{"Photos", "Music;Live"}));
    EXPECT_EQ(request.target.letter, 'F');
    EXPECT_EQ(request.operation, "Move");
    EXPECT_EQ(request.existingFileSwitch, "/RenameCopied");
    EXPECT_FALSE(view.closed.has_value()) << "the dialog stays open for Copy";
    for (const char* name : {"TargetDrive", "OperationStr", "OperationIdx", "ProcessingStr",
                             "ProcessingIdx", "CloseTeraCopy"}) {
        EXPECT_FALSE(Stored(name)) << name;
    }
}

// Holds each count until the test gives its result, as a count still reading the trees.
class HeldSpaceCheck : public SpaceCheck {
public:
    void Start(const PreviewRequest& request, Done done) override {
        requests.push_back(request);
        pending = std::move(done);
    }
    void Finish(const std::optional<SpaceNeed>& need) {
        ASSERT_TRUE(pending);
        // The callback is taken out before it runs. If it starts another count, that new callback
        // is not wiped afterwards, and finishing twice fails at the assertion above.
        const Done done = std::exchange(pending, nullptr);
        done(need);
    }

    std::vector<PreviewRequest> requests;
    Done pending;
};

class StartFormSpace : public StartForm {
protected:
    StartFormSpace() {
        WriteSettingString(kUser, SettingsKey, "RootDirectory", "/home/ann/Root");
        WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos;Music");
        machine.plug('E', DriveType::Removable, "STICK");
    }

    // Same steps as Open, with the space check passed in as well. That alone makes Copy wait for a
    // count, which is why the tests using Open close at the first click.
    TfrmStart& OpenCounting() {
        form.emplace(view, dialogs, machine.lister(), &check);
        form->FormCreate();
        form->FormShow();
        form->FormActivate();
        return *form;
    }

    // Looking up a control the form has not touched adds it as false, so this answers true when
    // all six have been explicitly enabled.
    bool ChoicesEnabled() {
        bool all = true;
        for (const Control control :
             {Control::TargetDrive, Control::selectOperation, Control::selectProcessing,
              Control::checkCloseTeraCopy, Control::btnCopy, Control::btnPreview}) {
            all = all && view.enabled[control];
        }
        return all;
    }

    HeldSpaceCheck check;
};

// The unsigned 64-bit type carries over into products such as 40 * kMB.
constexpr std::uint64_t kMB = 1ull << 20;

// The need is given as bytes to write, then bytes free. An empty need is a count that failed, and
// an empty answer means that no question is expected at all.
struct SpaceCase {
    const char* name;
    const char* operation;
    std::optional<SpaceNeed> need; // what the count finds; not counted for Test
    std::optional<bool> answer;    // to the question, when it is asked
    bool started;
};

class SpaceAnswer : public StartFormSpace, public testing::WithParamInterface<SpaceCase> {};

// Copy runs in two halves here: the click starts the count and Finish delivers the result, at
// which point the form starts the job, or asks first. Test skips the first half and closes at
// once. A refusal stores nothing and gives all the choices back.
TEST_P(SpaceAnswer, AJobThatDoesNotFitStartsOnlyWhenTheUserSaysSo) {
    const SpaceCase& each = GetParam();
    if (each.answer) {
        dialogs.confirmations.push_back(*each.answer);
    }
    OpenCounting().OptionTextChange(Control::selectOperation, each.operation);
    form->btnCopyClick();
    const bool counted = std::string(each.operation) != "Test";
    ASSERT_EQ(check.requests.size(), counted ? 1u : 0u);
    if (counted) {
        EXPECT_EQ(check.requests[0].names, (std::vector<std::string>{"Photos", "Music"}));
        EXPECT_EQ(check.requests[0].target.letter, 'E');
        EXPECT_EQ(check.requests[0].operation, each.operation);
        EXPECT_FALSE(view.closed.has_value()) << "nothing starts while the job is counted";
        check.Finish(each.need);
    }
    // Both cases that ask use these same numbers, 40 MB to write and 8 MB free, so one expected
    // question serves them. A case with other numbers would need its own text.
    const std::string question = NotEnoughSpaceText(SpaceNeed{40 * kMB, 8 * kMB}, 'E');
    EXPECT_EQ(dialogs.asked, each.answer ? std::vector<std::string>{"question: " + question}
                                         : std::vector<std::string>{});
    EXPECT_EQ(view.closed, each.started ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(Stored("OperationStr"),
              each.started ? std::optional(RegistryString(each.operation)) : std::nullopt);
    EXPECT_EQ(view.status, "");
    if (!each.started) {
        EXPECT_TRUE(ChoicesEnabled()) << "the user may pick another drive";
    }
}

// The boundary belongs to fitting: 40 MB into 40 MB free starts without a question. The last
// argument turns the case's name into the test's name, so names must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpaceAnswer,
    testing::Values(
        SpaceCase{"Fits", "Copy", SpaceNeed{8 * kMB, 40 * kMB}, std::nullopt, true},
        SpaceCase{"FillsTheDrive", "Copy", SpaceNeed{40 * kMB, 40 * kMB}, std::nullopt, true},
        SpaceCase{"TooBigStartedAnyway", "Move", SpaceNeed{40 * kMB, 8 * kMB}, true, true},
        SpaceCase{"TooBigNotStarted", "Copy", SpaceNeed{40 * kMB, 8 * kMB}, false, false},
        // A count that cannot be made (a drive that cannot be read) holds nothing back.
        SpaceCase{"NotCounted", "Copy", std::nullopt, std::nullopt, true},
        SpaceCase{"TestWritesNothing", "Test", std::nullopt, std::nullopt, true}),
    [](const testing::TestParamInfo<SpaceCase>& info) { return info.param.name; });

// The wait survives a second click and an arriving drive, and the result still has to be handled
// after the chosen drive is gone. The count says that 1 MB fits into 2 MB, so the job is held back
// by the missing drive and not by space.
TEST_F(StartFormSpace, WhileTheJobIsCountedTheChoicesWaitAndADriveLeavingStartsNothing) {
    OpenCounting();
    form->btnCopyClick();
    EXPECT_EQ(view.status, TfrmStart::kCountingSpace);
    for (const Control control :
         {Control::TargetDrive, Control::selectOperation, Control::selectProcessing,
          Control::checkCloseTeraCopy, Control::btnCopy, Control::btnPreview}) {
        EXPECT_FALSE(view.enabled[control]) << static_cast<int>(control);
    }
    form->btnCopyClick(); // Enter pressed again
    EXPECT_EQ(check.requests.size(), 1u);

    machine.plug('F', DriveType::Removable, "Other");
    form->TargetDriveDriveChange();
    EXPECT_FALSE(view.enabled[Control::btnCopy]) << "a drive arriving does not end the wait";
    machine.unplug('E');
    form->TargetDriveDriveChange();
    check.Finish(SpaceNeed{kMB, 2 * kMB});

    EXPECT_FALSE(view.closed.has_value());
    EXPECT_FALSE(Stored("TargetDrive"));
    EXPECT_EQ(view.status, "");
    // The wait is over, so the drive list is usable again, but Copy stays disabled because no
    // drive is chosen: F is offered and not picked.
    EXPECT_FALSE(view.enabled[Control::btnCopy]);
    EXPECT_TRUE(view.enabled[Control::TargetDrive]);
    EXPECT_TRUE(dialogs.asked.empty());
}

// E and F are listed, so index 1 is the network drive. Although a space check is available, none
// is started for it and the click confirms the dialog directly.
TEST_F(StartFormSpace, AJobForANetworkShareStartsWithoutACount) {
    machine.plug('F', DriveType::Remote, "nas");
    OpenCounting().TargetDriveChange(1);
    form->btnCopyClick();
    EXPECT_TRUE(check.requests.empty());
    EXPECT_EQ(view.closed, std::optional<bool>(true));
    EXPECT_EQ(Stored("TargetDrive"), RegistryString("F"));
}

// A number is stored where text is expected, so reading the folders throws. It is written after
// opening, which makes the click the first to meet it. The error has to come before the controls
// are disabled, otherwise the user would be left with a dialog that waits for a count that was not
// started.
TEST_F(StartFormSpace, AStoreThatCannotBeReadDuringCopyLeavesTheDialogAsItWas) {
    OpenCounting();
    const auto before = view.enabled;
    store.writeRaw("SourceDirectories", RegistryDword(1));
    EXPECT_THROW(form->btnCopyClick(), RegistryError);
    EXPECT_TRUE(check.requests.empty());
    EXPECT_EQ(view.enabled, before) << "the user can still choose, or Cancel";
    EXPECT_EQ(view.status, "");
    EXPECT_FALSE(view.closed.has_value());
}

// The missing amount is the difference: 40 - 8 = 32 MB, and 3000 - 1000 = 2000 bytes, which is
// 1.95 KB and shows as 2.0. Amounts below 10 units get one decimal, larger ones none, and below
// 1024 the figure is in bytes.
TEST(NotEnoughSpaceText, TellsWhatTheJobWritesTheFreeSpaceAndWhatIsMissing) {
    EXPECT_EQ(NotEnoughSpaceText(SpaceNeed{40ull << 20, 8ull << 20}, 'E'),
              "The job writes 40 MB to E:, which has 8.0 MB free: 32 MB more is needed.\n\n"
              "Start the job anyway?");
    EXPECT_EQ(NotEnoughSpaceText(SpaceNeed{3000, 1000}, 'F'),
              "The job writes 2.9 KB to F:, which has 1000 bytes free: 2.0 KB more is needed."
              "\n\nStart the job anyway?");
}

// Patterns are separated by semicolons or line breaks and trimmed. They reach the preview when the
// configured copier is velcrest-copy, with or without .exe; for TeraCopy the list is empty, so the
// preview does not promise exclusions that the job would not make.
TEST_F(StartForm, PreviewLeavesOutWhatTheJobsCopierLeavesOut) {
    WriteSettingString(kUser, SettingsKey, "ExcludePatterns", "*.tmp;cache\r\n  Thumbs.db ");
    machine.plug('E', DriveType::Removable, "First");
    const struct {
        const char* copier;
        std::vector<std::string> patterns;
    } cases[] = {
        {"velcrest-copy", {"*.tmp", "cache", "Thumbs.db"}},
        {"velcrest-copy.exe", {"*.tmp", "cache", "Thumbs.db"}},
        {"TeraCopy.exe", {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.copier);
        WriteSettingString(kUser, SettingsKey, "ExecutablePath", each.copier);
        // The dialogs outlive the form, so the previous case's preview has to go before the count
        // of one can be checked.
        dialogs.previews.clear();
        Open().btnPreviewClick();
        ASSERT_EQ(dialogs.previews.size(), 1u);
        EXPECT_EQ(dialogs.previews[0].excludePatterns, each.patterns);
    }
}

// The label wins over the name, and the name is used when the label is empty, without its "(E:)"
// ending since the letter already leads the caption. When the space is unknown that part is left
// out, and a name that is nothing but the ending leaves the bare letter.
TEST(DriveCaption, ShowsTheLetterTheLabelOrNameAndTheFreeSpace) {
    const auto drive = [](const std::string& label, const std::string& name) {
        return DriveInfo{'E', DriveType::Removable, "E:\\", name, label, ""};
    };
    const DriveSpace space{16ull << 30, 1288490189}; // 16 GB, 1.2 GB free
    EXPECT_EQ(DriveCaption(drive("STICK", "STICK (E:)"), space), "E: STICK \u2014 1.2 GB free");
    EXPECT_EQ(DriveCaption(drive("", "USB Drive (E:)"), std::nullopt), "E: USB Drive");
    EXPECT_EQ(DriveCaption(drive("", "Photos"), DriveSpace{2048, 100}),
              "E: Photos \u2014 100 bytes free");
    EXPECT_EQ(DriveCaption(drive("", "Photos"), DriveSpace{40ull << 20, 23ull << 20}),
              "E: Photos \u2014 23 MB free");
    EXPECT_EQ(DriveCaption(drive(" spaced ", "x"), std::nullopt), "E: spaced");
    EXPECT_EQ(DriveCaption(drive("", " (E:)"), std::nullopt), "E:");
}

// The refusing store is put in after opening, so loading is not disturbed and Copy is the first to
// write to it. Values are written one by one without being undone: OperationStr, written before
// the refused ProcessingStr, stays, and CloseTeraCopy after it is not reached. The dialog closes
// after the last write, so here it stays open.
TEST_F(StartForm, AStoreErrorDuringCopyKeepsTheDialogOpen) {
    machine.plug('E', DriveType::Removable, "STICK");
    Open();
    UseSettingsRegistry(std::make_unique<test::RefusingWrites>(
        OpenPlatformKeyStore(), test::RefusingWrites::Value("ProcessingStr")));
    SettingsRegistry().createKey(kUser, SettingsKey);
    EXPECT_THROW(form->btnCopyClick(), RegistryError);
    EXPECT_EQ(view.closed, std::nullopt);
    EXPECT_EQ(Stored("OperationStr"), RegistryString("Copy"));
    EXPECT_FALSE(Stored("ProcessingStr"));
    EXPECT_FALSE(Stored("CloseTeraCopy"));
}

// Opened by hand because the activation is expected to throw. The wrong type of OperationIdx marks
// the point of failure: CloseTeraCopy was read before it and shows as checked, while ProcessingIdx
// comes after it, so the choice is still the default 2 and not the stored 5.
TEST_F(StartForm, AStoreErrorDuringActivationEndsItAtThatStep) {
    store.writeRaw("CloseTeraCopy", RegistryDword(1));
    store.writeRaw("OperationIdx", RegistryString("12"));
    store.writeRaw("ProcessingIdx", RegistryDword(5));
    form.emplace(view, dialogs, machine.lister());
    form->FormCreate();
    form->FormShow();
    EXPECT_THROW(form->FormActivate(), RegistryError);
    EXPECT_TRUE(view.checked);
    EXPECT_EQ(view.option[Control::selectProcessing], 2);
    // No drive to offer, yet no notice: the error ended the handler first.
    EXPECT_TRUE(dialogs.notices.empty());
    EXPECT_FALSE(view.enabled[Control::btnCopy]);
}

} // namespace
} // namespace velcrest
