// The main window's Win32 view: each control reaches its handler, each setter its control,
// and both ways of shutting down end the message loop.
#include "job/history.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/restoreForm.h"
#include "ui/win32/dialog.h"
#include "ui/win32/mainForm.h"
#include "ui/win32/resource.h"
#include "windriver.h"
#include "wintest.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
using test::ItemText;
using test::Text;
// Opens the main window on a temporary folder tree and test settings, drives it with the messages
// that typing, clicks, keys and drops produce, and reads its controls back. RecordingDialogs
// stands between the window and the dialogs it asks for, so a test can see what was requested and
// supply the answer. Settings are stored before Open, because the window takes its folders and
// placement from them. Steps for a modal window are queued before the action that opens it, as
// that action returns only once the window has closed.
constexpr auto kUser = RegistryRoot::CurrentUser;
// The subkey that holds the window's placement. Tests write it before opening the window and read
// it after closing.
const std::string kFormState = std::string(SettingsKey) + "\\frmMainFormState";

// The fallback is a text that no test expects, so a missing value is told apart from one stored as
// empty.
std::string Stored(const std::string& name, const std::string& key = SettingsKey) {
    return ReadSettingString(kUser, key, name, "<absent>");
}

std::string PaneText(HWND statusBar, int pane) {
    // SB_GETTEXTW is given no buffer length, so a pane's text has to fit into 255 characters and
    // the terminating null.
    wchar_t text[256] = {};
    SendMessageW(statusBar, SB_GETTEXTW, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(text));
    return win32::Narrow(text);
}

// The program's dialogs, recording the restores asked for and the jobs started. A restore
// the test gives stands for the user's answer in the restore dialog; without one the real
// dialog opens.
class RecordingDialogs : public test::TestDialogs {
public:
    using TestDialogs::TestDialogs;

    // The names are recorded before the answer is chosen, so a restore that the user cancels in
    // the real dialog is still seen as asked for.
    std::optional<RestoreRequest> RunRestore(const std::vector<std::string>& names) override {
        restoresAsked.push_back(names);
        return restoreAnswer.has_value() ? restoreAnswer : Win32Dialogs::RunRestore(names);
    }

    // Nothing is passed on to the base class, so a confirmed job opens no job window and starts no
    // copier.
    void RunProcessing(const std::optional<RestoreRequest>& restore) override {
        jobs.push_back(restore);
    }

    std::optional<RestoreRequest> restoreAnswer;
    std::vector<std::vector<std::string>> restoresAsked;
    std::vector<std::optional<RestoreRequest>> jobs;
};

class MainWindow : public testing::Test {
protected:
    MainWindow() {
        // There are two folders named Music, one under Data and one outside it, so a drop can be
        // refused for its place and not for its name.
        for (const char* folder : {"Data/Photos", "Data/Music", "Data/Video", "Other/Music"}) {
            fs::create_directories(dir.path() / folder);
        }
        test::WriteFileBytes(dir.path() / "Data" / "notes.txt", "notes");
        store.createSettingsKey();
        // A copier that exists, so that the first activation opens no dialog.
        WriteSettingString(kUser, SettingsKey, "ExecutablePath", Path("Data/notes.txt"));
        win32::SetErrorReport([this](const std::string& text) { reports.push_back(text); });
    }

    ~MainWindow() override { test::QuitPosted(); }

    // The separators become backslashes, so the result compares equal to the paths the window
    // shows: "Data/Photos" ends in "Data\Photos".
    std::string Path(const std::string& relative) const {
        return (dir.path() / fs::path(relative).make_preferred()).string();
    }

    // Only velcrest-copy restores.
    static void UseVelcrestCopy() {
        WriteSettingString(kUser, SettingsKey, "ExecutablePath",
                           test::BuiltProgram(VELCREST_COPY_PROGRAM));
    }

    // The names are joined by semicolons and stand for folders under Data. An empty string stores
    // the root with no folders. It has to be called before Open to have an effect on the window.
    void StoreList(const std::string& names) {
        WriteSettingString(kUser, SettingsKey, "RootDirectory", Path("Data"));
        WriteSettingString(kUser, SettingsKey, "SourceDirectories", names);
    }

