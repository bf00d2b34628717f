// The unattended run and the program's command line, on every platform.
#include "app/unattended.h"
#include "builtprogram.h"
#include "copierrecord.h"
#include "forwardingstore.h"
#include "job/history.h"
#include "sandbox.h"
#include "settings/utils.h"
#include "teststore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
constexpr auto kUser = RegistryRoot::CurrentUser;

// The arguments come without the program's name. The order of --run and --when-mounted is free,
// but a repeated --run, a second mode beside it, or --when-mounted alone makes the whole line
// wrong.
TEST(ProgramOptions, TellTheWindowProgramFromAnUnattendedRun) {
    using Mode = ProgramOptions::Mode;
    const std::vector<std::pair<std::vector<std::string>, Mode>> cases = {
        {{}, Mode::Window},
        {{"-platform", "offscreen"}, Mode::Window}, // the toolkit's own
        {{"--run"}, Mode::Run},
        {{"--run", "--when-mounted"}, Mode::Run},
        {{"--when-mounted", "--run"}, Mode::Run},
        {{"--help"}, Mode::Help},
        {{"-h"}, Mode::Help},
        {{"--version"}, Mode::Version},
        {{"--when-mounted"}, Mode::Wrong},
        {{"--run", "--run"}, Mode::Wrong},
        {{"--run", "--version"}, Mode::Wrong},
        {{"--frobnicate"}, Mode::Wrong},
    };
    for (const auto& [arguments, mode] : cases) {
        const ProgramOptions options = ParseProgramOptions(arguments);
        EXPECT_EQ(options.mode, mode) << testing::PrintToString(arguments);
        EXPECT_EQ(options.problem.empty(), mode != Mode::Wrong);
    }
    EXPECT_TRUE(ParseProgramOptions({"--run", "--when-mounted"}).whenMounted);
}

// RunCommandLine takes the program's name first, unlike ParseProgramOptions. It gives an exit
// status, or std::nullopt when the arguments ask for the window and so settle no status.
TEST(ProgramOptions, AWrongCommandLineExitsWithTwoAndTheUsage) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCommandLine({"velcrest", "--frobnicate"}, out, err), 2);
    EXPECT_EQ(
        err.str().rfind("velcrest: unknown or misplaced argument: --frobnicate\n\nUsage: ", 0), 0u);
    EXPECT_EQ(RunCommandLine({"velcrest"}, out, err), std::nullopt);
    EXPECT_EQ(RunCommandLine({"velcrest", "--help"}, out, err), 0);
    EXPECT_NE(out.str().find("--when-mounted"), std::string::npos);
}

// The example backup to drive C (there on every machine) with the recording copier, which
// ends with the status it is told; the history in a temporary folder.
class Unattended : public testing::Test {
protected:
    // The key is created before values are written to it. Photos is listed and exists, Music is
    // listed but not created, and Video exists but is not listed; the tests below count on all
    // three.
    Unattended() {
        store.createSettingsKey();
        fs::create_directories(data.path() / "Data" / "Photos");
        fs::create_directories(data.path() / "Data" / "Video");
        WriteSettingString(kUser, SettingsKey, "TargetDrive", "C");
        WriteSettingString(kUser, SettingsKey, "ExecutablePath",
                           test::BuiltProgram(VELCREST_RECORDING_COPIER));
        WriteSettingString(kUser, SettingsKey, "RootDirectory", (data.path() / "Data").string());
        WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos;Music");
        test::SetEnv("VELCREST_RECORD", (data.path() / "record").string());
    }
    // The environment belongs to the whole process, so a failing status set by one test would
    // otherwise reach the copiers of later ones.
    ~Unattended() override { test::SetEnv("VELCREST_RECORD_EXIT", "0"); }

    // Runs the stored job once and returns its exit status. The streams are emptied so that they
    // show this run alone, and the old record is deleted so that AwaitCopierRecord cannot take it
    // for the new one. The history is kept, so runs add up within a test.
    int Run(const std::string& exitStatus) {
        test::SetEnv("VELCREST_RECORD_EXIT", exitStatus);
        out.str({});
        err.str({});
        fs::remove(data.path() / "record");
        return UnattendedJob(out, err, &history).Run(false);
    }

