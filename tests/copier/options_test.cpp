/*
 * Checks how the copier's argument words become a job, and how one raw Windows command line
 * becomes words. Each parameterised suite pairs a struct, holding input and expected outcome, with
 * one test body that runs for every row of its table. Accepted rows must give a request and an
 * empty error; rejected rows must give an error and no request. Further tests cover the version
 * and exclusion switches, the help text and the splitter. The rows share no state, so they can run
 * in any order.
 */
#include "copier/options.h"

#include <gtest/gtest.h>

using namespace velcrest::copier;

namespace {

struct Accepted {
    std::vector<std::string> args;
    // For a preview this is the operation being previewed, so {"preview", "*l", "/t", "/move",
    // "/SkipAll"} expects Move here and the preview flag set separately.
    Operation operation;
    // The list file argument without its leading '*': "*l" gives "l", and "*--help" gives
    // "--help".
    std::string listFile;
    std::string target;
    ExistingMode existing;
    bool closeWhenDone;
    // Set by --no-window before the operation or after the target, and also by a preview, whose
    // rows pass no such option.
    bool noWindow;
    // Kept last with a default so that rows which are not previews can end after noWindow. The
    // structs are filled by position, so a field added in the middle would shift the values of
    // every row.
    bool preview = false;
};

// Short names in test listings.
void PrintTo(const Accepted& c, std::ostream* os) {
    *os << testing::PrintToString(c.args);
}

class AcceptedCommandLine : public testing::TestWithParam<Accepted> {};

// Compares every field of the result with its row, so a switch that disturbs an unrelated setting
// fails too.
TEST_P(AcceptedCommandLine, GivesTheJob) {
    const Accepted& c = GetParam();
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    // ASSERT leaves the test at once, while EXPECT carries on. Both checks here must stop it,
    // because the lines below dereference the optional request. The parser's message is streamed
    // so that a failure shows why the line was refused.
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    ASSERT_TRUE(parsed.request.has_value());
    EXPECT_EQ(parsed.request->job.operation, c.operation);
    EXPECT_EQ(parsed.request->job.listFile, c.listFile);
    EXPECT_EQ(parsed.request->job.target, c.target);
    EXPECT_EQ(parsed.request->job.existing, c.existing);
    EXPECT_EQ(parsed.request->closeWhenDone, c.closeWhenDone);
    EXPECT_EQ(parsed.request->noWindow, c.noWindow);
    EXPECT_EQ(parsed.request->job.preview, c.preview);
}

// Position decides what a word means. In {"Copy", "*l", "--no-window"} the third word is the
// target, so noWindow stays false; in the row where it follows "/RenameDestination" and "/Close",
// the target is already taken and it counts as the option. A leading --no-window does not use up
// the operation's place. Operation words and switches match in any letter case, as "move" and
// "/CLOSE" show. With no switches the result is OverwriteOlder and a window that stays open.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedCommandLine,
    testing::Values(
        // As the job launches it.
        Accepted{
            {"Copy", "*/tmp/tmpAbc123.tmp", "/media/ann/STICK/", "/OverwriteOlder", "/NoClose"},
            Operation::Copy,
            "/tmp/tmpAbc123.tmp",
            "/media/ann/STICK/",
            ExistingMode::OverwriteOlder,
            false,
            false},
        Accepted{{"move", "*", "/tmp/list with spaces.tmp", "/media/x/", "/renamecopied", "/CLOSE"},
                 Operation::Move,
                 "/tmp/list with spaces.tmp",
                 "/media/x/",
                 ExistingMode::RenameCopied,
                 true,
                 false},
        Accepted{{"TEST", "*l", "/t", "/SkipAll", "/Close"},
                 Operation::Test,
                 "l",
                 "/t",
                 ExistingMode::SkipAll,
                 true,
                 false},
        // Switches in either order, or left out for their defaults.
        Accepted{{"Copy", "*l", "/t", "/NoClose", "/OverwriteAll"},
                 Operation::Copy,
                 "l",
                 "/t",
                 ExistingMode::OverwriteAll,
                 false,
                 false},
        Accepted{{"Copy", "*l", "/t"},
                 Operation::Copy,
                 "l",
                 "/t",
                 ExistingMode::OverwriteOlder,
                 false,
                 false},
        Accepted{{"--no-window", "Copy", "*l", "/t", "/OverwriteDiffSize"},
                 Operation::Copy,
                 "l",
                 "/t",
                 ExistingMode::OverwriteDiffSize,
                 false,
                 true},
        Accepted{{"Copy", "*l", "/t", "/RenameDestination", "/Close", "--no-window"},
                 Operation::Copy,
                 "l",
                 "/t",
                 ExistingMode::RenameDestination,
                 true,
                 true},
        // The target is data, even when it looks like a switch or an option.
        Accepted{{"Copy", "*--help", "/SkipAll"},
                 Operation::Copy,
                 "--help",
                 "/SkipAll",
                 ExistingMode::OverwriteOlder,
                 false,
                 false},
        Accepted{{"Copy", "*l", "--no-window"},
                 Operation::Copy,
                 "l",
                 "--no-window",
                 ExistingMode::OverwriteOlder,
                 false,
                 false},
        Accepted{{"Copy", "*$(rm -rf ~); echo", "/t/`id`"},
                 Operation::Copy,
                 "$(rm -rf ~); echo",
                 "/t/`id`",
                 ExistingMode::OverwriteOlder,
                 false,
                 false},
        Accepted{{"Restore", "*l", "/t", "/OverwriteAll"},
                 Operation::Restore,
                 "l",
                 "/t",
                 ExistingMode::OverwriteAll,
                 false,
                 false},
        // A preview is of Copy unless a switch names another operation; it has no window.
        Accepted{{"Preview", "*l", "/t"},
                 Operation::Copy,
                 "l",
                 "/t",
                 ExistingMode::OverwriteOlder,
                 false,
                 true,
                 true},
        Accepted{{"preview", "*l", "/t", "/move", "/SkipAll"},
                 Operation::Move,
                 "l",
                 "/t",
                 ExistingMode::SkipAll,
                 false,
                 true,
                 true},
        Accepted{{"Preview", "*l", "/t", "/Restore"},
                 Operation::Restore,
                 "l",
                 "/t",
                 ExistingMode::OverwriteOlder,
                 false,
                 true,
                 true}));

