#include "copierrecord.h"
#include "job/copyjob.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "settings/utils.h"
#include "teststore.h"
#include "wintest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A whole job on Windows: the settings in the registry, the target a removable drive of the
// drive table, the list file in the ANSI code page in the user's temporary folder, and the
// copier started through the shell.
namespace velcrest {
namespace {

namespace fs = std::filesystem;
constexpr auto kUser = RegistryRoot::CurrentUser;

std::string Text(const fs::path& path) {
    return win32::Narrow(path.wstring());
}

TEST(WindowsJob, ListsTheExistingFoldersAndStartsTheCopierThroughTheShell) {
    const char* removable = std::getenv("VELCREST_TEST_REMOVABLE_DRIVE");
    ASSERT_TRUE(removable && *removable) << "scripts/test-windows names a removable drive";
    const std::string drive(1, static_cast<char>(std::tolower(*removable)));
    const test::CodePageSample sample = test::SampleForThisCodePage();

    const test::TempDir dir;
    const fs::path temp = dir.path() / "temp";
    const fs::path root = dir.path() / "Data";
    const std::wstring music = win32::Widen("M" + sample.fitting + "sik");
    for (const auto& folder : {temp, root / "Photos", root / music}) {
        fs::create_directories(folder);
    }
    const test::TempFolderAt userTemp(temp.wstring());
    const fs::path record = dir.path() / "record";
    test::SetEnv("VELCREST_RECORD", Text(record));
    const std::string copier = test::BuiltProgram(VELCREST_RECORDING_COPIER);

    test::TestStore store;
    store.createSettingsKey();
    WriteSettingString(kUser, SettingsKey, "TargetDrive", drive);
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", copier);
    WriteSettingString(kUser, SettingsKey, "RootDirectory", Text(root));
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos;Music;" + Text(music));
    WriteSettingString(kUser, SettingsKey, "OperationStr", "Move");
    WriteSettingBool(kUser, SettingsKey, "CloseTeraCopy", true);

    std::vector<std::string> log;
    CopyJob([&](const std::string& line) { log.push_back(line); }).Run();

    ASSERT_EQ(log.size(), 11u) << testing::PrintToString(log);
    const std::string created = "Creating temporary file: ";
    ASSERT_TRUE(log[5].starts_with(created)) << log[5];
    const fs::path list(win32::Widen(log[5].substr(created.size())));
    EXPECT_EQ(list.parent_path(), temp);
    const std::string parameters =
        "Move *\"" + Text(list) + "\" \"" + drive + ":\\\" " + "/OverwriteOlder /Close";
    const std::vector<std::string> expected = {
        "Validating process configuration",
        "Target Drive: " + drive + ":\\",
        "TeraCopy Executable: " + copier,
        "Root Path: " + Text(root),
        "Source folders: 3",
        log[5],
        "Warning: Path does not exist (" + Text(root / "Music") + ")",
        "Folders to copy: 2",
        "Folders skipped: 1",
        "Launching TeraCopy",
        "TeraCopy command line parameters: " + parameters,
    };
    EXPECT_EQ(log, expected);

    const auto seen = test::AwaitCopierRecord(record);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->commandLine, parameters);
    EXPECT_EQ(seen->listBytes,
              Text(root / "Photos") + "\r\n" + Text(root) + "\\M" + sample.fittingByte + "sik\r\n");
}

} // namespace
} // namespace velcrest
