// The job window's behaviour, the placement record, the default error report's text and the
// start-up check of the settings.
#include "app/formState.h"
#include "app/startup.h"
#include "job/history.h"
#include "job/processingForm.h"
#include "platform/errors.h"
#include "sandbox.h"
#include "scripteddialogs.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/dialogs.h"
#include "ui/historyForm.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
constexpr auto kUser = RegistryRoot::CurrentUser;

// Stands in for the job window and keeps what the form last told it. The log lines are kept in the
// order they came, so a test can look at the first and the last of them.
class RecordingJobView : public TfrmProcessing::View {
public:
    void AppendLine(const std::string& line) override { lines.push_back(line); }
    // The control is not recorded: closeEnabled holds the value of the latest Enable call,
    // whichever control it was for. Were the form to switch a second control, this flag could no
    // longer tell the two apart.
    void Enable(TfrmProcessing::Control, bool enabled) override { closeEnabled = enabled; }
    void Focus(TfrmProcessing::Control) override { closeFocused = true; }
    void SetCaption(const std::string& text) override { caption = text; }

    std::vector<std::string> lines;
    bool closeEnabled = false;
    bool closeFocused = false;
    std::string caption;
};

// Runs posted work at once: the tests call from the thread that plays the window's.
class ImmediateUiThread : public UiThread {
public:
    // The task has finished by the time Post returns, so a test can check the view straight after
    // the call that posted. The closed-window test needs the opposite and brings its own queue.
    void Post(std::function<void()> task) override { task(); }
};

class ProcessingForm : public testing::Test {
protected:
    // The body runs after the members are built, so the form already exists when these settings
    // are written. The tests likewise store SourceDirectories later still, which works because the
    // form takes it up when the job runs, not when it is constructed.
    ProcessingForm() {
        store.createSettingsKey();
        // A real folder under the root, so that the stored name "Photos" stands for something the
        // job can find.
        fs::create_directory(root.path() / "Photos");
        // C is a drive on every machine: the system drive, or the root filesystem on Linux.
        WriteSettingString(kUser, SettingsKey, "TargetDrive", "C");
        WriteSettingString(kUser, SettingsKey, "ExecutablePath", copier());
        WriteSettingString(kUser, SettingsKey, "RootDirectory", root.str());
    }

    // Writes the file before giving its path, so the ExecutablePath setting names a file that
    // exists. Its content is plain text: the launcher below starts no program.
    std::string copier() const {
        test::WriteFileBytes(root.path() / "copier.exe", "copier");
        return (root.path() / "copier.exe").string();
    }

    // Members are destroyed in reverse order, so the form goes first, while the view, the UI
    // thread, the store and the folder it works with are still there. Keep the form last when
    // adding members.
    test::TempDir root;
    test::TestStore store;
    RecordingJobView view;
    ImmediateUiThread ui;
    std::vector<LaunchRequest> launched;
    // The launcher only notes the request and reports no error text. It drops the exit handler, so
    // for this form the copier's end is not reported and the log stops at the launch. Tests about
    // the end build their own window with a launcher that keeps the handler.
    TfrmProcessing form{
        view,
        ui,
        nullptr,
        {},
        [this](const LaunchRequest& request, ExitHandler) -> std::optional<std::string> {
            launched.push_back(request);
            return std::nullopt;
        }};
};

// A window can be activated again while it stays open, so the second activation must not launch a
// second copy. Comparing rfind(prefix, 0) with 0 is a starts-with check: the rest of the parameter
// line is left unchecked.
TEST_F(ProcessingForm, RunsTheJobOncePerShowingAndThenEnablesClose) {
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos");
    form.FormShow();
    form.FormActivate();
    form.FormActivate();
    EXPECT_EQ(launched.size(), 1u);
    EXPECT_EQ(view.lines.front(), "Validating process configuration");
    EXPECT_EQ(view.lines.back().rfind("TeraCopy command line parameters: Copy *\"", 0), 0u);
    EXPECT_TRUE(view.closeEnabled);
    EXPECT_TRUE(view.closeFocused);
}

