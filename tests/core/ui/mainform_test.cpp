// The main window's behaviour, through a recording view and scripted dialogs: the same
// cases run on Linux and, under Wine, on Windows.
#include "job/copyjob.h"
#include "job/history.h"
#include "platform/copier.h"
#include "platform/errors.h"
#include "platform/version.h"
#include "refusingstore.h"
#include "sandbox.h"
#include "scripteddialogs.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/mainForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
using Control = TfrmMain::Control;
constexpr auto kUser = RegistryRoot::CurrentUser;

#ifdef _WIN32
// Chooses the expectations about names that differ only in case. The tests also use it to pick the
// path separator, so it stands for Windows in general.
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// What the window shows, as its toolkit would.
class RecordingView : public TfrmMain::View {
public:
    void Enable(Control control, bool enabled) override { enabled_[control] = enabled; }
    void SetText(Control control, const std::string& text) override { texts[control] = text; }
    // Replacing the rows drops the selection, so a test sees a selected row afterwards only if the
    // window asks for it again.
    void SetItems(const std::vector<std::string>& names) override {
        items = names;
        selected = -1;
    }
    // The row may equal the number of items, which appends. Anything beyond that, or below zero,
    // would be undefined behaviour.
    void InsertItem(int row, const std::string& name) override {
        items.insert(items.begin() + row, name);
    }
    // The row must exist. The selection is cleared here, so the row that the Remove tests find
    // selected afterwards must come from a SelectItem call by the window.
    void RemoveItem(int row) override {
        items.erase(items.begin() + row);
        selected = -1;
    }
    void SelectItem(int row) override { selected = row; }
    void SetColumns(int count) override { columns = count; }
    void QuitApplication() override { quit = true; }

    WindowRect NormalRect() override { return rect; }
    bool IsMaximized() override { return maximized; }
    void SetNormalRect(const WindowRect& normal) override { rect = normal; }
    void PlaceAtOrigin(int width, int height) override { rect = {0, 0, width, height}; }
    void Maximize() override { maximized = true; }
    // Models a single screen of 1920 by 1080 with its far edges excluded: x = 1919 is on it and x
    // = 1920 is not.
    bool OnScreen(int x, int y) override { return x >= 0 && y >= 0 && x < 1920 && y < 1080; }
    int PixelsPerInch() override { return dpi; }

    // Unknown until the window says.
    std::optional<bool> enabled(Control control) const {
        // Looks the control up without inserting it. An untouched control gives nullopt, which
        // equals neither true nor false, so a test expecting "disabled" fails if the window has
        // not said so.
        const auto found = enabled_.find(control);
        return found == enabled_.end() ? std::nullopt : std::optional(found->second);
    }

    // Public so that tests can also write to it, as UseDataRoot does to imitate typing. Reading a
    // control that was given no text yields an empty string.
    std::map<Control, std::string> texts;
    std::vector<std::string> items;
    int selected = -1;
    int columns = -1;
    bool quit = false;
    int dpi = 96;
    // Left, top, right and bottom. The closing test expects the 724 to be stored as "Right".
    WindowRect rect{100, 80, 724, 521};
    bool maximized = false;

private:
    std::map<Control, bool> enabled_;
};

// The marker tells a value that is missing from one that is stored empty, a difference several
// tests depend on.
std::string Stored(const char* name) {
    return ReadSettingString(kUser, SettingsKey, name, "<absent>");
}

// Folders under a temporary base: Data with Photos, Music and Video and a file, and Other
// with Music. Paths are the platform's own.
class Tree {
public:
    // create_directories makes the parents as well, so Data and Other need no step of their own.
    // The notes file serves both as a non-folder to drop and as the copier that the fixture
    // configures.
    Tree() {
        for (const char* folder : {"Data/Photos", "Data/Music", "Data/Video", "Other/Music"}) {
            fs::create_directories(dir_.path() / folder);
        }
        test::WriteFileBytes(dir_.path() / "Data" / "notes.txt", "notes");
    }

    // Joins and converts separators only. The path need not exist, and "." or ".." stays in it, so
    // tests can name missing folders and odd spellings of the root.
    std::string path(const std::string& relative) const {
        return (dir_.path() / fs::path(relative).make_preferred()).string();
    }

private:
    test::TempDir dir_;
};

