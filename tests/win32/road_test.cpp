// The whole road under Wine: a stored configuration, Start in the main window, the copy
// options dialog over the prefix's real drives, the job window, the copier started through
// the shell with its command line and list file, its end in the job window, the history and
// the main window's status bar.
#include "copierrecord.h"
#include "job/history.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "settings/utils.h"
#include "teststore.h"
#include "ui/win32/mainForm.h"
#include "ui/win32/resource.h"
#include "windriver.h"
#include "wintest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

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

    History history{Str(dir.path() / "history.jsonl")};
    test::TestDialogs dialogs(&history);
    Win32MainForm form(dialogs, &history);
    dialogs.SetMainWindow(form.Create());
    form.Show(SW_SHOWNORMAL);
    test::Pump();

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
    wchar_t pane[256] = {};
    SendMessageW(GetDlgItem(form.Handle(), IDC_STATUS_BAR), SB_GETTEXTW,
                 Win32MainForm::kLastRunPane, reinterpret_cast<LPARAM>(pane));
    // Music was listed but missing: a warning, not "Done".
    EXPECT_EQ(win32::Narrow(pane),
              "Last backup: " + LocalStartText(runs[0]) + ", " + TargetText(runs[0]) + ", Warning");
}

} // namespace
} // namespace velcrest