    void Open() {
        // The dialogs learn of the window before it is shown, because showing it activates it, and
        // the first activation may already need a dialog.
        dialogs.SetMainWindow(form.Create());
        form.Show(SW_SHOWNORMAL);
        test::Pump();
    }

    HWND Item(int id) const { return GetDlgItem(form.Handle(), id); }
    RECT PaneRect(int pane) const {
        RECT rect{};
        SendMessageW(Item(IDC_STATUS_BAR), SB_GETRECT, static_cast<WPARAM>(pane),
                     reinterpret_cast<LPARAM>(&rect));
        return rect;
    }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != 0; }
    // A toolbar's buttons are not windows and have no handles, so their state is asked of the
    // toolbar by command id.
    bool ToolbarEnabled(int id) const {
        return SendMessageW(Item(IDC_TOOLBAR), TB_ISBUTTONENABLED, static_cast<WPARAM>(id), 0) != 0;
    }
    void ClickToolbarButton(int id) {
        RECT button{};
        SendMessageW(Item(IDC_TOOLBAR), TB_GETRECT, static_cast<WPARAM>(id),
                     reinterpret_cast<LPARAM>(&button));
        test::Click(Item(IDC_TOOLBAR), button);
    }
    std::string ToolbarText(int id) const {
        wchar_t text[64] = {};
        SendMessageW(Item(IDC_TOOLBAR), TB_GETBUTTONTEXTW, static_cast<WPARAM>(id),
                     reinterpret_cast<LPARAM>(text));
        return win32::Narrow(text);
    }
    // The index counts separators too, so two buttons with one spacer between them are two apart.
    int ToolbarIndex(int id) const {
        return static_cast<int>(
            SendMessageW(Item(IDC_TOOLBAR), TB_COMMANDTOINDEX, static_cast<WPARAM>(id), 0));
    }
    int Rows() const {
        return static_cast<int>(SendMessageW(Item(IDL_SOURCE_DIRECTORIES), LVM_GETITEMCOUNT, 0, 0));
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int row = 0; row < Rows(); ++row) {
            names.push_back(test::ListText(Item(IDL_SOURCE_DIRECTORIES), row));
        }
        return names;
    }
    // A saved placement record with these numbers.
    static void StorePlacement(std::initializer_list<std::pair<const char*, std::int32_t>> record) {
        SettingsRegistry().createKey(kUser, kFormState);
        for (const auto& [name, value] : record) {
            WriteSettingInteger(kUser, kFormState, name, value);
        }
        // The window writes the same mark when it saves its placement, as the closing tests check.
        WriteSettingString(kUser, kFormState, "Saved", "1");
    }
    // The window's normal rectangle: left, top, right, bottom.
    std::vector<LONG> NormalEdges() const {
        // The length field must be filled in before the call. The normal rectangle is the one the
        // window returns to, so it does not change while the window is maximised.
        WINDOWPLACEMENT placement{sizeof placement, 0, 0, {}, {}, {}};
        GetWindowPlacement(form.Handle(), &placement);
        const RECT& normal = placement.rcNormalPosition;
        return {normal.left, normal.top, normal.right, normal.bottom};
    }
    void Focus(int id) {
        // TRUE says that the first parameter is a handle. Unlike a bare SetFocus, this message
        // also keeps the default button in step with the focus, on which the Enter key depends.
        SendMessageW(form.Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
    }
    // The form's PreTranslate is handed along, so that a key can act on the form as a whole, as
    // Tab and the access keys do, and not just on the control with the focus.
    void PressKey(UINT key, bool alt = false) {
        test::PressKey(
            form.Handle(), [this](MSG& msg) { return form.PreTranslate(msg); }, key, alt);
    }

    // Path is called while the fixture is still being built, so dir must stay above history. The
    // dialogs take the history and the form takes both, and the form is destroyed before what it
    // refers to.
    test::TempDir dir;
    History history{Path("history.jsonl")};
    test::TestStore store;
    RecordingDialogs dialogs{&history};
    Win32MainForm form{dialogs, &history};
    std::vector<std::string> reports;
};