class MainForm : public testing::Test {
protected:
    // The form member is already built when this body runs. That is early enough, because the
    // settings are loaded by FormCreate; for the same reason, tests write their own settings
    // before calling Start or FormCreate.
    MainForm() {
        store.createSettingsKey();
        // A copier that exists, so that the first activation opens no dialog.
        WriteSettingString(kUser, SettingsKey, "ExecutablePath", tree.path("Data/notes.txt"));
    }

    // Creates, shows and activates the window, as start-up does.
    void Start() {
        form.FormCreate();
        form.FormShow();
        form.FormActivate();
    }

    // Changes the control's text and then raises the change event, in the order a toolkit would.
    // The handler gets the new text as its argument.
    void UseDataRoot() {
        view.texts[Control::editRootDirectory] = tree.path("Data");
        form.editRootDirectoryChange(tree.path("Data"));
    }

    // Queues one picker answer ahead of each click. The root must have been set with UseDataRoot
    // first, or the picked folders would not match it.
    void AddThroughDialog(const std::vector<std::string>& names) {
        for (const auto& name : names) {
            dialogs.folders.push_back(tree.path("Data/" + name));
            form.btnAddSourceDirectoryClick();
        }
    }

    // The order of these members matters: the form refers to the view and the dialogs, so they are
    // declared before it and are destroyed after it.
    test::TestStore store;
    Tree tree;
    RecordingView view;
    test::ScriptedDialogs dialogs;
    TfrmMain form{view, dialogs};
};

TEST_F(MainForm, CreationLoadsTheRootAndTheNamesSortedWithTheirDuplicates) {
    WriteSettingString(kUser, SettingsKey, "RootDirectory", tree.path("Data"));
    // The list is in JoinList's format, so the quoted "a;b" is one name and there are four in all.
    // Sorting ignores case: "a;b" precedes "Audio" because ";" sorts before "u", whereas plain
    // byte order would put the capital first.
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "video;Audio;video;\"a;b\"");
    form.FormCreate();

    EXPECT_EQ(view.texts[Control::editRootDirectory], tree.path("Data"));
    EXPECT_EQ(view.items, (std::vector<std::string>{"a;b", "Audio", "video", "video"}));
    // The form's names and the view's rows must agree in order, since a selected row number is
    // used to find the name.
    EXPECT_EQ(form.Names(), view.items);
    EXPECT_EQ(view.texts[Control::labelSourceDirectories], "Source Folders (4)");
    EXPECT_EQ(view.texts[Control::RzStatusPaneVersion], "V " + ExecutableVersion());
    // The root arrives before the names; the buttons are brought up to date at the first
    // activation.
    EXPECT_EQ(view.enabled(Control::btnStart), false);
    form.FormShow();
    form.FormActivate();
    EXPECT_EQ(view.enabled(Control::btnStart), true);
    EXPECT_EQ(view.enabled(Control::btnAddSourceDirectory), true);
}

TEST_F(MainForm, AFirstRunCreatesTheSettingsKeyAndShowsAnEmptyWindow) {
    // Takes the place of the fixture's store, and with it of the key created there, so the form
    // meets settings that do not exist yet.
    test::TestStore fresh;
    form.FormCreate();
    EXPECT_TRUE(SettingsRegistry().keyExists(kUser, SettingsKey));
    EXPECT_FALSE(form.PlacementSaved());
    EXPECT_TRUE(view.items.empty());
    EXPECT_EQ(view.texts[Control::labelSourceDirectories], "Source Folders (0)");
}