    test::TempDir data;
    test::TestStore store;
    // The path comes from data, which therefore has to be declared first: members are built in the
    // order of declaration.
    History history{(data.path() / "history.jsonl").string()};
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(Unattended, RunsTheStoredJobWaitsForTheCopierAndRecordsTheRun) {
    EXPECT_EQ(Run("0"), 0) << out.str() << err.str();
    EXPECT_EQ(out.str().rfind("Validating process configuration\n", 0), 0u);
    EXPECT_NE(out.str().find("Warning: Path does not exist ("), std::string::npos);
    EXPECT_TRUE(out.str().ends_with("TeraCopy finished: exit status 0\n")) << out.str();
    EXPECT_EQ(err.str(), "");
    const auto seen = test::AwaitCopierRecord(data.path() / "record");
    ASSERT_TRUE(seen);
    const auto runs = history.Runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].exit);
    EXPECT_EQ(runs[0].exit->code, 0);
    EXPECT_EQ(runs[0].skipped, 1);
}

// Errors go where a log keeps errors; every other line goes to the output.
TEST_F(Unattended, AFailingCopierOrAFailedCheckEndsWithOneAndIsRecorded) {
    // The copier's status does not pass through: 3 becomes 1 for the run, while the error line and
    // the history keep the 3.
    EXPECT_EQ(Run("3"), 1);
    EXPECT_EQ(err.str(), "Error: TeraCopy failed: exit status 3\n");
    EXPECT_EQ(out.str().find("Error: "), std::string::npos) << out.str();
    ASSERT_EQ(history.Runs().size(), 1u);
    EXPECT_EQ(history.Runs()[0].exit->code, 3);

    // Two settings are wrong at once and both are reported, so the check goes on after the first
    // problem. Run("0") shows that the 1 is not the copier's.
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "");
    WriteSettingString(kUser, SettingsKey, "OperationStr", "Delete");
    EXPECT_EQ(Run("0"), 1);
    EXPECT_EQ(err.str(), "Error: You must define at least one Source Folder location\n"
                         "Error: Unknown operation \"Delete\": the copier knows Copy, Move and "
                         "Test\n");
    EXPECT_EQ(out.str().find("Error: "), std::string::npos) << out.str();
    ASSERT_EQ(history.Runs().size(), 2u);
    // Runs() has the newest run first, so index 0 is now the failed check. Its problems are joined
    // with a semicolon, without the "Error: " prefix.
    EXPECT_EQ(OutcomeText(history.Runs()[0], {}),
              "Failed: You must define at least one Source Folder location; Unknown operation "
              "\"Delete\": the copier knows Copy, Move and Test");
}

// The list file is the run's own: no copier reads it once the run is over.
TEST_F(Unattended, TheListFileIsRemovedWhenTheRunIsOver) {
    const auto listFile = [this] {
        const auto runs = history.Runs();
        return runs.empty() ? std::string() : runs[0].listFile;
    };
    for (const char* status : {"0", "3"}) {
        SCOPED_TRACE(status);
        Run(status);
        // The record proves that the copier was started, so a missing list file means removal and
        // not a run that ended early.
        ASSERT_TRUE(test::AwaitCopierRecord(data.path() / "record"));
        ASSERT_FALSE(listFile().empty());
        EXPECT_FALSE(fs::exists(listFile())) << listFile();
    }
    // With only the missing Music listed, nothing is left to copy. The history still names a list
    // file for this run, and that one has to be gone too.
    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Music");
    EXPECT_EQ(Run("0"), 1);
    EXPECT_NE(err.str().find("Error: Cancelling operation, no files to copy"), std::string::npos);
    ASSERT_FALSE(listFile().empty());
    EXPECT_FALSE(fs::exists(listFile())) << listFile();
}

