/*
 * Checks the text and the argument list that the job hands to a copier, how velcrest-copy is
 * recognised by its path, and how the program's name is cut off a command line. The same parts are
 * composed in two forms: parameters gives one string with quotes, arguments gives a list without
 * them. The cases are tables of input and expected output, compared in full, so a changed blank or
 * quote fails.
 */
#include "app/commandTail.h"
#include "job/commandline.h"
#include "platform/copier.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace velcrest {
namespace {

// The parts of a copier's command line and the one string expected from them.
struct CommandLineCase {
    CopierCommandLine parts;
    std::string parameters;
};

// Quotes go around the list file and the target alone, and the star stands before the opening
// quote. An empty part still leaves its blank, as the two blanks before /NoClose in the last case
// show. The backslash at the end of a target is not doubled before the closing quote.
TEST(CopierCommandLine, ComposesTheFivePartsWithOnlyTheFormatsQuotes) {
    const std::vector<CommandLineCase> cases = {
        {{"Copy", "C:\\Temp\\tmp5A1.tmp", "E:\\", "/OverwriteOlder", "/NoClose"},
         "Copy *\"C:\\Temp\\tmp5A1.tmp\" \"E:\\\" /OverwriteOlder /NoClose"},
        {{"Move", "/tmp/tmpAb12Cd.tmp", "/media/ann/My Stick/", "/SkipAll", "/Close"},
         "Move *\"/tmp/tmpAb12Cd.tmp\" \"/media/ann/My Stick/\" /SkipAll /Close"},
        // Values go in as stored: nothing trimmed, case-folded or escaped.
        {{" test ", "/tmp/a \"b\".tmp", "e:\\", "", "/NoClose"},
         " test  *\"/tmp/a \"b\".tmp\" \"e:\\\"  /NoClose"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.parts.parameters(), c.parameters);
    }
}

// The star stays joined to the list file's path, and a path with blanks remains one argument
// without quotes.
TEST(CopierCommandLine, ArgumentsAreTheSamePartsWithoutQuotes) {
    const CopierCommandLine parts{"Copy", "/tmp/my list.tmp", "/media/ann/My Stick/",
                                  "/OverwriteOlder", "/NoClose"};
    EXPECT_EQ(parts.arguments(),
              (std::vector<std::string>{"Copy", "*/tmp/my list.tmp", "/media/ann/My Stick/",
                                        "/OverwriteOlder", "/NoClose"}));
}

// velcrest-copy's own switches follow the five parts: the limits only with /KeepVersions
// and only when set, the exclusion file quoted on a command line and bare as an argument.
TEST(CopierCommandLine, VelcrestCopysOwnSwitchesFollowTheFiveParts) {
    // The switches start with a blank because they are appended to the five parts as they stand.
    // The version comes last with a default, so that cases without one can leave it out.
    struct Case {
        bool keepVersions;
        VersionLimits limits;
        std::string excludeFile;
        std::string switches;
        std::vector<std::string> arguments;
        std::string fromVersion = {};
    };
    // A limit of 0 counts as not set: {0, 12} gives /KeepCount:12 and no /KeepDays. In the first
    // case the limits 30 and 5 yield nothing, since versions are not kept.
    const std::vector<Case> cases = {
        {false, {30, 5}, "", "", {}},
        {true, {0, 0}, "", " /KeepVersions", {"/KeepVersions"}},
        {true,
         {30, 5},
         "",
         " /KeepVersions /KeepDays:30 /KeepCount:5",
         {"/KeepVersions", "/KeepDays:30", "/KeepCount:5"}},
        {true, {0, 12}, "", " /KeepVersions /KeepCount:12", {"/KeepVersions", "/KeepCount:12"}},
        {false,
         {},
         "C:\\My Temp\\tmp5A2.tmp",
         " /Exclude:\"C:\\My Temp\\tmp5A2.tmp\"",
         {"/Exclude:C:\\My Temp\\tmp5A2.tmp"}},
        {true,
         {7, 0},
         "/tmp/tmpXy.tmp",
         " /KeepVersions /KeepDays:7 /Exclude:\"/tmp/tmpXy.tmp\"",
         {"/KeepVersions", "/KeepDays:7", "/Exclude:/tmp/tmpXy.tmp"}},
        {false,
         {},
         "",
         " /FromVersion:\"2026-08-01 203015\"",
         {"/FromVersion:2026-08-01 203015"},
         "2026-08-01 203015"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        // The five parts are the same in each case, so a difference can only come from the
        // switches.
        CopierCommandLine parts{"Copy", "/tmp/list.tmp", "/media/s/", "/OverwriteAll", "/NoClose"};
        parts.keepVersions = c.keepVersions;
        parts.limits = c.limits;
        parts.excludeFile = c.excludeFile;
        parts.fromVersion = c.fromVersion;
        EXPECT_EQ(parts.parameters(),
                  "Copy *\"/tmp/list.tmp\" \"/media/s/\" /OverwriteAll /NoClose" + c.switches);
        std::vector<std::string> arguments{"Copy", "*/tmp/list.tmp", "/media/s/", "/OverwriteAll",
                                           "/NoClose"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(parts.arguments(), arguments);
    }
}

// The last part of the path has to match as a whole: a folder of that name, as in
// /opt/velcrest-copy/run, does not count, nor does a name with something added before or after it.
TEST(IsVelcrestCopy, KnowsTheCopierByItsFileName) {
    EXPECT_TRUE(IsVelcrestCopy("/usr/bin/velcrest-copy"));
    EXPECT_TRUE(IsVelcrestCopy("velcrest-copy"));
    EXPECT_TRUE(IsVelcrestCopy(JoinPath(ProgramFilesFolder(), "velcrest-copy.exe")));
    for (const char* other :
         {"/usr/bin/teracopy", "C:\\Program Files\\TeraCopy\\TeraCopy.exe",
          "/opt/velcrest-copy/run", "/usr/bin/velcrest-copy2", "/usr/bin/my-velcrest-copy", ""}) {
        EXPECT_FALSE(IsVelcrestCopy(other)) << other;
    }
    // Letter case counts as names do on the platform.
    EXPECT_EQ(IsVelcrestCopy(JoinPath(ProgramFilesFolder(), "Velcrest-Copy.EXE")),
              SameName("velcrest-copy.exe", "Velcrest-Copy.EXE"));
}

// The name ends at the first blank or tab, or at the closing quote when it starts with one. Blanks
// right after it are dropped and the rest is kept exactly: the two blanks before c survive. A
// quote that is never closed takes in the whole line, so nothing is left.
TEST(ArgumentsAfterProgramName, AreTheRestOfTheLineAsWritten) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"velcrest", ""},
        {"velcrest   ", ""},
        {"velcrest --run --when-mounted", "--run --when-mounted"},
        {"\"C:\\Program Files\\Velcrest\\velcrest.com\" --run", "--run"},
        {"\"C:\\My Tools\\velcrest\"\t \"a b\"  c", "\"a b\"  c"},
        {"\"unclosed name --run", ""},
        {"velcrest\t\"a \\\"quoted\\\" word\"", "\"a \\\"quoted\\\" word\""},
        {"", ""},
    };
    for (const auto& [line, rest] : cases) {
        EXPECT_EQ(ArgumentsAfterProgramName(line), rest) << line;
    }
}

} // namespace
} // namespace velcrest