TEST_F(MainForm, TheFirstActivationMakesSureACopierIsConfiguredOnce) {
    struct Case {
        const char* name;
        // With nullopt nothing is written and the value stays absent, while an empty string is
        // stored as such.
        std::optional<std::string> stored;
        bool defaultPresent;
        bool settingsOpen;
        std::string storedAfter;
    };
    const std::string present = tree.path("Data/notes.txt");
    const std::string defaultPath = DefaultCopierPath();
    // An empty or absent path is filled in with the default if that file exists. A path that is
    // set but names no present file is left as it is and opens the settings, even with the default
    // at hand: Data/gone.exe stays Data/gone.exe.
    const std::vector<Case> cases = {
        {"empty, default present", "", true, false, defaultPath},
        {"absent, default present", std::nullopt, true, false, defaultPath},
        {"empty, no default", "", false, true, ""},
        {"a missing file", tree.path("Data/gone.exe"), true, true, tree.path("Data/gone.exe")},
        {"a wildcard", tree.path("Data/*.txt"), true, true, tree.path("Data/*.txt")},
        {"a control character", present + "\t", true, true, present + "\t"},
        {"a folder", tree.path("Data"), true, true, tree.path("Data")},
        {"a present file", present, true, false, present},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestStore fresh;
        fresh.createSettingsKey();
        if (c.stored) {
            WriteSettingString(kUser, SettingsKey, "ExecutablePath", *c.stored);
        }
        if (c.defaultPresent && !defaultPath.empty()) {
            fs::create_directories(fs::path(defaultPath).parent_path());
            test::WriteFileBytes(defaultPath, "copier");
        }
        RecordingView caseView;
        test::ScriptedDialogs caseDialogs;
        TfrmMain window(caseView, caseDialogs);
        window.FormCreate();
        window.FormShow();
        window.FormActivate();
        // A window manager activates it again when the dialog over it closes.
        window.FormActivate();
        // Showing the window a second time must not repeat the check either; the expected list
        // holds at most one "settings" entry.
        window.FormShow();
        window.FormActivate();
        // The default copier is a real file outside the case's store, so it is removed before the
        // next case, which may need it missing. The error code keeps a file that was not there
        // from throwing.
        std::error_code ignored;
        fs::remove(defaultPath, ignored);

        EXPECT_EQ(caseDialogs.asked, c.settingsOpen ? std::vector<std::string>{"settings"}
                                                    : std::vector<std::string>{});
        // "<absent>" is expected only if nothing was stored beforehand and the default path is
        // empty as well. In that case there is nothing to write, and the value must not be
        // created.
        EXPECT_EQ(Stored("ExecutablePath"),
                  c.stored || c.storedAfter != "" ? c.storedAfter : "<absent>");
    }
}

TEST_F(MainForm, AddAndStartFollowTheRootAndTheList) {
    Start();
    EXPECT_EQ(view.enabled(Control::btnAddSourceDirectory), false);
    EXPECT_EQ(view.enabled(Control::btnStart), false);
    UseDataRoot();
    EXPECT_EQ(view.enabled(Control::btnAddSourceDirectory), true);
    // A root alone is enough for Add, but Start and Restore also need at least one listed folder.
    EXPECT_EQ(view.enabled(Control::btnStart), false);
    EXPECT_EQ(view.enabled(Control::btnRestore), false);
    AddThroughDialog({"Music"});
    EXPECT_EQ(view.enabled(Control::btnStart), true);
    EXPECT_EQ(view.enabled(Control::btnRestore), true);
    // A changed root leaves the list alone.
    form.editRootDirectoryChange("");
    EXPECT_EQ(view.items, std::vector<std::string>{"Music"});
    // All three buttons go off although Music is still listed, which shows that each of them
    // depends on the root too.
    EXPECT_EQ(view.enabled(Control::btnAddSourceDirectory), false);
    EXPECT_EQ(view.enabled(Control::btnStart), false);
    EXPECT_EQ(view.enabled(Control::btnRestore), false);
}

struct DropCase {
    const char* name;
    std::string root; // relative to the tree, or empty
    // The outer list holds successive drops, the inner one the items of a single drop.
    std::vector<std::vector<std::string>> drops;
    std::vector<std::string> names;
    std::vector<std::string> notices;
};