TEST_F(MainWindow, ShowsTheStoredConfigurationSortedWithTheVersion) {
    StoreList("Video;photos;Music");
    Open();

    EXPECT_EQ(Text(form.Handle()), "Marlowind");
    EXPECT_EQ(ItemText(form.Handle(), IDE_ROOT_DIRECTORY), Path("Data"));
    // The sort ignores case. A plain comparison of characters would put "photos" after "Video",
    // since small letters come after capitals.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Music", "photos", "Video"}));
    EXPECT_EQ(ItemText(form.Handle(), IDT_SOURCE_DIRECTORIES), "Source Folders (3)");
    EXPECT_EQ(PaneText(Item(IDC_STATUS_BAR), Win32MainForm::kCopyrightPane), TfrmMain::kCopyright);
    EXPECT_EQ(PaneText(Item(IDC_STATUS_BAR), Win32MainForm::kLastRunPane), "No backup yet");
    EXPECT_EQ(PaneText(Item(IDC_STATUS_BAR), Win32MainForm::kVersionPane), "V 1.0.0.8");
    EXPECT_TRUE(ToolbarEnabled(IDB_START));
    EXPECT_TRUE(ToolbarEnabled(IDB_RESTORE));
    EXPECT_EQ(ToolbarText(IDB_RESTORE), "&Restore");
    // After Start and the spacer beside it.
    EXPECT_EQ(ToolbarIndex(IDB_RESTORE), ToolbarIndex(IDB_START) + 2);
    EXPECT_EQ(ToolbarIndex(IDB_SETTINGS), ToolbarIndex(IDB_RESTORE) + 2);
    EXPECT_TRUE(Enabled(IDB_ADD_SOURCE_DIRECTORY));
    EXPECT_FALSE(Enabled(IDB_REMOVE_SOURCE_DIRECTORY));
    // The designed client size, unless the frame around it would be below the minimum
    // outer size (Windows 10's frame makes the two meet exactly; Wine's is thinner).
    const UINT dpi = GetDpiForWindow(form.Handle());
    // The sizes are given for 96 dpi and scaled: at 144 dpi the client area is 936 by 662, the
    // half being rounded up, and the minimum is 960 by 720. At 96 dpi a frame that adds 16 and 39
    // pixels gives 640 by 480, the point where both limits meet.
    RECT designed{0, 0, MulDiv(624, static_cast<int>(dpi), 96),
                  MulDiv(441, static_cast<int>(dpi), 96)};
    // The call turns the client rectangle into an outer one, and left and top become negative. The
    // checks therefore use differences and not the right and bottom edges.
    AdjustWindowRectExForDpi(
        &designed, static_cast<DWORD>(GetWindowLongPtrW(form.Handle(), GWL_STYLE)), FALSE,
        static_cast<DWORD>(GetWindowLongPtrW(form.Handle(), GWL_EXSTYLE)), dpi);
    RECT frame{};
    GetWindowRect(form.Handle(), &frame);
    EXPECT_EQ(frame.right - frame.left, std::max<LONG>(designed.right - designed.left,
                                                       MulDiv(640, static_cast<int>(dpi), 96)));
    EXPECT_EQ(frame.bottom - frame.top, std::max<LONG>(designed.bottom - designed.top,
                                                       MulDiv(480, static_cast<int>(dpi), 96)));
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(MainWindow, TypingTheRootEnablesAddAndSettingItReportsNothing) {
    Open();
    EXPECT_FALSE(Enabled(IDB_ADD_SOURCE_DIRECTORY));
    EXPECT_FALSE(ToolbarEnabled(IDB_START));

    // Setting an edit control's text notifies its parent just as typing does, so this stands for
    // the user's input.
    SetDlgItemTextW(form.Handle(), IDE_ROOT_DIRECTORY, win32::Widen(Path("Data")).c_str());
    EXPECT_EQ(form.form().RootDirectory(), Path("Data"));
    EXPECT_TRUE(Enabled(IDB_ADD_SOURCE_DIRECTORY));
    EXPECT_FALSE(ToolbarEnabled(IDB_START)) << "no folders listed yet";
    EXPECT_FALSE(ToolbarEnabled(IDB_RESTORE)) << "no folders listed yet";

    // A text set through the form is shown but not taken as input: the box reads "elsewhere" while
    // the form keeps the root typed before. Without this the form would answer its own changes as
    // if the user had made them.
    form.SetText(TfrmMain::Control::editRootDirectory, "elsewhere");
    EXPECT_EQ(ItemText(form.Handle(), IDE_ROOT_DIRECTORY), "elsewhere");
    EXPECT_EQ(form.form().RootDirectory(), Path("Data"));
}

TEST_F(MainWindow, AddRemoveDeleteDoubleClickAndClearReachTheirHandlers) {
    StoreList("Music;Photos");
    Open();
    const HWND list = Item(IDL_SOURCE_DIRECTORIES);

    // The picker gives a full path, and the list shows just the part below the root.
    dialogs.folders = {Path("Data/Video")};
    test::PressButton(form.Handle(), IDB_ADD_SOURCE_DIRECTORY);
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"folder picker at " + Path("Data")}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Music", "Photos", "Video"}));
    EXPECT_EQ(ItemText(form.Handle(), IDT_SOURCE_DIRECTORIES), "Source Folders (3)");

    test::SelectRow(list, 0);
    EXPECT_TRUE(Enabled(IDB_REMOVE_SOURCE_DIRECTORY));
    test::PressButton(form.Handle(), IDB_REMOVE_SOURCE_DIRECTORY);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Photos", "Video"}));
    EXPECT_EQ(win32::OwnerDataList(list).Selected(), 0) << "the next folder takes the place";

    // Delete needs both the focus in the list and a selected row. The selection is the one the
    // removal above left on row 0, which is now "Photos".
    Focus(IDL_SOURCE_DIRECTORIES);
    PressKey(VK_DELETE);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Video"}));

    // The list's own report of a double click on a row: Wine's list view does not turn a
    // synthesised double click into one.
    NMITEMACTIVATE doubleClick{};
    // NM_DBLCLK is a negative number and the code field is unsigned, hence the cast, which is also
    // required inside the braces.
    doubleClick.hdr = {list, IDL_SOURCE_DIRECTORIES, static_cast<UINT>(NM_DBLCLK)};
    doubleClick.iItem = 0;
    SendMessageW(form.Handle(), WM_NOTIFY, IDL_SOURCE_DIRECTORIES,
                 reinterpret_cast<LPARAM>(&doubleClick));
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(ItemText(form.Handle(), IDT_SOURCE_DIRECTORIES), "Source Folders (0)");

    // The double click has emptied the list, so a folder is added again. Otherwise both toolbar
    // buttons would be disabled already and Clear would show no effect on them.
    dialogs.folders = {Path("Data/Music")};
    test::PressButton(form.Handle(), IDB_ADD_SOURCE_DIRECTORY);
    EXPECT_TRUE(ToolbarEnabled(IDB_START));
    EXPECT_TRUE(ToolbarEnabled(IDB_RESTORE));
    test::PressButton(form.Handle(), IDB_CLEAR_SOURCE_DIRECTORIES);
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(ToolbarEnabled(IDB_START));
    EXPECT_FALSE(ToolbarEnabled(IDB_RESTORE));
}