// The tab is what makes the second name invalid. The exception still leaves FormActivate for the
// error report, but before that the log gets its line and Close is enabled, so the user is not
// stuck in the window.
TEST_F(ProcessingForm, TheLogSaysWhatStoppedTheJobBeforeTheErrorGoesOn) {
    // A hand-edited store: a name that cannot stand in a line of the list file.
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos;bad\tname");
    form.FormShow();
    try {
        form.FormActivate();
        ADD_FAILURE() << "the error reaches the error report";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Invalid characters in path\r\n[", 0), 0u);
    }
    ASSERT_FALSE(view.lines.empty());
    // The same message appears in two shapes: the exception breaks the line before the bracket
    // with CR LF, while the log has a space there, which keeps the entry on one line.
    EXPECT_EQ(view.lines.back().rfind("Error: Invalid characters in path [", 0), 0u);
    EXPECT_EQ(view.lines.back().find('\r'), std::string::npos);
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(view.closeEnabled);
}

// A window runs its job once per showing, so a new view and window are made for every case. The
// launcher moves the exit handler out, and calling it later plays the copier's end.
TEST_F(ProcessingForm, TheCopiersEndIsLoggedAndShownInTheCaptionWhileTheWindowIsOpen) {
    struct Case {
        ProgramExit exit;
        std::string line;
        std::string caption;
    };
    // Status 0 is the one result that counts as finished; status 2 and a signal both give a failed
    // caption. An unknown end is neither, so it logs a warning and leaves the caption alone. The
    // signal's name comes from SignalName, so the expected line does not depend on how the
    // platform names it.
    const std::vector<Case> cases = {
        {{ProgramExit::Kind::Exited, 0}, "TeraCopy finished: exit status 0", "Copying... finished"},
        {{ProgramExit::Kind::Exited, 2},
         "Error: TeraCopy failed: exit status 2",
         "Copying... failed"},
        {{ProgramExit::Kind::Signalled, 9},
         "Error: TeraCopy was ended by signal 9 (" + SignalName(9) + ")",
         "Copying... failed"},
        {{ProgramExit::Kind::Unknown, 0},
         "Warning: how TeraCopy ends cannot be followed from here",
         ""},
    };
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RecordingJobView caseView;
        ExitHandler copierEnds;
        TfrmProcessing window(
            caseView, ui, nullptr, {},
            [&](const LaunchRequest&, ExitHandler onExit) -> std::optional<std::string> {
                copierEnds = std::move(onExit);
                return std::nullopt;
            });
        window.FormShow();
        window.FormActivate();
        // The launch has to happen inside FormActivate for the handler to be set here. An empty
        // handler would throw when called, hence the assertion that ends the test first.
        ASSERT_TRUE(copierEnds);
        EXPECT_EQ(caseView.caption, "");
        copierEnds(c.exit);
        EXPECT_EQ(caseView.lines.back(), c.line);
        EXPECT_EQ(caseView.caption, c.caption);
    }
}

// The inner block ends the life of the window and its view, while the handler, the queue and the
// history outlive it. That reproduces a user who closes the window before the copier is done.
TEST_F(ProcessingForm, TheCopiersEndFindsAClosedWindowGoneAndTheHistoryStillHearsOfIt) {
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos");
    History history((root.path() / "history.jsonl").string());
    ExitHandler copierEnds;
    std::vector<std::function<void()>> queued;
    // Holds tasks back instead of running them, so the test decides that they run after the window
    // has been destroyed. It keeps a reference to the queue, which is why the queue is declared
    // before it.
    struct QueuingUiThread : UiThread {
        std::vector<std::function<void()>>& queue;
        explicit QueuingUiThread(std::vector<std::function<void()>>& q) : queue(q) {}
        void Post(std::function<void()> task) override { queue.push_back(std::move(task)); }
    } later(queued);
    {
        RecordingJobView closedView;
        TfrmProcessing window(
            closedView, later, &history, {},
            [&](const LaunchRequest& request, ExitHandler onExit) -> std::optional<std::string> {
                EXPECT_EQ(request.environment.size(), 2u);
                copierEnds = std::move(onExit);
                return std::nullopt;
            });
        window.FormShow();
        window.FormActivate();
        // The outcome is worked out from the record together with the ids pending at this moment.
        // The run has a start and no end yet, so it reads as Running; after the handler is called
        // the same record reads as failed.
        EXPECT_EQ(OutcomeOf(history.Runs().at(0), PendingRuns::Ids()), RunOutcome::Running);
    }
    // Neither the window nor its view exists any more. The handler, and the tasks it may have
    // queued, must therefore notice this and not reach for either object, yet the exit status
    // still has to arrive in the history.
    copierEnds({ProgramExit::Kind::Exited, 4});
    for (auto& task : queued) {
        task(); // the window is gone: nothing to show it in
    }
    EXPECT_EQ(OutcomeText(history.Runs().at(0), PendingRuns::Ids()), "Failed: exit status 4");
}

