/*
 * Runs CopyJob against settings written beforehand and judges it by its log lines, the files it
 * writes and what the copier is given. The first test starts a recording program, which leaves its
 * record in the file named by VELCREST_RECORD; the others pass a launch function of their own. The
 * settings key has to be created before the values are written, because the writing calls do not
 * create it, and the values have to be there before Run.
 */
#include "copierrecord.h"
#include "job/copyjob.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "settings/utils.h"
#include "teststore.h"
#include "wintest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A whole job on Windows: the settings in the registry, the target a removable drive of the
// drive table, the list file in the ANSI code page in the user's temporary folder, and the
// copier started through the shell.
namespace velcrest {
namespace {

namespace fs = std::filesystem;
constexpr auto kUser = RegistryRoot::CurrentUser;

// Paths are compared with settings and log lines as narrow text, so each goes through
// win32::Narrow; win32::Widen turns the logged paths back into file names.
std::string Text(const fs::path& path) {
    return win32::Narrow(path.wstring());
}

TEST(WindowsJob, ListsTheExistingFoldersAndStartsTheCopierThroughTheShell) {
    const char* removable = std::getenv("VELCREST_TEST_REMOVABLE_DRIVE");
    ASSERT_TRUE(removable && *removable) << "scripts/test-windows names a removable drive";
    // Stored in lower case and expected so again below: a drive "e" shows as "e:\" both in the log
    // and in the parameters.
    const std::string drive(1, static_cast<char>(std::tolower(*removable)));
    const test::CodePageSample sample = test::SampleForThisCodePage();

    const test::TempDir dir;
    const fs::path temp = dir.path() / "temp";
    const fs::path root = dir.path() / "Data";
    // The sample character takes one byte in the ANSI code page, so this name alone does not force
    // the list file into UTF-16.
    const std::wstring music = win32::Widen("M" + sample.fitting + "sik");
    // No Music folder is made, although the settings name one: it gives the warning and the one
    // skipped folder.
    for (const auto& folder : {temp, root / "Photos", root / music}) {
        fs::create_directories(folder);
    }
    // Has to stand before Run, which creates the list file in the folder that TMP and TEMP name,
    // and has to last until the test ends.
    const test::TempFolderAt userTemp(temp.wstring());
    const fs::path record = dir.path() / "record";
    // The copier is started by the job, so the place for its record must be in the environment
    // before Run.
    test::SetEnv("VELCREST_RECORD", Text(record));
    const std::string copier = test::BuiltProgram(VELCREST_RECORDING_COPIER);

    test::TestStore store;
    store.createSettingsKey();
    WriteSettingString(kUser, SettingsKey, "TargetDrive", drive);
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", copier);
    WriteSettingString(kUser, SettingsKey, "RootDirectory", Text(root));
    // Three names divided by semicolons, each taken under the root. The job keeps this order in
    // the list file.
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos;Music;" + Text(music));
    WriteSettingString(kUser, SettingsKey, "OperationStr", "Move");
    WriteSettingBool(kUser, SettingsKey, "CloseTeraCopy", true);

    std::vector<std::string> log;
    CopyJob([&](const std::string& line) { log.push_back(line); }).Run();

    // The count must hold before log[5] is read. That line carries a file name chosen at run time,
    // so it is checked by its beginning and its folder and then put into the expected log as it
    // stands.
    ASSERT_EQ(log.size(), 11u) << testing::PrintToString(log);
    const std::string created = "Creating temporary file: ";
    ASSERT_TRUE(log[5].starts_with(created)) << log[5];
    const fs::path list(win32::Widen(log[5].substr(created.size())));
    EXPECT_EQ(list.parent_path(), temp);
    // For drive "e" this reads: Move *"<list>" "e:\" /OverwriteOlder /Close. The first word is
    // OperationStr, and /OverwriteOlder appears although no setting here asks for it.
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

    // The copier is a process of its own, so its record may come after Run has returned and is
    // waited for. Without a record the test ends before seen is dereferenced.
    const auto seen = test::AwaitCopierRecord(record);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->commandLine, parameters);
    // The file holds the sample character as its single code-page byte, unlike the narrow text of
    // the log: under code page 1252 the name is M, 0xFC, sik. Music is left out, as it does not
    // exist.
    EXPECT_EQ(seen->listBytes,
              Text(root / "Photos") + "\r\n" + Text(root) + "\\M" + sample.fittingByte + "sik\r\n");
}

// The removable drive R holds one volume, T another with its own serial number: a backup set
// up for T's volume never goes to R.
TEST(WindowsJob, AnotherVolumeUnderTheChosenLetterStopsTheJob) {
    const char* other = std::getenv("VELCREST_TEST_OTHER_DRIVE");
    const char* removable = std::getenv("VELCREST_TEST_REMOVABLE_DRIVE");
    ASSERT_TRUE(other && removable) << "scripts/test-windows names two removable drives";
    const auto chosen = FindDrive(*other);
    const auto present = FindDrive(*removable);
    ASSERT_TRUE(chosen && present);
    // The test rests on these two checks: with an empty identity, or the same one on both drives,
    // a wrong volume could not be told from the right one.
    ASSERT_FALSE(chosen->volumeId.empty());
    ASSERT_NE(chosen->volumeId, present->volumeId);
    EXPECT_EQ(chosen->label, "OTHER");

    const test::TempDir dir;
    fs::create_directories(dir.path() / "Data" / "Photos");
    test::TestStore store;
    store.createSettingsKey();
    // The letter of one drive is stored with the volume identity and the label of the other, as if
    // a different disk had taken the letter since the choice.
    WriteSettingString(kUser, SettingsKey, "TargetDrive", std::string(1, *removable));
    WriteSettingString(kUser, SettingsKey, "TargetVolume", chosen->volumeId);
    WriteSettingString(kUser, SettingsKey, "TargetLabel", chosen->label);
    WriteSettingString(kUser, SettingsKey, "ExecutablePath",
                       test::BuiltProgram(VELCREST_RECORDING_COPIER));
    WriteSettingString(kUser, SettingsKey, "RootDirectory", Text(dir.path() / "Data"));
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos");

    std::vector<std::string> log;
    int launches = 0;
    // Stands in for the real start: it counts the calls and returns no error text, which the job
    // takes as a successful launch.
    const auto launch = [&](const LaunchRequest&, ExitHandler) -> std::optional<std::string> {
        ++launches;
        return std::nullopt;
    };
    EXPECT_FALSE(CopyJob([&](const std::string& line) { log.push_back(line); }, {}, launch).Run());
    ASSERT_GE(log.size(), 3u);
    // The message names both volumes by label and identity, first the one found under the letter,
    // then the one chosen, and it comes before any launch.
    EXPECT_EQ(log[2], "Error: Target drive " + std::string(1, *removable) +
                          ":\\ holds the volume \"" + present->label + "\" (" + present->volumeId +
                          "), not the volume \"OTHER\" (" + chosen->volumeId +
                          ") chosen for this backup");
    EXPECT_EQ(launches, 0);

    // Only the letter changes, and now it agrees with the stored volume. The count going from 0 to
    // 1 shows that the volume alone had stopped the first run.
    WriteSettingString(kUser, SettingsKey, "TargetDrive", std::string(1, *other));
    EXPECT_TRUE(CopyJob([&](const std::string& line) { log.push_back(line); }, {}, launch).Run());
    EXPECT_EQ(launches, 1);
}

// Windows reads "Data\..." as Data itself and "Data\F:x" as F:x: no name that names the root,
// its parent, another drive or a folder elsewhere reaches the copier.
TEST(WindowsJob, ANameThatIsNoFolderOfTheRootIsSkipped) {
    const char* removable = std::getenv("VELCREST_TEST_REMOVABLE_DRIVE");
    ASSERT_TRUE(removable && *removable) << "scripts/test-windows names a removable drive";
    const test::TempDir dir;
    const fs::path root = dir.path() / "Data";
    fs::create_directories(root / "Photos");
    fs::create_directories(dir.path() / "Other");
    test::TestStore store;
    store.createSettingsKey();
    WriteSettingString(kUser, SettingsKey, "TargetDrive", std::string(1, *removable));
    WriteSettingString(kUser, SettingsKey, "ExecutablePath",
                       test::BuiltProgram(VELCREST_RECORDING_COPIER));
    WriteSettingString(kUser, SettingsKey, "RootDirectory", Text(root));
    // Dots and blanks could lead to the root or its parent, "Photos\.." leads back to the root,
    // and the others point outside it. The folder Other does exist, so its two entries are refused
    // for their form and not as missing.
    const std::vector<std::string> refused = {
        "",   ".",        "..", "...", " ", "Photos\\..", "..\\Other", Text(dir.path() / "Other"),
        "C:", "\\Windows"};
    // Builds "Photos;;.;..;...; ;" and so on. The empty name becomes two semicolons in a row and
    // still has to be reported, not silently dropped.
    std::string names = "Photos";
    for (const std::string& name : refused) {
        names += ";" + name;
    }
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", names);

    std::vector<std::string> log;
    std::vector<std::string> listed;
    const auto launch = [&](const LaunchRequest& request,
                            ExitHandler) -> std::optional<std::string> {
        // The second argument is the list file's path behind a star, which substr(1) takes off
        // below. at() throws if there are fewer arguments, where an index would read past the end.
        listed.push_back(request.arguments.at(1));
        return std::nullopt;
    };
    // Refused names do not fail the job: one good folder is enough for Run to return true and to
    // launch once.
    EXPECT_TRUE(CopyJob([&](const std::string& line) { log.push_back(line); }, {}, launch).Run());
    for (const std::string& name : refused) {
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "Warning: \"" + name +
                                "\" is not the name of a folder in the root directory; skipped"),
                  log.end())
            << name;
    }
    EXPECT_NE(std::find(log.begin(), log.end(), "Folders to copy: 1"), log.end());
    ASSERT_EQ(listed.size(), 1u);
    // Opened as binary, because text mode on Windows turns CR LF into LF and the comparison would
    // fail.
    std::ifstream list(fs::path(win32::Widen(listed[0].substr(1))), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(list), {}),
              Text(root / "Photos") + "\r\n");
}

