// The whole road under Wine: a stored configuration, Start in the main window, the copy
// options dialog over the prefix's real drives, the job window, the copier started through
// the shell with its command line and list file, its end in the job window, the history and
// the main window's status bar; and the way back, Restore.
#include "copierrecord.h"
#include "job/history.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/win32/copyWindowResource.h"
#include "ui/win32/mainForm.h"
#include "ui/win32/resource.h"
#include "windriver.h"
#include "wintest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
constexpr auto kUser = RegistryRoot::CurrentUser;

std::string Str(const fs::path& path) {
    return win32::Narrow(path.wstring());
}

// Whether one of the captions names the drive: each begins with its letter and ":".
bool Names(const std::vector<std::string>& captions, const std::string& drive) {
    return std::any_of(captions.begin(), captions.end(), [&](const std::string& caption) {
        return caption == drive || caption.rfind(drive + " ", 0) == 0;
    });
}

// The main window over a history of the test's own, shown as the program shows it.
struct MainWindow {
    explicit MainWindow(const fs::path& historyFile)
        : history{Str(historyFile)}, dialogs(&history), form(dialogs, &history) {
        dialogs.SetMainWindow(form.Create());
        form.Show(SW_SHOWNORMAL);
        test::Pump();
    }

    History history;
    test::TestDialogs dialogs;
    Win32MainForm form;
};

// The settings of a backup of the root's folder `photos` with velcrest-copy.
void StoreBackupWithVelcrestCopy(const fs::path& root, const fs::path& photos) {
    WriteSettingString(kUser, SettingsKey, "ExecutablePath",
                       test::BuiltProgram(VELCREST_COPY_PROGRAM));
    WriteSettingString(kUser, SettingsKey, "RootDirectory", Str(root));
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", Str(photos));
}

// Chooses, in the dialog's drive box, the drive of that letter ("R:").
void PickDrive(HWND dialog, int box, const std::string& drive) {
    const auto captions = test::ComboExItems(GetDlgItem(dialog, box));
    const auto at = std::find_if(captions.begin(), captions.end(), [&](const std::string& caption) {
        return caption.rfind(drive + " ", 0) == 0;
    });
    ASSERT_NE(at, captions.end()) << testing::PrintToString(captions);
    test::Pick(dialog, box, static_cast<int>(at - captions.begin()));
}

// Follows velcrest-copy's window (a process of its own) until its job is done, reads its
// status and closes it; then, once the job window has heard of the end (its caption is no
// longer `running`), reads its log (and caption) and closes it too. Returns at once: the steps
// run within the modal loop.
void FollowTheCopierToItsEnd(HWND job, const std::string& running, std::string& copierStatus,
                             std::vector<std::string>& log, std::string* endCaption = nullptr) {
    constexpr int kCopierMs = 90000;
    const auto copier = std::make_shared<HWND>(nullptr);
    test::When(
        [copier] {
            *copier = FindWindowW(nullptr, L"Velcrest Copy");
            return *copier != nullptr && test::ItemText(*copier, IDB_COPY_CANCEL) == "&Close";
        },
        [=, &copierStatus, &log] {
            copierStatus = test::ItemText(*copier, IDT_COPY_STATUS);
            test::PressButton(*copier, IDB_COPY_CANCEL);
            test::When([job, running] { return test::Text(job) != running; },
                       [job, &log, endCaption] {
                           log = test::Lines(GetDlgItem(job, IDE_OUTPUT));
                           if (endCaption != nullptr) {
                               *endCaption = test::Text(job);
                           }
                           test::PressButton(job, IDCANCEL);
                       },
                       kCopierMs);
        },
        kCopierMs);
}

std::string LastRunPane(const Win32MainForm& form) {
    wchar_t pane[256] = {};
    SendMessageW(GetDlgItem(form.Handle(), IDC_STATUS_BAR), SB_GETTEXTW,
                 Win32MainForm::kLastRunPane, reinterpret_cast<LPARAM>(pane));
    return win32::Narrow(pane);
}