// With no source folders the activation returns normally instead of throwing as it does for an
// invalid name. The failed caption is then what tells the user that no copy was started.
TEST_F(ProcessingForm, AJobThatStopsBeforeTheCopierSaysSoInTheCaption) {
    form.FormShow();
    form.FormActivate(); // no source folders stored
    EXPECT_EQ(view.caption, "Copying... failed");
    EXPECT_TRUE(launched.empty());
}

class RecordingHistoryView : public TfrmHistory::View {
public:
    void SetRows(const std::vector<TfrmHistory::Row>& shown) override { rows = shown; }
    std::vector<TfrmHistory::Row> rows;
};

// Both runs carry the same start time because one record is reused, so the later recorded run must
// come first. The skipped folder is not part of the 3: 3 + 1 gives the "1 of 4 folders missing",
// and it turns exit status 0 into a warning.
TEST(HistoryForm, ListsTheRunsNewestFirstAndNamesLinesThatCannotBeRead) {
    test::TempDir folder;
    History history((folder.path() / "history.jsonl").string());
    RunRecord run;
    run.id = "first";
    run.started = "2026-12-14T09:34:00Z";
    run.targetLetter = "E";
    run.targetLabel = "STICK";
    run.operation = "Move";
    run.folders = 3;
    run.skipped = 1;
    history.RecordStart(run);
    history.RecordCopierEnd("first", {ProgramExit::Kind::Exited, 0}, {10, 2, 0});
    run.id = "second";
    run.targetLabel = "";
    run.operation = "Test";
    run.skipped = 0;
    history.RecordStart(run);
    history.RecordEnd("second", {ProgramExit::Kind::Exited, 1});

    RecordingHistoryView view;
    test::ScriptedDialogs dialogs;
    TfrmHistory window(view, dialogs, history);
    window.FormShow();
    window.FormActivate();
    // Taken from the function instead of being spelt out, because the text made from a UTC start
    // depends on the machine. One value serves both rows, as both runs share the start.
    const std::string date = LocalStartText(run);
    EXPECT_EQ(view.rows,
              (std::vector<TfrmHistory::Row>{{date, "E:", "Test", "3", "Failed: exit status 1"},
                                             {date, "E: STICK", "Move", "3 (1 skipped)",
                                              "Warning: 1 of 4 folders missing; 10 moved, 2 "
                                              "skipped, 0 failed"}}));
    EXPECT_TRUE(dialogs.asked.empty());

    // One bad line hides nothing else, and the file stays as it is.
    const std::string kept = test::ReadFileBytes(history.path());
    test::WriteFileBytes(history.path(), "garbage\n" + kept);
    const std::vector<TfrmHistory::Row> rows = view.rows;
    window.FormShow();
    window.FormActivate();
    window.FormActivate();
    EXPECT_EQ(view.rows, rows);
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_NE(dialogs.notices[0].find("could not be read (line 1)"), std::string::npos);
    EXPECT_EQ(test::ReadFileBytes(history.path()), "garbage\n" + kept);
}

// A window whose placement the test sets: one monitor of 1920 x 1080 at the origin.
class Window : public PlacementWindow {
public:
    WindowRect NormalRect() override { return rect; }
    bool IsMaximized() override { return maximized; }
    void SetNormalRect(const WindowRect& normal) override { rect = normal; }
    void PlaceAtOrigin(int width, int height) override {
        rect = {0, 0, width, height};
        atOrigin = true;
    }
    void Maximize() override { maximized = true; }
    // The far edges are outside: x = 1919 is on the monitor, x = 1920 is not.
    bool OnScreen(int x, int y) override { return x >= 0 && y >= 0 && x < 1920 && y < 1080; }
    int PixelsPerInch() override { return dpi; }

