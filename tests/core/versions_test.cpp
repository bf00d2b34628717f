// Where replaced files are kept, and which dated folders the limits remove.
#include "job/versions.h"
#include "testname.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velcrest {
namespace {

using Names = std::vector<std::string>;

// Each case goes both ways: Name writes the folder and FromName reads the same one back. The
// number 1 is left unwritten, while higher ones follow in brackets. The year is padded to four
// digits, so 999 becomes 0999.
TEST(DatedFolder, IsNamedByTheMomentAndANumberWithinOneSecond) {
    struct Case {
        DatedFolder folder;
        const char* name;
    };
    const std::vector<Case> cases = {
        {{{2026, 8, 1, 20, 30, 15}, 1}, "2026-08-01 203015"},
        {{{2026, 8, 1, 20, 30, 15}, 2}, "2026-08-01 203015 (2)"},
        {{{2026, 12, 31, 0, 0, 0}, 17}, "2026-12-31 000000 (17)"},
        {{{999, 1, 9, 9, 9, 9}, 1}, "0999-01-09 090909"},
        {{{2028, 2, 29, 23, 59, 59}, 1}, "2028-02-29 235959"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.folder.Name(), c.name);
        EXPECT_EQ(DatedFolder::FromName(c.name), c.folder);
    }
}

// A number must be spelled as Name spells it, hence (1) and (02) fail. Dates must be in the
// calendar: 2027 has no 29 February, unlike 2028 above. "-026" and "2030 5" have the right length
// but put a sign or a blank where a digit belongs.
TEST(DatedFolder, AnyOtherNameIsNotOneOfOurs) {
    for (const char* name : {"",
                             "notes",
                             "2026-08-01",
                             "2026-08-01 20301",
                             "2026-08-01 203015x",
                             "2026-08-01_203015",
                             "2026/08/01 203015",
                             "2026-13-01 203015",
                             "2026-00-01 203015",
                             "2026-02-30 120000",
                             "2027-02-29 120000",
                             "2026-08-01 243015",
                             "2026-08-01 206015",
                             "2026-08-01 203060",
                             "2026-08-01 203015 (1)",
                             "2026-08-01 203015 (02)",
                             "2026-08-01 203015 (2",
                             "2026-08-01 203015(2)",
                             "2026-08-01 203015 ()",
                             "2026-08-01 203015 (x)",
                             "2026-08-01 203015 (12345678)",
                             "-026-08-01 203015",
                             "2026-08-01 2030 5"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DatedFolder::FromName(name), std::nullopt);
    }
}

// The path is relative and uses forward slashes, and the subfolders below the listed folder are
// kept. The second case has the same moment and differs by its number.
TEST(VersionPath, LiesInTheDatedFolderUnderTheListedFoldersName) {
    const DatedFolder dated{{2026, 8, 1, 20, 30, 15}, 1};
    EXPECT_EQ(VersionPath(dated, "Photos", "2024/Ferien/IMG_001.jpg"),
              "Velcrest versions/2026-08-01 203015/Photos/2024/Ferien/IMG_001.jpg");
    EXPECT_EQ(VersionPath({dated.time, 3}, "Фото", "снимок.jpg"),
              "Velcrest versions/2026-08-01 203015 (3)/Фото/снимок.jpg");
}

// The limits hold the days first and the count second, and 0 turns a limit off. The order of the
// removed names matters too: oldest first.
struct RetentionCase {
    const char* name;
    Names folders;
    std::string justMade;
    VersionLimits limits;
    Names removed;
};

class Retention : public testing::TestWithParam<RetentionCase> {};

// The versions folder on 2026-08-01 at 20:30:15, when the run that made "justMade" is over.
TEST_P(Retention, RemovesTheOldestBeyondTheLimitsAndNeverTheFolderJustMade) {
    const RetentionCase& c = GetParam();
    // Age is measured from this moment to the second: 30 days back is 2026-07-02 203015, which
    // stays, while 203014 is one second too old. 40 days back is 2026-06-22, so of kFolders only
    // the one from June is older.
    const LocalTime now{2026, 8, 1, 20, 30, 15};
    EXPECT_EQ(DatedFoldersBeyondLimits(c.folders, c.justMade, now, c.limits), c.removed);
}

// The names are not in order of time, so the expected lists also show that the result is sorted.
// Two share one second, and the one without a number counts as older than (2).
const Names kFolders = {"2026-07-30 100000",     "2026-07-01 100000", "2026-07-31 100000",
                        "2026-07-31 100000 (2)", "2026-06-01 100000", "2026-08-01 203015"};
const std::string kJustMade = "2026-08-01 203015";

// A folder goes if either limit rejects it. With a count of 3, 08-01 and both of 07-31 stay and
// the other three go. Under {31, 5} the count alone would drop just 06-01, but 31 days back is
// 07-01 203015, so 07-01 100000 goes too. The folder just made uses up one place of the count:
// with a count of 1, even the newer 2026-09-01 has to give way to it.
const RetentionCase kRetentionCases[] = {
    {"no limits keep everything", kFolders, kJustMade, {0, 0}, {}},
    {"a count keeps the newest, the folder just made among them",
     kFolders,
     kJustMade,
     {0, 3},
     {"2026-06-01 100000", "2026-07-01 100000", "2026-07-30 100000"}},
    {"a count of one keeps the folder just made alone",
     kFolders,
     kJustMade,
     {0, 1},
     {"2026-06-01 100000", "2026-07-01 100000", "2026-07-30 100000", "2026-07-31 100000",
      "2026-07-31 100000 (2)"}},
    {"a count above the folders removes none", kFolders, kJustMade, {0, 10}, {}},
    {"days remove what is older than the limit",
     kFolders,
     kJustMade,
     {40, 0},
     {"2026-06-01 100000"}},
    {"a folder exactly at the limit stays",
     {"2026-07-02 203015", "2026-07-02 203014", kJustMade},
     kJustMade,
     {30, 0},
     {"2026-07-02 203014"}},
    {"both limits: what the count removes beyond the days",
     kFolders,
     kJustMade,
     {40, 4},
     {"2026-06-01 100000", "2026-07-01 100000"}},
    {"both limits: what the days remove beyond the count",
     kFolders,
     kJustMade,
     {31, 5},
     {"2026-06-01 100000", "2026-07-01 100000"}},
    {"the folder just made stays however old its name says it is",
     {"2026-09-01 100000", "2025-01-01 000000"},
     "2025-01-01 000000",
     {30, 1},
     {"2026-09-01 100000"}},
    {"a folder from the clock's future is not old",
     {"2026-09-01 100000", kJustMade},
     kJustMade,
     {30, 0},
     {}},
    {"names that are no dated folder are left alone",
     {"notes.txt", "2026-01-01", "2026-01-01 000000 copy", "2026-01-01 000000", kJustMade},
     kJustMade,
     {1, 1},
     {"2026-01-01 000000"}},
    {"after a run that kept nothing the count keeps as many",
     kFolders,
     "",
     {0, 2},
     {"2026-06-01 100000", "2026-07-01 100000", "2026-07-30 100000", "2026-07-31 100000"}},
    {"an empty versions folder", {}, kJustMade, {1, 1}, {}},
};

INSTANTIATE_TEST_SUITE_P(OfDatedFolders, Retention, testing::ValuesIn(kRetentionCases),
                         [](const testing::TestParamInfo<RetentionCase>& info) {
                             // Google Test accepts only letters, digits and underscores in these
                             // names and needs them unique, so the case names, with their spaces
                             // and commas, go through TestName.
                             return test::TestName(info.param.name);
                         });

} // namespace
} // namespace velcrest
