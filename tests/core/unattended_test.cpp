// The unattended run and the program's command line, on every platform.
#include "app/unattended.h"
#include "builtprogram.h"
#include "copierrecord.h"
#include "job/history.h"
#include "sandbox.h"
#include "settings/utils.h"
#include "teststore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
constexpr auto kUser = RegistryRoot::CurrentUser;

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
    Unattended() {
        store.createSettingsKey();
        fs::create_directories(data.path() / "Data" / "Photos");
        WriteSettingString(kUser, SettingsKey, "TargetDrive", "C");
        WriteSettingString(kUser, SettingsKey, "ExecutablePath",
                           test::BuiltProgram(VELCREST_RECORDING_COPIER));
        WriteSettingString(kUser, SettingsKey, "RootDirectory", (data.path() / "Data").string());
        WriteSettingString(kUser, SettingsKey, "SourceDirectories", "Photos;Music");
        test::SetEnv("VELCREST_RECORD", (data.path() / "record").string());
    }
    ~Unattended() override { test::SetEnv("VELCREST_RECORD_EXIT", "0"); }

    int Run(const std::string& exitStatus) {
        test::SetEnv("VELCREST_RECORD_EXIT", exitStatus);
        out.str({});
        return UnattendedJob(out, &history).Run(false);
    }

    test::TempDir data;
    test::TestStore store;
    History history{(data.path() / "history.jsonl").string()};
    std::ostringstream out;
};

TEST_F(Unattended, RunsTheStoredJobWaitsForTheCopierAndRecordsTheRun) {
    EXPECT_EQ(Run("0"), 0) << out.str();
    EXPECT_EQ(out.str().rfind("Validating process configuration\n", 0), 0u);
    EXPECT_NE(out.str().find("Warning: Path does not exist ("), std::string::npos);
    EXPECT_TRUE(out.str().ends_with("TeraCopy finished: exit status 0\n")) << out.str();
    const auto seen = test::AwaitCopierRecord(data.path() / "record");
    ASSERT_TRUE(seen);
    const auto runs = history.Runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].exit);
    EXPECT_EQ(runs[0].exit->code, 0);
    EXPECT_EQ(runs[0].skipped, 1);
}

TEST_F(Unattended, AFailingCopierOrAFailedCheckEndsWithOne) {
    EXPECT_EQ(Run("3"), 1);
    EXPECT_TRUE(out.str().ends_with("Error: TeraCopy failed: exit status 3\n")) << out.str();
    ASSERT_EQ(history.Runs().size(), 1u);
    EXPECT_EQ(history.Runs()[0].exit->code, 3);

    WriteSettingString(kUser, SettingsKey, "SourceDirectories", "");
    EXPECT_EQ(Run("0"), 1);
    EXPECT_NE(out.str().find("Error: You must define at least one Source Folder location"),
              std::string::npos);
    // The run that stopped is on record too.
    ASSERT_EQ(history.Runs().size(), 2u);
    EXPECT_EQ(OutcomeText(history.Runs()[0], {}),
              "Failed: You must define at least one Source Folder location");
}

} // namespace
} // namespace velcrest