TEST_F(MainWindow, DroppedFoldersUnderTheRootAreAddedWithEitherSeparator) {
    StoreList("");
    Open();
    test::ModalAnswers answers;
    // This step waits for the second drop. The first drop must open no box, so nothing has been
    // seen when it returns.
    answers.Then([](HWND box) {
        EXPECT_EQ(Text(box), "Information");
        EXPECT_EQ(test::MessageText(box), "Dropped folder(s) do not match Root Directory");
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });

    std::string photos = Path("Data/Photos");
    std::replace(photos.begin(), photos.end(), '\\', '/');
    // The three paths mix a folder with forward slashes, a plain file and a folder with
    // backslashes. All lie under the root, so the file is refused for being a file.
    test::DropOn(form.Handle(), {photos, Path("Data/notes.txt"), Path("Data/Video")});
    EXPECT_EQ(Names(), (std::vector<std::string>{"Photos", "Video"}));
    EXPECT_EQ(answers.Seen().size(), 0u) << "a file is passed over silently";

    // A folder outside the root brings the message, and the two rows added before stay as they
    // are.
    test::DropOn(form.Handle(), {Path("Other/Music")});
    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Information"}));
    EXPECT_EQ(Rows(), 2);
    EXPECT_TRUE(answers.Unexpected().empty());
}