// velcrest-copy's file of exclusion patterns is the run's own too.
TEST_F(Unattended, TheExclusionFileIsRemovedWithTheListFile) {
    const fs::path recording = test::BuiltProgram(VELCREST_RECORDING_COPIER);
    // The recording copier runs under the name velcrest-copy, since the exclusion file belongs to
    // that copier. The extension is carried over because Windows programs need theirs.
    const fs::path velcrestCopy = data.path() / ("velcrest-copy" + recording.extension().string());
    fs::copy_file(recording, velcrestCopy);
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", velcrestCopy.string());
    WriteSettingString(kUser, SettingsKey, "ExcludePatterns", "*.tmp;Thumbs.db");

    EXPECT_EQ(Run("0"), 0) << out.str() << err.str();
    const std::string logged = out.str();
    const std::string created = "Creating exclusion file: ";
    const std::size_t at = logged.find(created);
    ASSERT_NE(at, std::string::npos) << logged;
    // The log line is where the test learns the path. If the label begins at 100, its 25
    // characters put from at 125; with the line break at 160, the path is the 35 characters
    // between.
    const std::size_t from = at + created.size();
    const std::string excludeFile = logged.substr(from, logged.find('\n', from) - from);
    const auto seen = test::AwaitCopierRecord(data.path() / "record");
    ASSERT_TRUE(seen);
    // Windows hands the copier the command line, with the switch's path quoted.
    if (seen->commandLine) {
        EXPECT_TRUE(seen->commandLine->ends_with(" /Exclude:\"" + excludeFile + "\""))
            << *seen->commandLine;
    } else {
        EXPECT_EQ(seen->arguments.back(), "/Exclude:" + excludeFile);
    }
    EXPECT_FALSE(fs::exists(excludeFile)) << excludeFile;
}

// Passes reads to the test's store; once the first read has been answered, the settings
// change as when a sync tool replaces the file during a run.
class ChangingAfterTheFirstRead : public test::ForwardingStore {
public:
    ChangingAfterTheFirstRead(std::unique_ptr<KeyStore> inner,
                              std::map<std::string, std::string> change)
        : ForwardingStore(std::move(inner)), change_(std::move(change)) {}

    std::optional<RegistryValue> readValue(RegistryRoot root, const std::string& key,
                                           const std::string& name) override {
        // The value is fetched before the change, so the first reader still gets the old settings.
        auto value = ForwardingStore::readValue(root, key, name);
        Change();
        return value;
    }
    std::vector<std::optional<RegistryValue>>
    readValues(RegistryRoot root, const std::string& key,
               const std::vector<std::string>& names) override {
        auto values = ForwardingStore::readValues(root, key, names);
        Change();
        return values;
    }

private:
    // Writes straight to the inner store and then empties the map, so only the first read of
    // either kind sets off the change; later calls find nothing to write.
    void Change() {
        for (const auto& [name, value] : change_) {
            inner().writeValue(kUser, SettingsKey, name, RegistryString(value));
        }
        change_.clear();
    }

    std::map<std::string, std::string> change_;
};

// A run that read its settings piece by piece would mix two versions. What is expected here is all
// from before the change: Copy, /OverwriteOlder and Photos. Video exists on disk, so it would turn
// up in the list if the new value got through.
TEST_F(Unattended, TheRunWorksWithOneVersionOfTheSettings) {
    UseSettingsRegistry(std::make_unique<ChangingAfterTheFirstRead>(
        store.open(), std::map<std::string, std::string>{{"SourceDirectories", "Video"},
                                                         {"OperationStr", "Move"},
                                                         {"ProcessingStr", "/SkipAll"}}));
    EXPECT_EQ(Run("0"), 0) << out.str() << err.str();
    const auto seen = test::AwaitCopierRecord(data.path() / "record");
    ASSERT_TRUE(seen);
    // On Windows the target "C:\" runs into what follows it when the command line is split.
    ASSERT_GE(seen->arguments.size(), 3u);
    EXPECT_EQ(seen->arguments[0], "Copy");
    // A space after each argument lets the search find /OverwriteOlder as a whole word even where
    // it was run together with the target into one argument.
    std::string arguments;
    for (const std::string& argument : seen->arguments) {
        arguments += argument + " ";
    }
    EXPECT_NE(arguments.find(" /OverwriteOlder "), std::string::npos) << arguments;
    ASSERT_TRUE(seen->listBytes);
    EXPECT_NE(seen->listBytes->find("Photos"), std::string::npos) << *seen->listBytes;
    EXPECT_EQ(seen->listBytes->find("Video"), std::string::npos) << *seen->listBytes;
}

} // namespace
} // namespace velcrest