TEST(Road, FromStartInTheMainWindowToTheCopier) {
    const char* removableDrive = std::getenv("VELCREST_TEST_REMOVABLE_DRIVE");
    const char* networkDrive = std::getenv("VELCREST_TEST_NETWORK_DRIVE");
    ASSERT_TRUE(removableDrive && networkDrive) << "scripts/test-windows sets up the drives";
    const std::string removable = removableDrive;
    const std::string network = std::string(networkDrive) + ":";
    const std::string stick = removable + ":";

    const test::TempDir dir;
    const fs::path root = dir.path() / "Data";
    fs::create_directories(root / "Photos");
    fs::create_directories(dir.path() / "temp");
    const test::TempFolderAt userTemp((dir.path() / "temp").wstring());
    const fs::path record = dir.path() / "record";
    test::SetEnv("VELCREST_RECORD", Str(record));
    const std::string copier = test::BuiltProgram(VELCREST_RECORDING_COPIER);

    test::TestStore store;
    store.createSettingsKey();
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", copier);
    WriteSettingString(kUser, SettingsKey, "RootDirectory", Str(root));
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos;Music");

    MainWindow main(dir.path() / "history.jsonl");
    History& history = main.history;
    Win32MainForm& form = main.form;

    std::vector<std::string> log;
    test::ModalAnswers answers;
    answers
        .Then([&](HWND options) {
            const HWND drives = GetDlgItem(options, IDC_TARGET_DRIVE);
            const auto captions = test::ComboExItems(drives);
            EXPECT_TRUE(Names(captions, stick)) << testing::PrintToString(captions);
            EXPECT_TRUE(Names(captions, network)) << testing::PrintToString(captions);
            EXPECT_FALSE(Names(captions, "C:"));
            const auto at = std::find_if(captions.begin(), captions.end(), [&](auto& caption) {
                return caption.rfind(stick + " ", 0) == 0;
            });
            test::Pick(options, IDC_TARGET_DRIVE, static_cast<int>(at - captions.begin()));
            test::PressButton(options, IDOK);
        })
        .Then([&](HWND job) {
            // Open until the copier has ended.
            test::When([job] { return test::Text(job) != "Copying..."; },
                       [&log, job] {
                           log = test::Lines(GetDlgItem(job, IDE_OUTPUT));
                           test::PressButton(job, IDCANCEL);
                       });
        });
    test::PressKey(
        form.Handle(), [&](MSG& msg) { return form.PreTranslate(msg); }, 'S', true);

    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Copy Source Directories", "Copying..."}));
    EXPECT_TRUE(answers.Unexpected().empty());
    ASSERT_EQ(log.size(), 12u) << testing::PrintToString(log);
    const std::string created = "Creating temporary file: ";
    ASSERT_TRUE(log[5].starts_with(created)) << log[5];
    const std::string list = log[5].substr(created.size());
    const std::string parameters =
        "Copy *\"" + list + "\" \"" + stick + "\\\" /OverwriteOlder /NoClose";
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Validating process configuration",
                       "Target Drive: " + stick + "\\",
                       "TeraCopy Executable: " + copier,
                       "Root Path: " + Str(root),
                       "Source folders: 2",
                       log[5],
                       "Warning: Path does not exist (" + Str(root / "Music") + ")",
                       "Folders to copy: 1",
                       "Folders skipped: 1",
                       "Launching TeraCopy",
                       "TeraCopy command line parameters: " + parameters,
                       "TeraCopy finished: exit status 0",
                   }));

    const auto seen = test::AwaitCopierRecord(record);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->commandLine, parameters);
    EXPECT_EQ(seen->listBytes, Str(root / "Photos") + "\r\n");
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "TargetDrive", ""), removable);

    const std::vector<RunRecord> runs = history.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].targetLetter, removable);
    EXPECT_EQ(runs[0].listFile, list);
    // Music was listed but missing: a warning, not "Done".
    EXPECT_EQ(LastRunPane(form),
              "Last backup: " + LocalStartText(runs[0]) + ", " + TargetText(runs[0]) + ", Warning");
}

// The same road with Velcrest's own copier: a folder named outside the ANSI code page, in a
// list file written as UTF-16, copied to the removable drive by velcrest-copy.exe in its
// window, which the user closes once it is done; the history then tells the copier's own
// account.
TEST(Road, ANonAnsiFolderThroughVelcrestCopyIntoTheHistory) {
    const char* removableDrive = std::getenv("VELCREST_TEST_REMOVABLE_DRIVE");
    ASSERT_TRUE(removableDrive) << "scripts/test-windows sets up the drives";
    const std::string stick = std::string(removableDrive) + ":";
    const fs::path photos = L"\u0424\u043e\u0442\u043e " + std::to_wstring(GetCurrentProcessId());

    const test::TempDir dir;
    const fs::path root = dir.path() / "Data";
    fs::create_directories(root / photos / "sub");
    test::WriteFileBytes(root / photos / "a.txt", "a");
    test::WriteFileBytes(root / photos / "sub" / "b.bin", std::string(70000, 'b'));
    fs::create_directories(dir.path() / "temp");
    const test::TempFolderAt userTemp((dir.path() / "temp").wstring());
    const fs::path target = fs::path(stick + "\\") / photos;
    struct Remove {
        fs::path path;
        ~Remove() { fs::remove_all(path); }
    } removeTarget{target};

    test::TestStore store;
    store.createSettingsKey();
    StoreBackupWithVelcrestCopy(root, photos);

    MainWindow main(dir.path() / "history.jsonl");
    History& history = main.history;
    Win32MainForm& form = main.form;

    // A program of its own starts under Wine and copies: slower than the recording copier.
    constexpr int kCopierMs = 90000;
    const test::ModalWatch::Deadline patience(kCopierMs + 10000);
    std::vector<std::string> log;
    std::string copierStatus;
    test::ModalAnswers answers;
    answers
        .Then([&](HWND options) {
            PickDrive(options, IDC_TARGET_DRIVE, stick);
            if (IsDlgButtonChecked(options, IDX_CLOSE_TERACOPY) == BST_CHECKED) {
                test::PressButton(options, IDX_CLOSE_TERACOPY);
            }
            test::PressButton(options, IDOK);
        })
        .Then([&](HWND job) { FollowTheCopierToItsEnd(job, "Copying...", copierStatus, log); });
    test::PressKey(
        form.Handle(), [&](MSG& msg) { return form.PreTranslate(msg); }, 'S', true);

    EXPECT_TRUE(answers.Unexpected().empty()) << testing::PrintToString(answers.Unexpected());
    EXPECT_EQ(copierStatus, "Done: 2 files copied.");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "TeraCopy finished: exit status 0") << testing::PrintToString(log);
    EXPECT_EQ(test::ReadFileBytes(target / "a.txt"), "a");
    EXPECT_EQ(test::ReadFileBytes(target / "sub" / "b.bin"), std::string(70000, 'b'));

    const std::vector<RunRecord> runs = history.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].closeSwitch, "/NoClose");
    EXPECT_EQ(OutcomeText(runs[0], {}), "Done: 2 copied, 0 skipped, 0 failed");
    EXPECT_EQ(LastRunPane(form),
              "Last backup: " + LocalStartText(runs[0]) + ", " + TargetText(runs[0]) + ", Done");
}

