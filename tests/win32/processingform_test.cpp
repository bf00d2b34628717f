// The job window's Win32 view: the job runs when the window is first activated, logs into
// the window and then enables its only button; while the window is open it follows the
// copier it started, and the run goes into the history.
#include "copierrecord.h"
#include "job/history.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/win32/processingForm.h"
#include "ui/win32/resource.h"
#include "windriver.h"
#include "wintest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
constexpr auto kUser = RegistryRoot::CurrentUser;

// The settings key exists but holds no values, so each check of the configuration fails. The
// expected log shows that the checks go on after the first error and that nothing is launched.
TEST(JobWindow, LogsAFailedCheckThenEnablesAndFocusesClose) {
    test::TestStore store;
    store.createSettingsKey();
    test::OwnerWindow owner;
    test::ModalAnswers answers;
    std::vector<std::string> log;
    std::string caption;
    answers.Then([&](HWND window) {
        // The button becomes enabled only when the job is over, so the log and the caption read
        // here are the final ones.
        test::WhenEnabled(window, IDCANCEL, [&log, &caption, window] {
            log = test::Lines(GetDlgItem(window, IDE_OUTPUT));
            caption = test::Text(window);
            EXPECT_EQ(GetFocus(), GetDlgItem(window, IDCANCEL));
            EXPECT_EQ(test::ItemText(window, IDCANCEL), "&Close");
            RECT frame{};
            GetWindowRect(window, &frame);
            // GetWindowRect gives screen coordinates of the whole frame, borders and title bar
            // included, so the size is the difference of the edges.
            EXPECT_EQ(frame.right - frame.left, 640);
            EXPECT_EQ(frame.bottom - frame.top, 480);
            test::PressButton(window, IDCANCEL);
        });
    });
    Win32ProcessingForm window(test::Ui(), nullptr);
    EXPECT_EQ(window.RunModal(owner.get()), IDCANCEL);
    // Seen keeps the caption the window opened with, whereas `caption` was read at the end and has
    // "failed" added.
    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Copying..."}));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Validating process configuration",
                       "Error: Missing target drive assignment.",
                       "Error: TeraCpy executable does not exist",
                       "Error: Missing root directory assignment.",
                       "Error: You must define at least one Source Folder location",
                   }));
    EXPECT_EQ(caption, "Copying... failed");
}

// A restore's window says so in its caption from the start to its end.
TEST(JobWindow, ARestoreSaysRestoringInItsCaption) {
    test::TestStore store;
    store.createSettingsKey();
    test::OwnerWindow owner;
    test::ModalAnswers answers;
    std::string caption;
    answers.Then([&caption](HWND window) {
        test::WhenEnabled(window, IDCANCEL, [&caption, window] {
            caption = test::Text(window);
            test::PressButton(window, IDCANCEL);
        });
    });
    RestoreRequest restore;
    restore.names = {"Photos"};
    // The drive R: need not exist: with nothing stored in the settings, the run ends at its
    // checks.
    restore.drive = {'R', DriveType::Removable, "R:\\", "STICK (R:)", {}, {}};
    Win32ProcessingForm window(test::Ui(), nullptr, {}, LaunchProgram, restore);
    EXPECT_EQ(window.RunModal(owner.get()), IDCANCEL);
    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Restoring..."}));
    EXPECT_EQ(caption, TfrmProcessing::kRestoreFailedCaption) << "nothing is configured";
}

// Converts from the path's wide form, so characters outside the ANSI code page are not lost on the
// way, as they could be with path::string().
std::string Str(const fs::path& path) {
    return win32::Narrow(path.wstring());
}

// A job that starts the recording copier on the prefix's removable drive, with one folder of
// two missing; the copier ends with the status in VELCREST_RECORD_EXIT.
class FollowedJob : public testing::Test {
protected:
    // An unset variable leaves '\0' in `drive`, which the test rejects first thing, since the
    // ASSERT macros cannot be used in a constructor.
    FollowedJob() {
        const char* removable = std::getenv("VELCREST_TEST_REMOVABLE_DRIVE");
        drive = removable != nullptr ? *removable : '\0';
        // Only Photos is created, although the settings below name Music as well. That gives the
        // one folder copied and the one skipped in the history.
        fs::create_directories(dir.path() / "Data" / "Photos");
        fs::create_directories(dir.path() / "temp");
        // The copier is a process of its own and learns from the environment where to write its
        // record.
        test::SetEnv("VELCREST_RECORD", Str(record));
        store.createSettingsKey();
        WriteSettingString(kUser, SettingsKey, "TargetDrive", std::string(1, drive));
        WriteSettingString(kUser, SettingsKey, "ExecutablePath",
                           test::BuiltProgram(VELCREST_RECORDING_COPIER));
        WriteSettingString(kUser, SettingsKey, "RootDirectory", Str(dir.path() / "Data"));
        WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos;Music");
    }