struct Rejected {
    std::vector<std::string> args;
    // A piece of the expected message, so the wording around it may change freely. It must not be
    // empty: find returns 0 for an empty string, and the check would then pass for any error.
    std::string messagePart;
};

// Short names in test listings.
void PrintTo(const Rejected& c, std::ostream* os) {
    *os << c.messagePart;
}

class RejectedCommandLine : public testing::TestWithParam<Rejected> {};

// Requires both that no request comes back and that the error names the right cause, so a line
// refused for some other reason still fails.
TEST_P(RejectedCommandLine, SaysWhy) {
    const ParsedCommandLine parsed = ParseCommandLine(GetParam().args);
    EXPECT_FALSE(parsed.request.has_value());
    EXPECT_NE(parsed.error.find(GetParam().messagePart), std::string::npos) << parsed.error;
}

// The first rows drop or spoil the operation, list file and target in turn, so each has its own
// message. A limit must be digits to its end: "ten", "-1", "1e3" and nothing at all are refused,
// and so is 99999999999, which exceeds 32 bits, rather than being wrapped. A well-formed dated
// name followed by "/../x" is refused too, so matching just the beginning is not enough. "/Move"
// is a switch for Preview and unknown after Copy. A plain Preview counts as Copy, hence its
// refusal of /FromVersion.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedCommandLine,
    testing::Values(
        Rejected{{}, "operation is missing"},
        Rejected{{"Copyy", "*l", "/t"}, "unknown operation 'Copyy'"},
        Rejected{{"Copy"}, "list file is missing"},
        Rejected{{"Copy", "l", "/t"}, "expected the list file as *<path>"},
        Rejected{{"Copy", "*"}, "list file's path is empty"},
        Rejected{{"Copy", "*l"}, "target folder is missing"},
        Rejected{{"Copy", "*l", ""}, "target folder's path is empty"},
        Rejected{{"Copy", "*l", "/t", "/Overwrite"}, "unknown switch '/Overwrite'"},
        Rejected{{"Copy", "*l", "/t", "extra"}, "unknown switch 'extra'"},
        Rejected{{"Copy", "*l", "/t", "/SkipAll", "/OverwriteAll"},
                 "more than one existing-file switch"},
        Rejected{{"Copy", "*l", "/t", "/Close", "/NoClose"}, "more than one close switch"},
        Rejected{{"--verbose", "Copy", "*l", "/t"}, "unknown option '--verbose'"},
        Rejected{{"Copy", "*l", "/t", "/KeepVersions", "/KeepDays:ten"},
                 "'/KeepDays:ten' is not a whole number"},
        Rejected{{"Copy", "*l", "/t", "/KeepVersions", "/KeepDays:-1"},
                 "'/KeepDays:-1' is not a whole number"},
        Rejected{{"Copy", "*l", "/t", "/KeepVersions", "/KeepCount:"},
                 "'/KeepCount:' is not a whole number"},
        Rejected{{"Copy", "*l", "/t", "/KeepVersions", "/KeepCount:1e3"},
                 "'/KeepCount:1e3' is not a whole number"},
        Rejected{{"Copy", "*l", "/t", "/KeepVersions", "/KeepCount:99999999999"},
                 "'/KeepCount:99999999999' is not a whole number"},
        // Only a dated folder's name: nothing that leads out of the versions folder.
        Rejected{{"Restore", "*l", "/t", "/FromVersion:../../etc"},
                 "'/FromVersion:../../etc' names no dated folder"},
        Rejected{{"Restore", "*l", "/t", "/FromVersion:2026-08-01 203015/../x"},
                 "names no dated folder"},
        Rejected{{"Restore", "*l", "/t", "/FromVersion:"}, "names no dated folder"},
        Rejected{{"Copy", "*l", "/t", "/FromVersion:2026-08-01 203015"}, "goes with Restore"},
        Rejected{{"Preview", "*l", "/t", "/FromVersion:2026-08-01 203015"}, "goes with Restore"},
        Rejected{{"Restore", "*l", "/t", "/FromVersion:2026-08-01 203015",
                  "/FromVersion:2026-08-02 203015"},
                 "more than one /FromVersion"},
        Rejected{{"Copy", "*l", "/t", "/KeepVersions", "/KeepDays:3", "/KeepDays:4"},
                 "more than one limit of this kind"},
        Rejected{{"Copy", "*l", "/t", "/KeepDays:3"}, "/KeepVersions, which is missing"},
        Rejected{{"Copy", "*l", "/t", "/KeepVersions", "/KeepVersions"},
                 "more than one /KeepVersions"},
        Rejected{{"Copy", "*l", "/t", "/Exclude:"}, "exclusion file's path is empty"},
        Rejected{{"Copy", "*l", "/t", "/Exclude:a", "/Exclude:b"}, "more than one /Exclude"},
        Rejected{{"Copy", "*l", "/t", "/Keep"}, "unknown switch '/Keep'"},
        Rejected{{"Copy", "*l", "/t", "/Move"}, "unknown switch '/Move'"},
        Rejected{{"Preview", "*l", "/t", "/Move", "/Restore"},
                 "more than one operation to preview"}));