// The way back: Alt+R in the main window, the restore dialog over the prefix's real drives,
// Yes to its question, and the job window, captioned for a restore, in which velcrest-copy
// brings the folder's copy on the removable drive back into the root.
TEST(Road, RestoreBringsAFolderBackFromTheRemovableDriveThroughVelcrestCopy) {
    const char* removableDrive = std::getenv("VELCREST_TEST_REMOVABLE_DRIVE");
    ASSERT_TRUE(removableDrive) << "scripts/test-windows sets up the drives";
    const std::string stick = std::string(removableDrive) + ":";
    const fs::path photos = L"Restored " + std::to_wstring(GetCurrentProcessId());

    const test::TempDir dir;
    const fs::path root = dir.path() / "Data";
    fs::create_directories(root / photos);
    test::WriteFileBytes(root / photos / "mine.txt", "kept");
    fs::create_directories(dir.path() / "temp");
    const test::TempFolderAt userTemp((dir.path() / "temp").wstring());
    const fs::path copy = fs::path(stick + "\\") / photos;
    fs::create_directories(copy / "sub");
    struct Remove {
        fs::path path;
        ~Remove() { fs::remove_all(path); }
    } removeCopy{copy};
    test::WriteFileBytes(copy / "a.txt", "a");
    test::WriteFileBytes(copy / "sub" / "b.bin", std::string(70000, 'b'));

    test::TestStore store;
    store.createSettingsKey();
    StoreBackupWithVelcrestCopy(root, photos);

    MainWindow main(dir.path() / "history.jsonl");
    Win32MainForm& form = main.form;

    constexpr int kCopierMs = 90000;
    const test::ModalWatch::Deadline patience(kCopierMs + 10000);
    std::vector<std::string> log;
    std::string question;
    std::string copierStatus;
    std::string endCaption;
    test::ModalAnswers answers;
    answers
        .Then([&](HWND dialog) {
            PickDrive(dialog, IDC_RESTORE_DRIVE, stick);
            test::PressButton(dialog, IDOK);
        })
        .Then([&question](HWND box) {
            question = test::MessageText(box);
            PostMessageW(box, WM_COMMAND, IDYES, 0);
        })
        .Then([&](HWND job) {
            FollowTheCopierToItsEnd(job, "Restoring...", copierStatus, log, &endCaption);
        });
    test::PressKey(
        form.Handle(), [&](MSG& msg) { return form.PreTranslate(msg); }, 'R', true);

    EXPECT_TRUE(answers.Unexpected().empty()) << testing::PrintToString(answers.Unexpected());
    EXPECT_EQ(answers.Seen(),
              (std::vector<std::string>{"Restore Folders", "Velcrest", "Restoring..."}));
    EXPECT_EQ(question.rfind("Restore " + Str(photos) + " from their latest copies on " + stick, 0),
              0u)
        << question;
    EXPECT_EQ(copierStatus, "Done: 2 files restored.");
    EXPECT_EQ(endCaption, "Restoring... finished") << testing::PrintToString(log);
    EXPECT_EQ(test::ReadFileBytes(root / photos / "a.txt"), "a");
    EXPECT_EQ(test::ReadFileBytes(root / photos / "sub" / "b.bin"), std::string(70000, 'b'));
    EXPECT_EQ(test::ReadFileBytes(root / photos / "mine.txt"), "kept");
    const std::vector<RunRecord> runs = main.history.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].operation, "Restore");
}

} // namespace
} // namespace velcrest