    // The size is 634 - 10 = 624 by 461 - 20 = 441. The expected rectangles below rely on it
    // wherever a record gives a position without a size.
    WindowRect rect{10, 20, 634, 461};
    bool maximized = false;
    bool atOrigin = false;
    int dpi = 96;
};

TEST(FormState, RestoringAppliesTheRecordByItsRules) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, RegistryValue>> record;
        WindowRect expected;
        bool maximized;
    };
    // A negative coordinate is stored as its 32-bit pattern: -900 becomes 4294966396. Reading it
    // must turn it back into a signed number.
    const auto dword = [](int value) { return RegistryDword(static_cast<std::uint32_t>(value)); };
    // Without Right and Bottom the window's own size is kept: 120 + 624 = 744 and 90 + 441 = 531.
    // A recorded size is scaled by the two resolutions: 960 x 720 at 144 becomes 640 x 480 at 96,
    // so Right is 100 + 640 = 740, with the position unscaled. The 48 case has no recorded size,
    // so nothing is scaled there.
    const std::vector<Case> cases = {
        {"no record", {}, {10, 20, 634, 461}, false},
        {"a whole record",
         {{"Left", dword(100)}, {"Top", dword(50)}, {"Right", dword(900)}, {"Bottom", dword(650)}},
         {100, 50, 900, 650},
         false},
        {"only left and top keep the size",
         {{"Left", dword(120)}, {"Top", dword(90)}},
         {120, 90, 744, 531},
         false},
        {"off every monitor: at the origin with its size",
         {{"Left", dword(5000)},
          {"Top", dword(-900)},
          {"Right", dword(5700)},
          {"Bottom", dword(-400)}},
         {0, 0, 700, 500},
         false},
        {"maximised", {{"Maximized", RegistryString("1")}}, {10, 20, 634, 461}, true},
        {"left as a number in a string",
         {{"Left", RegistryString("100")}},
         {100, 20, 724, 461},
         false},
        {"left as a string that is no number",
         {{"Left", RegistryString("abc")}},
         {10, 20, 634, 461},
         false},
        {"saved at 150 %: as many inches at 100 %",
         {{"Left", dword(100)},
          {"Top", dword(50)},
          {"Right", dword(1060)},
          {"Bottom", dword(770)},
          {"PixelsPerInch", dword(144)}},
         {100, 50, 740, 530},
         false},
        {"saved at 50 %, only left and top: the current size",
         {{"Left", dword(120)}, {"Top", dword(90)}, {"PixelsPerInch", dword(48)}},
         {120, 90, 744, 531},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestStore store;
        const std::string section = std::string(SettingsKey) + "\\frmMainFormState";
        // The section exists even for the case without a record, so that case tests missing values
        // and not a missing key. Its name is the form's name followed by "FormState".
        SettingsRegistry().createKey(kUser, section);
        for (const auto& [name, value] : c.record) {
            SettingsRegistry().writeValue(kUser, section, name, value);
        }
        Window window;
        RegIniFile file(SettingsKey);
        test::ScriptedDialogs dialogs;
        FormState state("frmMain", window, file, dialogs);
        state.RestoreState();
        EXPECT_EQ(window.rect, c.expected);
        EXPECT_EQ(window.maximized, c.maximized);
    }
}

// Nothing here creates the settings key, so its existence after FormCreate shows that FormCreate
// made it. The same call returns false before the first save and true after it.
TEST(FormState, SavingWritesTheWholeRecordAndAFailureIsShown) {
    test::TestStore store;
    Window window;
    window.maximized = true;
    RegIniFile file(SettingsKey);
    test::ScriptedDialogs dialogs;
    FormState state("frmMain", window, file, dialogs);
    EXPECT_FALSE(state.FormCreate());
    EXPECT_TRUE(SettingsRegistry().keyExists(kUser, SettingsKey));
    state.SaveState();

    const std::string section = std::string(SettingsKey) + "\\frmMainFormState";
    const auto stored = [&](const char* name) {
        return SettingsRegistry().readValue(kUser, section, name);
    };
    // The flags are strings and the numbers are DWORDs. Values are read straight from the registry
    // so that the stored type is compared too. Although the window is maximised, the rectangle
    // saved is the normal one, ready for when it is restored.
    EXPECT_EQ(stored("Maximized"), RegistryString("1"));
    EXPECT_EQ(stored("Left"), RegistryDword(10));
    EXPECT_EQ(stored("Top"), RegistryDword(20));
    EXPECT_EQ(stored("Right"), RegistryDword(634));
    EXPECT_EQ(stored("Bottom"), RegistryDword(461));
    EXPECT_EQ(stored("PixelsPerInch"), RegistryDword(96));
    EXPECT_EQ(stored("Saved"), RegistryString("1"));
    EXPECT_TRUE(state.FormCreate());
    EXPECT_TRUE(dialogs.errors.empty());
}