TEST_F(MainForm, Drops) {
    const std::string mismatch = "Dropped folder(s) do not match Root Directory";
    // Items are taken in order and the first one refused ends the drop, keeping what was added
    // before it: Video, Other/Music, Music leaves only Video and gives one notice. Files and names
    // already listed are passed over without a notice, whereas an item that is gone stops the drop
    // like a mismatch.
    const std::vector<DropCase> cases = {
        {"a folder of the root", "Data", {{"Data/Photos"}}, {"Photos"}, {}},
        {"the same folder again", "Data", {{"Data/Photos"}, {"Data/Photos"}}, {"Photos"}, {}},
        {"a folder elsewhere", "Data", {{"Other/Music"}}, {}, {mismatch}},
        {"three folders, the second elsewhere",
         "Data",
         {{"Data/Video", "Other/Music", "Data/Music"}},
         {"Video"},
         {mismatch}},
        {"files only", "Data", {{"Data/notes.txt"}}, {}, {}},
        {"files among folders",
         "Data",
         {{"Data/notes.txt", "Data/Music", "Data/Photos"}},
         {"Music", "Photos"},
         {}},
        {"an item that is gone",
         "Data",
         {{"Data/Music", "Data/Gone", "Data/Video"}},
         {"Music"},
         {"Invalid file attributes"}},
        {"the root itself", "Data", {{"Data"}}, {}, {mismatch}},
        {"the root as \".\"", "Data", {{"Data/.", "Data/Music"}}, {}, {mismatch}},
        {"the folder above the root as \"..\"", "Data", {{"Data/.."}}, {}, {mismatch}},
        {"a folder while the root is empty", "", {{"Data"}}, {}, {mismatch}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own window, but they share the fixture's store. That works because no
        // folder names are stored there and nothing in the loop saves any, so each list starts
        // empty.
        RecordingView caseView;
        test::ScriptedDialogs caseDialogs;
        TfrmMain window(caseView, caseDialogs);
        window.FormCreate();
        window.editRootDirectoryChange(c.root.empty() ? "" : tree.path(c.root));
        for (const auto& drop : c.drops) {
            std::vector<std::string> paths;
            for (const auto& item : drop) {
                paths.push_back(tree.path(item));
            }
            window.WMDropFiles(paths);
        }
        EXPECT_EQ(caseView.items, c.names);
        EXPECT_EQ(caseDialogs.notices, c.notices);
        // The label counts the names listed, not the items dropped, so a repeated folder still
        // gives 1.
        EXPECT_EQ(caseView.texts[Control::labelSourceDirectories],
                  "Source Folders (" + std::to_string(c.names.size()) + ")");
        EXPECT_EQ(caseView.enabled(Control::btnStart), !c.names.empty());
    }
}

TEST_F(MainForm, ATopLevelFolderDroppedWhileTheRootIsEmptyIsRefused) {
    // With no root, "/" (or "\") would otherwise pass as the parent of a top-level folder.
    const std::string topLevel = fs::path(tree.path("Data")).root_path().string();
    form.FormCreate();
    form.WMDropFiles({fs::temp_directory_path().string(), topLevel});
    EXPECT_TRUE(view.items.empty());
    // There is one notice for two items, because the drop ends at the first refusal.
    EXPECT_EQ(dialogs.notices,
              std::vector<std::string>{"Dropped folder(s) do not match Root Directory"});
}

TEST_F(MainForm, NamesThatDifferOnlyInCaseAreOneFolderOnWindowsAndTwoOnLinux) {
    // On a file system that ignores case this finds Photos and creates nothing; on one that does
    // not, it makes a second folder.
    fs::create_directories(tree.path("Data/PHOTOS"));
    Start();
    UseDataRoot();
    form.WMDropFiles({tree.path("Data/Photos"), tree.path("Data/PHOTOS")});
    // This third spelling is given only as a picker answer and is not created on disk. On Linux it
    // is listed all the same.
    dialogs.folders.push_back(tree.path("Data/photos"));
    form.btnAddSourceDirectoryClick();

    if (kNamesIgnoreCase) {
        EXPECT_EQ(view.items, std::vector<std::string>{"Photos"});
        // Three attempts give one notice: a repeated name is passed over silently when dropped but
        // reported when picked.
        EXPECT_EQ(dialogs.notices, std::vector<std::string>{"Item already exists"});
    } else {
        // Names equal but for case keep the order they came in.
        EXPECT_EQ(view.items, (std::vector<std::string>{"Photos", "PHOTOS", "photos"}));
        EXPECT_TRUE(dialogs.notices.empty());
    }
}

TEST_F(MainForm, AFolderWhoseNameCannotStandInALineOfTheListFileIsRefused) {
    Start();
    UseDataRoot();
    // The folder is not created, which lets the test run on Windows too, where a file name cannot
    // hold a line break. The flag picks the separator here.
    const std::string picked = tree.path("Data") + (kNamesIgnoreCase ? "\\" : "/") + "two\nlines";
    dialogs.folders.push_back(picked);
    form.btnAddSourceDirectoryClick();

    EXPECT_TRUE(view.items.empty());
    ASSERT_EQ(dialogs.notices.size(), 1u);
    // The notice shows the line break as "?", so the name stays on one line of the message.
    EXPECT_EQ(dialogs.notices[0], "The folder \"" + tree.path("Data") +
                                      (kNamesIgnoreCase ? "\\" : "/") +
                                      "two?lines\" cannot be added: its name holds a line break "
                                      "or another character that cannot stand in a line of the "
                                      "copier's list file.");
}

#ifndef _WIN32
// Kept from Windows, where such a folder cannot be created. Music comes before the bad name and
// stays, while Video comes after it and is not reached.
TEST_F(MainForm, ADroppedFolderWhoseNameHoldsALineBreakStopsTheDrop) {
    fs::create_directories(tree.path("Data/two\nlines"));
    Start();
    UseDataRoot();
    form.WMDropFiles(
        {tree.path("Data/Music"), tree.path("Data/two\nlines"), tree.path("Data/Video")});
    EXPECT_EQ(view.items, std::vector<std::string>{"Music"});
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_NE(dialogs.notices[0].find("two?lines"), std::string::npos);
}
#endif

#ifdef _WIN32
TEST_F(MainForm, WindowsPathsMayUseEitherSeparator) {
    Start();
    std::string root = tree.path("Data");
    std::replace(root.begin(), root.end(), '\\', '/');
    // The root now has forward slashes and one at its end, while the dropped path has backslashes.
    // Both must still be taken as the same parent folder.
    form.editRootDirectoryChange(root + "/");
    form.WMDropFiles({tree.path("Data/Photos")});
    std::string picked = tree.path("Data/Music");
    std::replace(picked.begin(), picked.end(), '\\', '/');
    dialogs.folders.push_back(picked);
    form.btnAddSourceDirectoryClick();
    EXPECT_EQ(view.items, (std::vector<std::string>{"Music", "Photos"}));
    EXPECT_TRUE(dialogs.notices.empty());
}
#endif

TEST_F(MainForm, AddTakesOnlyAFolderDirectlyUnderTheRoot) {
    struct Case {
        const char* name;
        std::optional<std::string> picked; // relative to the tree; nothing: cancelled
        std::vector<std::string> names;
        std::vector<std::string> notices;
    };
    const std::string mismatch = "Selected folder does not match Root Directory";
    // "Data/." and "Data/.." look like children of the root if only the text before the last
    // separator is compared. They name the root itself and the folder above it, so they must be
    // refused.
    const std::vector<Case> cases = {
        {"a folder of the root", "Data/Music", {"Music", "Photos"}, {}},
        {"a name listed already", "Data/Photos", {"Photos"}, {"Item already exists"}},
        {"a folder outside the root", "Other/Music", {"Photos"}, {mismatch}},
        {"the root itself", "Data", {"Photos"}, {mismatch}},
        {"the root as \".\"", "Data/.", {"Photos"}, {mismatch}},
        {"the folder above the root as \"..\"", "Data/..", {"Photos"}, {mismatch}},
        {"cancelled", std::nullopt, {"Photos"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingView caseView;
        test::ScriptedDialogs caseDialogs;
        TfrmMain window(caseView, caseDialogs);
        window.FormCreate();
        window.editRootDirectoryChange(tree.path("Data"));
        // The first click adds Photos in each case, so the pick under test meets a list that is
        // not empty. This is why Photos appears in all the expected lists.
        caseDialogs.folders.push_back(tree.path("Data/Photos"));
        caseDialogs.folders.push_back(c.picked ? std::optional(tree.path(*c.picked))
                                               : std::nullopt);
        window.btnAddSourceDirectoryClick();
        window.btnAddSourceDirectoryClick();
        EXPECT_EQ(caseView.items, c.names);
        EXPECT_EQ(caseDialogs.notices, c.notices);
        EXPECT_EQ(caseDialogs.asked.front(), "folder picker at " + tree.path("Data"));
    }
}

TEST_F(MainForm, RemoveSelectsTheItemThatTookThePlace) {
    struct Case {
        int selected;
        std::vector<std::string> remaining;
        int selectedAfter;
    };
    // Removing row 1 moves C up into row 1, which is then selected. Removing the last row, 3,
    // leaves nothing at that place, so the selection falls back to 2. Without a selection the
    // click changes nothing.
    const std::vector<Case> cases = {
        {1, {"A", "C", "D"}, 1},
        {3, {"A", "B", "C"}, 2},
        {0, {"B", "C", "D"}, 0},
        {-1, {"A", "B", "C", "D"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        test::TestStore fresh;
        fresh.createSettingsKey();
        // Stored backwards, so the rows used in the cases are those of the sorted list: row 1 is
        // B.
        WriteSettingString(kUser, SettingsKey, "SourceDirectories", "D;C;B;A");
        RecordingView caseView;
        test::ScriptedDialogs caseDialogs;
        TfrmMain window(caseView, caseDialogs);
        window.FormCreate();
        window.ActionSourceItemSelectionChangeExecute(c.selected);
        window.btnRemoveSourceDirectoryClick();
        EXPECT_EQ(caseView.items, c.remaining);
        // The view and the form are checked separately, because the view's row is set by
        // SelectItem alone; telling the form about a selection does not touch it.
        EXPECT_EQ(caseView.selected, c.selectedAfter);
        EXPECT_EQ(window.ItemIndex(), c.selectedAfter);
        EXPECT_EQ(caseView.enabled(Control::btnRemoveSourceDirectory), c.selected >= 0);
        EXPECT_EQ(caseView.texts[Control::labelSourceDirectories],
                  "Source Folders (" + std::to_string(c.remaining.size()) + ")");
    }
}

TEST_F(MainForm, RemovingTheOnlyItemLeavesRemoveEnabled) {
    WriteSettingString(kUser, SettingsKey, "RootDirectory", tree.path("Data"));
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Music");
    Start();
    form.ActionSourceItemSelectionChangeExecute(0);
    form.btnRemoveSourceDirectoryClick();
    EXPECT_TRUE(view.items.empty());
    EXPECT_EQ(view.enabled(Control::btnRemoveSourceDirectory), true);
    EXPECT_EQ(view.enabled(Control::btnStart), false);
    // Since the button is still enabled, a click can arrive with an empty list. It must leave the
    // count at 0 and not reach for a row that is gone.
    form.btnRemoveSourceDirectoryClick();
    EXPECT_EQ(view.texts[Control::labelSourceDirectories], "Source Folders (0)");
}

TEST_F(MainForm, ClearEmptiesTheListAndLeavesRemoveAsItWas) {
    Start();
    UseDataRoot();
    AddThroughDialog({"Music", "Video"});
    // Selecting a row enables Remove, which gives the last check a state that Clear could have
    // changed.
    form.ActionSourceItemSelectionChangeExecute(0);
    form.btnClearSourceDirectoriesClick();
    EXPECT_TRUE(view.items.empty());
    EXPECT_EQ(view.texts[Control::labelSourceDirectories], "Source Folders (0)");
    EXPECT_EQ(view.enabled(Control::btnStart), false);
    EXPECT_EQ(view.enabled(Control::btnRemoveSourceDirectory), true);
}

TEST_F(MainForm, ColumnsFollowTheListWidth) {
    // There is one column for each full 250 of width: 749 still gives 2, and 750 gives 3. Below
    // 250 the count is 0.
    for (const auto& [width, columns] :
         std::vector<std::pair<int, int>>{{249, 0}, {516, 2}, {749, 2}, {750, 3}, {1000, 4}}) {
        form.FormResize(width);
        EXPECT_EQ(view.columns, columns) << width;
    }
}

TEST_F(MainForm, TheRootButtonOpensAtTheRootWhenItNamesAFolder) {
    Start();
    // Nothing held yet and no root: the picker opens where the system chooses.
    dialogs.folders.push_back(std::nullopt);
    // The empty answer stands for a cancelled picker, so no folder is remembered from this
    // opening.
    form.editRootDirectoryButtonClick();
    UseDataRoot();
    dialogs.folders.push_back(tree.path("Other"));
    form.editRootDirectoryButtonClick();
    EXPECT_EQ(view.texts[Control::editRootDirectory], tree.path("Other"));
    EXPECT_EQ(form.RootDirectory(), tree.path("Other"));
    // A root that names no folder: where the picker was last.
    form.editRootDirectoryChange(tree.path("nowhere"));
    // No answer is queued for this opening, because only the place where the picker starts is of
    // interest.
    form.editRootDirectoryButtonClick();
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"folder picker at ",
                                                       "folder picker at " + tree.path("Data"),
                                                       "folder picker at " + tree.path("Other")}));
}

TEST_F(MainForm, StartSavesFirstAndRunsTheJobOnlyWhenConfirmed) {
    Start();
    UseDataRoot();
    AddThroughDialog({"Video", "Music"});
    std::string storedWhileOpen;
    // Runs while the copy options are open and reads the store at that moment, which proves that
    // the save came before the dialog and not after it.
    dialogs.whileStart = [&] { storedWhileOpen = Stored("SourceDirectories"); };
    dialogs.asked.clear();

    form.btnStartClick();
    EXPECT_EQ(dialogs.asked, std::vector<std::string>{"copy options"});
    // The names are saved in sorted order, although Video was added first.
    EXPECT_EQ(storedWhileOpen, "Music;Video");
    EXPECT_EQ(Stored("RootDirectory"), tree.path("Data"));

    dialogs.startConfirmed = true;
    form.btnStartClick();
    // The record of dialogs was not cleared between the clicks: the first entry is from the
    // unconfirmed click, the other two from the confirmed one.
    EXPECT_EQ(dialogs.asked,
              (std::vector<std::string>{"copy options", "copy options", "job window"}));
}

TEST_F(MainForm, RestoreTakesTheSelectedFolderOrAllAndNeedsVelcrestCopy) {
    Start();
    UseDataRoot();
    AddThroughDialog({"Video", "Music"});
    dialogs.asked.clear();

    // The configured copier is not velcrest-copy, and none lies beside the program.
    form.btnRestoreClick();
    EXPECT_EQ(dialogs.asked,
              std::vector<std::string>{"notice: " + RestoreCopierMissingText() + "."});

    const fs::path velcrestCopy = fs::path(tree.path("Tools")) / "velcrest-copy";
    fs::create_directories(velcrestCopy.parent_path());
    // An empty file is enough, since the test needs the copier to be found and does not run it.
    test::WriteFileBytes(velcrestCopy, "");
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", velcrestCopy.string());
    RestoreRequest confirmed;
    confirmed.names = {"Video"};
    confirmed.fromVersion = "2026-08-01 203015";
    const struct {
        int selected;
        std::optional<RestoreRequest> answer;
        std::vector<std::string> asked;
    } cases[] = {
        {1, std::nullopt, {"restore dialog for Video"}},
        {1, confirmed, {"restore dialog for Video", "restore window"}},
        {-1, std::nullopt, {"restore dialog for Music Video"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        form.ActionSourceItemSelectionChangeExecute(c.selected);
        dialogs.restoreAnswer = c.answer;
        dialogs.asked.clear();
        dialogs.restores.clear();
        form.btnRestoreClick();
        EXPECT_EQ(dialogs.asked, c.asked);
        if (c.answer) {
            // These two are assertions and not expectations because the lines after them use the
            // element and its value, which must exist.
            ASSERT_EQ(dialogs.restores.size(), 1u);
            ASSERT_TRUE(dialogs.restores[0].has_value());
            EXPECT_EQ(dialogs.restores[0]->fromVersion, c.answer->fromVersion);
        }
    }
}

TEST_F(MainForm, TheLinksOpenTheMakersPagesAndSaySoWhenNothingCan) {
    Start();
    form.btnHelpClick();
    form.RzStatusPaneCopyrightClick();
    EXPECT_EQ(dialogs.asked,
              (std::vector<std::string>{"open " + std::string(TfrmMain::kDocumentationPage),
                                        "open " + std::string(TfrmMain::kMakerSite)}));
    EXPECT_TRUE(dialogs.notices.empty());

    // From here on the scripted dialogs report that nothing could open the address, which must
    // lead to a notice naming it.
    dialogs.urlsOpen = false;
    form.btnHelpClick();
    EXPECT_EQ(dialogs.notices,
              std::vector<std::string>{"No program could be found to open " +
                                       std::string(TfrmMain::kDocumentationPage) +
                                       ". Please open the address in your web browser."});
}

TEST_F(MainForm, BothWaysOfClosingSaveTheConfigurationAndThePlacement) {
    Start();
    UseDataRoot();
    AddThroughDialog({"Music"});
    form.btnCloseClick();
    EXPECT_TRUE(view.quit);
    EXPECT_EQ(Stored("SourceDirectories"), "Music");
    // The placement has a subkey of its own below the settings key, named after the form.
    const std::string record = std::string(SettingsKey) + "\\frmMainFormState";
    // The 724 is the right edge of the recording view's rectangle. The edge is stored as a number
    // but the "Saved" mark as text, so a change of either type would show here.
    EXPECT_EQ(SettingsRegistry().readValue(kUser, record, "Right"), RegistryDword(724));
    EXPECT_EQ(SettingsRegistry().readValue(kUser, record, "Saved"), RegistryString("1"));

    // The view only records the request to quit, so the form can still be used. Emptying the list
    // makes the second save differ from the first; the value must then be present and empty, not
    // "<absent>".
    form.btnClearSourceDirectoriesClick();
    form.FormClose();
    EXPECT_EQ(Stored("SourceDirectories"), "");
}

TEST_F(MainForm, TheCloseButtonEndsTheProgramEvenWhenTheConfigurationCannotBeSaved) {
    Start();
    UseDataRoot();
    // Put in place only after the set-up, which needs to write settings itself. From here on,
    // writes to the settings key fail.
    UseSettingsRegistry(std::make_unique<test::RefusingWrites>(
        OpenPlatformKeyStore(), test::RefusingWrites::Key(SettingsKey)));
    form.btnCloseClick();
    // A single error is reported, for the first value to be saved; the failure must not keep the
    // window from asking to quit.
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"Failed to set data for 'RootDirectory'"});
    EXPECT_TRUE(view.quit);
}

TEST_F(MainForm, TheStatusBarShowsTheLastRunAndOpensTheHistory) {
    // Declared before the window, which is given a pointer to it, so it outlives the window. The
    // fixture's own form is built without a history.
    History history((fs::path(tree.path("Data")).parent_path() / "history.jsonl").string());
    RecordingView statusView;
    test::ScriptedDialogs statusDialogs;
    TfrmMain window(statusView, statusDialogs, &history);
    window.FormCreate();
    EXPECT_EQ(statusView.texts[Control::RzStatusPaneLastRun], "No backup yet");

    RunRecord run;
    run.id = "one";
    // The expected texts are formed from this same record by LocalStartText, so they hold whatever
    // the clock and the time zone are.
    run.started = History::Now();
    run.targetLetter = "E";
    run.targetLabel = "STICK";
    history.RecordStart(run);
    // Coming back to the window shows it, whatever became of the run meanwhile.
    window.FormActivate();
    // A run with a start but no recorded end has no known result.
    EXPECT_EQ(statusView.texts[Control::RzStatusPaneLastRun],
              "Last backup: " + LocalStartText(run) + ", E: STICK, Not known");
    history.RecordEnd("one", {ProgramExit::Kind::Exited, 0});
    window.FormActivate();
    EXPECT_EQ(statusView.texts[Control::RzStatusPaneLastRun],
              "Last backup: " + LocalStartText(run) + ", E: STICK, Done");
    // The copier's counts are for the history window: the pane has room for the result alone.
    history.RecordCopierEnd("one", {ProgramExit::Kind::Exited, 0}, {120, 3, 0});
    window.FormActivate();
    EXPECT_EQ(statusView.texts[Control::RzStatusPaneLastRun],
              "Last backup: " + LocalStartText(run) + ", E: STICK, Done");

    // Folders that were missing are a warning, not "Done".
    RunRecord missing = run;
    // The copied records keep the same start time, so a later entry has to count as the last run
    // by its place in the history. The expected text can go on using the first record's time.
    missing.id = "missing";
    missing.folders = 1;
    missing.skipped = 20;
    history.RecordStart(missing);
    // The exit code is 0 here as well, so the warning must come from the skipped folders and not
    // from the copier's result.
    history.RecordEnd("missing", {ProgramExit::Kind::Exited, 0});
    window.FormActivate();
    EXPECT_EQ(statusView.texts[Control::RzStatusPaneLastRun],
              "Last backup: " + LocalStartText(run) + ", E: STICK, Warning");
    // A run that stopped before the copier (the stick not plugged in) is the last run, failed,
    // also when a line cut short follows it.
    RunRecord stopped = run;
    stopped.id = "stopped";
    stopped.errors = {"Target drive does not exist"};
    // Records the failed run in a single call, with no separate end to follow.
    history.RecordFailedRun(stopped);
    // Adds the beginning of a JSON line without its end or a line break, as an interrupted write
    // would leave it. The reader has to pass over it and still find the failed run.
    test::WriteFileBytes(history.path(), test::ReadFileBytes(history.path()) + "{\"run\":\"x");
    window.FormActivate();
    EXPECT_EQ(statusView.texts[Control::RzStatusPaneLastRun],
              "Last backup: " + LocalStartText(run) + ", E: STICK, Failed");
    // A restore is no backup: the pane says which it was.
    RunRecord restore = run;
    restore.id = "restore";
    restore.operation = "Restore";
    // This record is written after the broken line, which has no line break, and must be readable
    // all the same.
    history.RecordStart(restore);
    history.RecordEnd("restore", {ProgramExit::Kind::Exited, 0});
    window.FormActivate();
    EXPECT_EQ(statusView.texts[Control::RzStatusPaneLastRun],
              "Last restore: " + LocalStartText(run) + ", E: STICK, Done");

    window.RzStatusPaneLastRunClick();
    EXPECT_EQ(statusDialogs.asked.back(), "history");
}

} // namespace
} // namespace velcrest