// Holds just the switches under test; the test body puts the fixed words in front of them.
struct OwnSwitches {
    std::vector<std::string> switches;
    bool keepVersions;
    // Days first, then count: "/KeepDays:30" with "/KeepCount:10" gives {30, 10}. An empty {}
    // stands for the limits' defaults.
    velcrest::VersionLimits limits;
    std::string excludeFile;
};

// GoogleTest finds this through the argument's type, so it must stay in the same namespace as the
// struct; otherwise failures print the value in a generic form.
void PrintTo(const OwnSwitches& c, std::ostream* os) {
    *os << testing::PrintToString(c.switches);
}

class VersionAndExclusionSwitches : public testing::TestWithParam<OwnSwitches> {};

TEST_P(VersionAndExclusionSwitches, GiveTheJobItsVersionsAndExclusions) {
    // Uses /OverwriteAll because it differs from the default, OverwriteOlder. The last check below
    // can then tell whether an added switch reset the mode.
    std::vector<std::string> args{"Copy", "*l", "/t", "/OverwriteAll", "/NoClose"};
    // Added at the end because the operation, list file and target are recognised by position and
    // must come first.
    args.insert(args.end(), GetParam().switches.begin(), GetParam().switches.end());
    const ParsedCommandLine parsed = ParseCommandLine(args);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    const Job& job = parsed.request->job;
    EXPECT_EQ(job.keepVersions, GetParam().keepVersions);
    EXPECT_EQ(job.versionLimits, GetParam().limits);
    EXPECT_EQ(job.excludeFile, GetParam().excludeFile);
    EXPECT_EQ(job.existing, ExistingMode::OverwriteAll);
}