// The last character decides by its code: a full stop is added when it is greater than '.' (46).
// So '/' (47) and letters get one, while '-' (45), '!' (33) and '.' itself do not. An empty
// message has no last character and stays empty.
TEST(ErrorReport, TheTextEndsWithAFullStopAfterCharactersAboveIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Disk full", "Disk full."},
        {"Disk full.", "Disk full."},
        {"C:/", "C:/."},
        {"Range 1-", "Range 1-"},
        {"Stop!", "Stop!"},
        {"Fehler in Größe", "Fehler in Größe."},
        {"", ""},
    };
    for (const auto& [message, report] : cases) {
        EXPECT_EQ(ErrorReportText(message), report) << message;
    }
}

// A store that cannot be read, and what was done with it.
class DamagedStore : public KeyStore {
public:
    bool keyExists(RegistryRoot, const std::string&) override { return false; }
    bool createKey(RegistryRoot, const std::string&) override { return false; }
    std::optional<RegistryValue> readValue(RegistryRoot, const std::string&,
                                           const std::string&) override {
        return std::nullopt;
    }
    bool writeValue(RegistryRoot, const std::string&, const std::string&,
                    const RegistryValue&) override {
        ADD_FAILURE() << "a damaged store is never written";
        return false;
    }
    std::optional<std::string> Damage() override { return damage; }
    // The attempt is counted before a refusal throws. A success leaves the damage text in place,
    // so the same store can be put through the start-up check again.
    std::string SetAside() override {
        ++setAside;
        if (refuse) {
            throw RegistryError("Cannot set the settings file aside: Permission denied");
        }
        return "/home/ann/.config/Quenmoor/Marlowind.reg.damaged-1";
    }

    std::optional<std::string> damage = "Settings file Marlowind.reg, line 3: unknown value type";
    bool refuse = false;
    int setAside = 0;
};

TEST(StartUp, ASoundStoreAsksNothing) {
    DamagedStore store;
    store.damage.reset();
    test::ScriptedDialogs dialogs;
    EXPECT_TRUE(SettingsUsableAtStart(store, dialogs));
    EXPECT_TRUE(dialogs.asked.empty());
}

// Three rounds on one store: the user declines, agrees, and agrees while the file cannot be moved.
// Declining leaves the file untouched and reports the settings as unusable, as does the failed
// move.
TEST(StartUp, ADamagedStoreIsSetAsideOnlyWhenTheUserSaysSo) {
    DamagedStore store;
    test::ScriptedDialogs dialogs;
    EXPECT_FALSE(SettingsUsableAtStart(store, dialogs));
    EXPECT_EQ(store.setAside, 0);
    EXPECT_EQ(dialogs.asked,
              std::vector<std::string>{
                  "set aside? Settings file Marlowind.reg, line 3: unknown value type"});

    dialogs.setAside = true;
    EXPECT_TRUE(SettingsUsableAtStart(store, dialogs));
    EXPECT_EQ(store.setAside, 1);
    EXPECT_EQ(dialogs.notices, std::vector<std::string>{
                                   "The damaged settings file was kept as "
                                   "/home/ann/.config/Quenmoor/Marlowind.reg.damaged-1. Velcrest "
                                   "starts with fresh settings."});

    store.refuse = true;
    EXPECT_FALSE(SettingsUsableAtStart(store, dialogs));
    // The exception's text has no full stop; the one shown here is added on the way to the dialog,
    // as the error report cases above describe.
    EXPECT_EQ(dialogs.errors,
              std::vector<std::string>{"Cannot set the settings file aside: Permission denied."});
}

} // namespace
} // namespace velcrest