TEST_F(MainWindow, TheRootButtonAndF4OpenTheFolderPickerAndEscLeavesTheFocusInTheBox) {
    Open();
    // The first answer goes to the button and the second to F4. The empty one stands for a
    // cancelled picker.
    dialogs.folders = {Path("Data"), std::nullopt};
    test::PressButton(form.Handle(), IDB_ROOT_DIRECTORY);
    EXPECT_EQ(ItemText(form.Handle(), IDE_ROOT_DIRECTORY), Path("Data"));
    EXPECT_TRUE(Enabled(IDB_ADD_SOURCE_DIRECTORY));

    Focus(IDE_ROOT_DIRECTORY);
    test::ModalAnswers answers;
    answers.Then([](HWND picker) { test::PressKey(picker, VK_ESCAPE); });
    // A message box stands in for the picker's window. It disables the form and takes the focus as
    // a modal window does, and its Cancel button lets Esc close it, so the return of the focus to
    // the box can be checked.
    dialogs.whilePicking = [this] {
        MessageBoxW(form.Handle(), L"Choose a folder", L"Browse For Folder", MB_OKCANCEL);
    };
    PressKey(VK_F4);
    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Browse For Folder"}));
    EXPECT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(ItemText(form.Handle(), IDE_ROOT_DIRECTORY), Path("Data")) << "cancelled";
    EXPECT_EQ(GetFocus(), Item(IDE_ROOT_DIRECTORY));
}