// In the fourth row "/keepcount:0" comes before "/KEEPVERSIONS" and is still accepted, so the need
// for /KeepVersions can't be judged until all switches are read. The exclusion path there holds a
// second colon: the value starts after the first one and runs to the end, giving "/tmp/my
// patterns:1.txt". "007" reads as 7, so that row expects {7, 0}. The last row shows that /Exclude
// works without /KeepVersions.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionAndExclusionSwitches,
    testing::Values(OwnSwitches{{}, false, {}, ""}, OwnSwitches{{"/KeepVersions"}, true, {}, ""},
                    // As the job passes them.
                    OwnSwitches{{"/KeepVersions", "/KeepDays:30", "/KeepCount:10",
                                 "/Exclude:C:\\Users\\ann\\Temp\\tmp1A2B.tmp"},
                                true,
                                {30, 10},
                                "C:\\Users\\ann\\Temp\\tmp1A2B.tmp"},
                    // Any letter case and order; 0 is no limit; the path is taken as it stands.
                    OwnSwitches{{"/exclude:/tmp/my patterns:1.txt", "/keepcount:0", "/KEEPVERSIONS",
                                 "/KeepDays:007"},
                                true,
                                {7, 0},
                                "/tmp/my patterns:1.txt"},
                    OwnSwitches{{"/Exclude:/tmp/p"}, false, {}, "/tmp/p"}));

// Help is recognised alone and after a complete command line. The usage text must contain each
// listed form exactly, placeholders and letter case included, so rewording the help means updating
// this list.
TEST(CommandLine, HelpAskedAnywhereShowsTheUsage) {
    EXPECT_TRUE(ParseCommandLine({"--help"}).showHelp);
    EXPECT_TRUE(ParseCommandLine({"Copy", "*l", "/t", "--help"}).showHelp);
    for (const char* documented :
         {"/RenameDestination", "/KeepVersions", "/KeepDays:N", "/KeepCount:N", "/Exclude:<file>",
          "Velcrest versions/YYYY-MM-DD HHMMSS", "/FromVersion:<dated folder>"}) {
        // EXPECT lets the loop go on, so one run reports every missing entry.
        EXPECT_NE(UsageText().find(documented), std::string::npos) << documented;
    }
}

struct Split {
    // Becomes part of the test's name through the lambda at the end of the table, so it must be
    // unique in the suite and made of letters and digits.
    std::string name;
    std::string line;
    // Includes the program's own name as the first word, unlike the rows for ParseCommandLine,
    // which start at the operation or an option.
    std::vector<std::string> words;
};

void PrintTo(const Split& c, std::ostream* os) {
    *os << c.name;
}

class SplitWindowsCommandLine : public testing::TestWithParam<Split> {};

TEST_P(SplitWindowsCommandLine, GivesTheWordsTheJobComposed) {
    EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitWindowsCommandLine,
    testing::Values(
        Split{"AsTheJobComposesIt",
              R"("C:\Program Files\Velcrest\velcrest-copy.exe" Copy *"C:\Temp\tmp1.tmp" "R:\" )"
              R"(/OverwriteOlder /NoClose)",
              {R"(C:\Program Files\Velcrest\velcrest-copy.exe)", "Copy", R"(*C:\Temp\tmp1.tmp)",
               R"(R:\)", "/OverwriteOlder", "/NoClose"}},
        Split{"SpacesInQuotedPaths",
              R"(velcrest-copy.exe Move *"C:\My Temp\a b.tmp" "\\server\share\" /SkipAll)",
              {"velcrest-copy.exe", "Move", R"(*C:\My Temp\a b.tmp)", R"(\\server\share\)",
               "/SkipAll"}},
        Split{"BlanksBetweenAndAround",
              " \tvelcrest-copy.exe  --no-window\tTest  ",
              {"velcrest-copy.exe", "--no-window", "Test"}},
        Split{
            "AnEmptyQuotedWord", R"(velcrest-copy.exe "" Copy)", {"velcrest-copy.exe", "", "Copy"}},
        Split{"NonAsciiKept",
              "velcrest-copy.exe Copy *\"C:\\\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.tmp\"",
              {"velcrest-copy.exe", "Copy", "*C:\\\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.tmp"}},
        Split{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

} // namespace