// velcrest-copy.exe, known by its name in any letter case, gets the patterns in a file of its
// own written as the list file is: in the ANSI code page while every pattern fits it, else
// wholly as UTF-16LE with a byte-order mark.
TEST(WindowsJob, TheExclusionFileIsWrittenInTheListFilesEncodings) {
    const char* removable = std::getenv("VELCREST_TEST_REMOVABLE_DRIVE");
    ASSERT_TRUE(removable && *removable) << "scripts/test-windows names a removable drive";
    const test::CodePageSample sample = test::SampleForThisCodePage();
    const test::TempDir dir;
    fs::create_directories(dir.path() / "Data" / "Photos");
    const fs::path velcrestCopy = dir.path() / "Velcrest-Copy.EXE";
    // The launch function below starts nothing, so the copy only has to be a file of that name at
    // the configured path.
    fs::copy_file(win32::Widen(test::BuiltProgram(VELCREST_RECORDING_COPIER)), velcrestCopy);

    test::TestStore store;
    store.createSettingsKey();
    WriteSettingString(kUser, SettingsKey, "TargetDrive", std::string(1, *removable));
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", Text(velcrestCopy));
    WriteSettingString(kUser, SettingsKey, "RootDirectory", Text(dir.path() / "Data"));
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos");
    const auto launch = [](const LaunchRequest&, ExitHandler) -> std::optional<std::string> {
        return std::nullopt;
    };
    const std::string fits = "M" + sample.fitting + "sik/";
    const std::wstring missing = win32::Widen(sample.missing + "/");
    // Under code page 1252 the first case is "Müsik/;*.tmp", stored with ü as 0xFC. The second is
    // "Ж/;*.tmp", where one pattern turns the whole file: FF FE, then 16 04 for Ж, 2F 00 for the
    // slash, and two bytes for each further character, "*.tmp" included.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {fits + ";*.tmp", "M" + std::string(1, sample.fittingByte) + "sik/\r\n*.tmp\r\n"},
        {sample.missing + "/;*.tmp", test::Utf16LeBytes(missing + L"\r\n*.tmp\r\n", true)},
    };
    for (const auto& [patterns, bytes] : cases) {
        SCOPED_TRACE(patterns);
        WriteSettingString(kUser, SettingsKey, "ExcludePatterns", patterns);
        // A new log for each case, so that back() is the last line of this job and not of the one
        // before.
        std::vector<std::string> log;
        CopyJob job([&](const std::string& line) { log.push_back(line); }, {}, launch);
        ASSERT_TRUE(job.Run());
        ASSERT_FALSE(job.ExcludeFile().empty());
        EXPECT_NE(
            std::find(log.begin(), log.end(), "Creating exclusion file: " + job.ExcludeFile()),
            log.end());
        // The parameters are the last thing logged, and the exclusion option is the last of the
        // parameters.
        EXPECT_TRUE(log.back().ends_with(" /Exclude:\"" + job.ExcludeFile() + "\"")) << log.back();
        std::ifstream in(fs::path(win32::Widen(job.ExcludeFile())), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    }
}

} // namespace
} // namespace velcrest