TEST_F(MainWindow, ToolbarAccessKeysLinksAndTheCopyrightPaneReachTheirHandlers) {
    StoreList("Music");
    Open();
    test::ModalAnswers answers;
    // The command is posted, so it is handled by the dialog's own loop after this step has
    // returned.
    answers.Then([](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
    PressKey('T', true);
    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Settings"}));

    RECT button{};
    SendMessageW(Item(IDC_TOOLBAR), TB_GETRECT, IDB_HELP, reinterpret_cast<LPARAM>(&button));
    test::Click(Item(IDC_TOOLBAR), button);
    test::Click(Item(IDC_STATUS_BAR), PaneRect(Win32MainForm::kCopyrightPane));
    EXPECT_EQ(dialogs.asked,
              (std::vector<std::string>{"open " + std::string(TfrmMain::kDocumentationPage),
                                        "open " + std::string(TfrmMain::kMakerSite)}));

    // Start and Restore are disabled without folders; their access keys do nothing then.
    test::PressButton(form.Handle(), IDB_CLEAR_SOURCE_DIRECTORIES);
    // No step is left in the queue, so a dialog opened by either key would be listed as
    // unexpected.
    PressKey('S', true);
    PressKey('R', true);
    EXPECT_TRUE(answers.Unexpected().empty()) << answers.Unexpected().front();
    EXPECT_TRUE(dialogs.restoresAsked.empty());
}

// Alt+R with no folder selected restores every listed one; the button with one selected,
// that one. The restore dialog shows them, and Cancel there starts nothing.
TEST_F(MainWindow, RestoreOpensTheRestoreDialogForTheSelectedFolderOrEveryListedOne) {
    StoreList("Music;Photos");
    UseVelcrestCopy();
    Open();
    // A selection of -1 means that no row is selected. That case has to come first, since both use
    // the same window and the second leaves row 1 selected.
    const struct {
        int selected;
        bool accessKey;
        std::vector<std::string> names;
    } cases[] = {{-1, true, {"Music", "Photos"}}, {1, false, {"Photos"}}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.selected);
        if (each.selected >= 0) {
            test::SelectRow(Item(IDL_SOURCE_DIRECTORIES), each.selected);
        }
        // Each round gets a queue of its own, so Seen holds the windows of that round alone.
        test::ModalAnswers answers;
        std::string folders;
        answers.Then([&folders](HWND dialog) {
            folders = ItemText(dialog, IDT_RESTORE_FOLDERS);
            test::PressButton(dialog, IDCANCEL);
        });
        if (each.accessKey) {
            PressKey('R', true);
        } else {
            ClickToolbarButton(IDB_RESTORE);
        }
        EXPECT_EQ(answers.Seen(), (std::vector<std::string>{TfrmRestore::kCaption}));
        ASSERT_FALSE(dialogs.restoresAsked.empty());
        // The names handed to the dialog are compared exactly. Its label is then just searched for
        // each of them, so its wording may change without failing the test.
        EXPECT_EQ(dialogs.restoresAsked.back(), each.names);
        for (const std::string& name : each.names) {
            EXPECT_NE(folders.find(name), std::string::npos) << folders;
        }
    }
    // Both rounds ended in Cancel, so no restore may have been passed on as a job.
    EXPECT_TRUE(dialogs.jobs.empty());
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(MainWindow, AConfirmedRestoreOpensTheJobWindowWithIt) {
    StoreList("Music;Photos");
    UseVelcrestCopy();
    Open();
    RestoreRequest restore;
    restore.names = {"Music", "Photos"};
    restore.drive = {'R', DriveType::Removable, "R:\\", "STICK (R:)", {}, {}};
    restore.fromVersion = "2026-08-01 203015";
    restore.replaceNewer = true;
    // With an answer given, RunRestore returns it at once and no dialog opens, so no modal steps
    // are needed here.
    dialogs.restoreAnswer = restore;
    ClickToolbarButton(IDB_RESTORE);
    ASSERT_EQ(dialogs.jobs.size(), 1u);
    // The outer check finds that a job was started, this one that it carries a restore. It must
    // hold before the dereference below.
    ASSERT_TRUE(dialogs.jobs.front().has_value());
    const RestoreRequest& started = *dialogs.jobs.front();
    EXPECT_EQ(started.names, restore.names);
    EXPECT_EQ(started.drive.letter, 'R');
    EXPECT_EQ(started.fromVersion, restore.fromVersion);
    EXPECT_TRUE(started.replaceNewer);
}

TEST_F(MainWindow, TheLastRunPaneShowsTheNewestRunAndOpensTheHistory) {
    // The exit status of 3 makes the run a failure. The pane shows the bare word "Failed", while
    // the last column of the history window adds the status.
    const RunRecord run = test::ARun("one", "2026-12-14T09:34:00Z", "E", "STICK", "Copy", 3);
    history.RecordStart(run);
    history.RecordEnd(run.id, {ProgramExit::Kind::Exited, 3});
    StoreList("Music");
    Open();
    EXPECT_EQ(PaneText(Item(IDC_STATUS_BAR), Win32MainForm::kLastRunPane),
              "Last backup: " + LocalStartText(run) + ", E: STICK, Failed");

    // Between the copyright and the version, taking the width the two leave.
    const RECT copyright = PaneRect(Win32MainForm::kCopyrightPane);
    const RECT lastRun = PaneRect(Win32MainForm::kLastRunPane);
    const RECT version = PaneRect(Win32MainForm::kVersionPane);
    // The edges may differ by a few pixels for the borders and gaps between panes, so the checks
    // ask for the right order and not for exact contact.
    EXPECT_LT(copyright.right, lastRun.left + 4);
    EXPECT_LT(lastRun.right, version.left + 4);
    EXPECT_GT(lastRun.right - lastRun.left, 2 * (copyright.right - copyright.left));
    RECT frame{};
    GetWindowRect(form.Handle(), &frame);
    // Widening the frame by 120 must widen the middle pane by the full 120, which shows that the
    // other two keep their widths.
    SetWindowPos(form.Handle(), nullptr, 0, 0, frame.right - frame.left + 120,
                 frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
    const RECT wider = PaneRect(Win32MainForm::kLastRunPane);
    EXPECT_EQ(wider.right - wider.left, lastRun.right - lastRun.left + 120);

    // The hand shows over it, as over a link.
    POINT middle{(wider.left + wider.right) / 2, (wider.top + wider.bottom) / 2};
    ClientToScreen(Item(IDC_STATUS_BAR), &middle);
    // WM_SETCURSOR carries no position, so the real pointer has to be over the pane. The arrow is
    // set first, so that a hand found afterwards can only have come from the message.
    SetCursorPos(middle.x, middle.y);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    SendMessageW(Item(IDC_STATUS_BAR), WM_SETCURSOR, reinterpret_cast<WPARAM>(Item(IDC_STATUS_BAR)),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // System cursors are shared, so loading the hand again gives the same handle and the two can
    // be compared.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));

    test::ModalAnswers answers;
    std::string firstRow;
    answers.Then([&](HWND window) {
        firstRow = test::ListText(GetDlgItem(window, IDL_RUNS), 0, 4);
        test::PressButton(window, IDCANCEL);
    });
    // The click uses the rectangle measured after the widening, which is where the pane is now.
    test::Click(Item(IDC_STATUS_BAR), wider);
    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Backup History"}));
    EXPECT_EQ(firstRow, "Failed: exit status 3");
    EXPECT_TRUE(answers.Unexpected().empty());
    EXPECT_TRUE(dialogs.asked.empty()) << "the copyright pane's link is not followed";
}

TEST_F(MainWindow, TheCloseButtonSavesAndEndsTheLoopWithoutClosingTheWindow) {
    Open();
    SetDlgItemTextW(form.Handle(), IDE_ROOT_DIRECTORY, win32::Widen(Path("Data")).c_str());
    PressKey('C', true);
    EXPECT_TRUE(test::QuitPosted());
    // The button ends the loop by posting the quit message and leaves the window standing, unlike
    // the closing of the frame in the next test.
    EXPECT_TRUE(IsWindowVisible(form.Handle()));
    EXPECT_EQ(Stored("RootDirectory"), Path("Data"));
    EXPECT_EQ(Stored("Saved", kFormState), "1");
}

TEST_F(MainWindow, ClosingTheFrameSavesThroughFormCloseAndEndsTheLoop) {
    Open();
    SetDlgItemTextW(form.Handle(), IDE_ROOT_DIRECTORY, win32::Widen(Path("Data")).c_str());
    // The handle is kept, because the window is destroyed by the time it is checked. SendMessageW
    // returns after the whole closing has run, so no pumping is needed.
    const HWND window = form.Handle();
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(test::QuitPosted());
    EXPECT_EQ(Stored("RootDirectory"), Path("Data"));
    EXPECT_EQ(Stored("Saved", kFormState), "1");
}

TEST_F(MainWindow, TheStoredPlacementIsRestoredAndTheListColumnsFollowTheWidth) {
    StorePlacement({{"Left", 50}, {"Top", 40}, {"Right", 950}, {"Bottom", 640}});
    Open();
    EXPECT_EQ(NormalEdges(), (std::vector<LONG>{50, 40, 950, 640}));

    RECT list{};
    GetClientRect(Item(IDL_SOURCE_DIRECTORIES), &list);
    // One column is laid out for each full 250 pixels, and at least one. A list 860 pixels wide
    // has 3 columns of 286 pixels, the remainder being dropped.
    const int columns = std::max(1L, list.right / 250);
    EXPECT_GE(columns, 2);
    EXPECT_EQ(SendMessageW(Item(IDL_SOURCE_DIRECTORIES), LVM_GETCOLUMNWIDTH, 0, 0),
              list.right / columns);

    MINMAXINFO limits{};
    SendMessageW(form.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, 640);
    EXPECT_EQ(limits.ptMinTrackSize.y, 480);
}

TEST_F(MainWindow, TheColumnsShareTheListsWidthFromTheStartWhateverTheNames) {
    // The name is long enough to widen a column that followed its texts, while the expected width
    // depends on the list alone.
    const std::string longName = "Quarterly reports of the northern region, 2019 to 2024";
    fs::create_directory(dir.path() / "Data" / longName);
    const auto columnWidth = [this] {
        return static_cast<int>(
            SendMessageW(Item(IDL_SOURCE_DIRECTORIES), LVM_GETCOLUMNWIDTH, 0, 0));
    };
    const auto shareOfTheWidth = [this] {
        RECT list{};
        GetClientRect(Item(IDL_SOURCE_DIRECTORIES), &list);
        return static_cast<int>(list.right / std::max(1L, list.right / 250));
    };
    StoreList(longName + ";Music");
    Open();
    EXPECT_EQ(columnWidth(), shareOfTheWidth()) << "at the first start";

    dialogs.folders = {Path("Data/Photos")};
    test::PressButton(form.Handle(), IDB_ADD_SOURCE_DIRECTORY);
    ASSERT_EQ(Rows(), 3);
    EXPECT_EQ(columnWidth(), shareOfTheWidth()) << "after Add";
    // Row 0 is "Music", as the rows are sorted, so the long name stays in the list for the last
    // check.
    test::SelectRow(Item(IDL_SOURCE_DIRECTORIES), 0);
    test::PressButton(form.Handle(), IDB_REMOVE_SOURCE_DIRECTORY);
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(columnWidth(), shareOfTheWidth()) << "after Remove";
}

TEST_F(MainWindow, APlacementSavedAtAnotherDpiOpensAsLarge) {
    const auto dpi = static_cast<std::int32_t>(GetDpiForSystem());
    // The record is 1400 by 1000 pixels at twice the system's dpi, so it opens at 700 by 500. The
    // corner at 50, 40 is not scaled, which puts the right edge at 750 and the bottom at 540.
    StorePlacement({{"Left", 50},
                    {"Top", 40},
                    {"Right", 50 + 2 * 700},
                    {"Bottom", 40 + 2 * 500},
                    {"PixelsPerInch", 2 * dpi}});
    Open();
    EXPECT_EQ(NormalEdges(), (std::vector<LONG>{50, 40, 750, 540}));

    SendMessageW(form.Handle(), WM_CLOSE, 0, 0);
    // Closing stores the present dpi along with the present edges. Were the old dpi kept, the next
    // start would halve the size again.
    EXPECT_EQ(ReadSettingInteger(kUser, kFormState, "PixelsPerInch", 0), dpi);
    EXPECT_EQ(ReadSettingInteger(kUser, kFormState, "Right", 0), 750);
}

TEST_F(MainWindow, AStoredMaximisedPlacementShowsTheWindowMaximised) {
    // No edges are stored here, so the maximised state has to work without them.
    SettingsRegistry().createKey(kUser, kFormState);
    WriteSettingString(kUser, kFormState, "Maximized", "1");
    WriteSettingString(kUser, kFormState, "Saved", "1");
    Open();
    EXPECT_TRUE(IsZoomed(form.Handle()));
}

TEST_F(MainWindow, TabMovesAlongTheControlsAndEnterPressesTheFocusedButton) {
    StoreList("Music;Photos");
    Open();
    Focus(IDE_ROOT_DIRECTORY);
    PressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), Item(IDB_ROOT_DIRECTORY));

    // The focus moves through the dialog message, so Enter presses this button and not another
    // default one. The empty list shows which button it was.
    Focus(IDB_CLEAR_SOURCE_DIRECTORIES);
    PressKey(VK_RETURN);
    EXPECT_EQ(Rows(), 0);
}

} // namespace
} // namespace velcrest