    // The environment belongs to the whole test process, so a status of 3 left behind would reach
    // copiers started by later tests.
    ~FollowedJob() override { test::SetEnv("VELCREST_RECORD_EXIT", "0"); }

    // Must stay the first member: the initialisers of userTemp, record and history below build
    // their paths from it, and members are initialised in the order of declaration.
    test::TempDir dir;
    // Names the folder before it exists; the constructor's body creates it, before a job can need
    // it.
    const test::TempFolderAt userTemp{(dir.path() / "temp").wstring()};
    const fs::path record = dir.path() / "record";
    History history{Str(dir.path() / "history.jsonl")};
    test::TestStore store;
    test::OwnerWindow owner;
    char drive = '\0';
};

TEST_F(FollowedJob, TheLogAndTheCaptionSayHowTheCopierEndedAndTheHistoryKeepsIt) {
    ASSERT_NE(drive, '\0') << "scripts/test-windows names a removable drive";
    const struct {
        int exitStatus;
        std::string lastLine;
        std::string caption;
    } cases[] = {
        {0, "TeraCopy finished: exit status 0", "Copying... finished"},
        {3, "Error: TeraCopy failed: exit status 3", "Copying... failed"},
    };
    // Each pass opens a new window and starts a new copier, but both passes write to the fixture's
    // one history.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.exitStatus);
        // Without this the second pass could find the first copier's record and take it for its
        // own.
        fs::remove(record);
        // Set before the window runs, because a process receives its environment when it is
        // started.
        test::SetEnv("VELCREST_RECORD_EXIT", std::to_string(each.exitStatus));
        test::ModalAnswers answers;
        std::vector<std::string> log;
        std::string caption;
        answers.Then([&](HWND window) {
            // Two waits are needed. Close is enabled once the copier has been launched, but the
            // line about its end comes later, so closing at the first sign would miss it. By then
            // the log has lines, which back() relies on.
            test::WhenEnabled(window, IDCANCEL, [&, window] {
                // The copier's end arrives through the message loop of the window itself.
                test::When(
                    [&, window] {
                        return test::Lines(GetDlgItem(window, IDE_OUTPUT)).back() == each.lastLine;
                    },
                    [&, window] {
                        log = test::Lines(GetDlgItem(window, IDE_OUTPUT));
                        caption = test::Text(window);
                        test::PressButton(window, IDCANCEL);
                    });
            });
        });
        Win32ProcessingForm window(test::Ui(), &history);
        window.RunModal(owner.get());

        EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Copying..."}));
        // Fatal on a mismatch, because the lines below index the log up to 11.
        ASSERT_EQ(log.size(), 12u) << testing::PrintToString(log);
        // The prefix, with its closing space, is 34 characters long; what follows it varies with
        // the temporary list file's name.
        EXPECT_EQ(log[10].substr(0, 34), "TeraCopy command line parameters: ");
        EXPECT_EQ(log[11], each.lastLine);
        EXPECT_EQ(caption, each.caption);
        EXPECT_TRUE(test::AwaitCopierRecord(record));

        const std::vector<RunRecord> runs = history.Runs();
        ASSERT_FALSE(runs.empty());
        // The newest run comes first: in the second pass the history holds two runs, and this one
        // must carry status 3, not 0.
        const RunRecord& run = runs.front();
        ASSERT_TRUE(run.exit.has_value());
        EXPECT_EQ(run.exit->kind, ProgramExit::Kind::Exited);
        EXPECT_EQ(run.exit->code, each.exitStatus);
        // The history keeps the letter in upper case, whichever way the environment variable
        // spells it.
        EXPECT_EQ(run.targetLetter, std::string(1, static_cast<char>(std::toupper(drive))));
        EXPECT_EQ(run.operation, "Copy");
        EXPECT_EQ(run.folders, 1);
        EXPECT_EQ(run.skipped, 1);
    }
    // One record for each pass, the failed run included.
    EXPECT_EQ(history.Runs().size(), 2u);
}

} // namespace
} // namespace velcrest
