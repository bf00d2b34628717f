// The patterns of what a backup leaves out, against a tree of files and folders.
#include "job/exclusions.h"
#include "platform/paths.h"
#include "testname.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velcrest {
namespace {

// The rules are passed in explicitly, so both platforms' behaviour is tested wherever the tests
// run. In the cases below, a backslash divides a path only under kWindows.
constexpr NameRules kLinux{LetterCase::Exact, false};
constexpr NameRules kWindows{LetterCase::Ignored, true};

// The path alone does not say whether an item is a folder, and patterns with a trailing slash
// depend on it.
struct Item {
    const char* path;
    bool folder;
};

// A listed folder's content, as paths from it.
const std::vector<Item> kTree = {
    {"IMG_001.jpg", false},
    {"img_002.JPG", false},
    {"Thumbs.db", false},
    {"notes.tmp", false},
    {"notes.tmp.txt", false},
    {"café.txt", false},
    {"caf\xE9.txt", false}, // a Latin-1 name, as old Linux disks hold them
    {"été.txt", false},
    {"cache", true},
    {"cache/a.bin", false},
    {"raw", true},
    {"raw/cache", false},
    {"raw/node_modules", false},
    {"node_modules", true},
    {"build", true},
    {"src", true},
    {"src/build", true},
    {"src/build/out.o", false},
    {"src/node_modules", true},
    {"src/.cache", true},
    {"src/thumbs.db", false},
    {"Фото", true},
    {"Фото/снимок.jpg", false},
    {"*x.bak", false}, // Linux names may hold stars and question marks
    {"**.bak", false},
    {"*", false},
};

// A name that becomes the test's name, the patterns with their rules, and the paths they leave
// out, listed in the order of kTree.
struct Case {
    const char* name;
    std::vector<std::string> patterns;
    NameRules rules;
    std::vector<std::string> excluded;
};

// Each item is asked about on its own, with no regard to the folders above it. That is why "cache"
// gives cache and raw/cache but not cache/a.bin: the pattern matches the folder and not the files
// in it.
std::vector<std::string> ExcludedItems(const Exclusions& exclusions) {
    std::vector<std::string> excluded;
    for (const Item& item : kTree) {
        if (exclusions.Excludes(item.path, item.folder)) {
            excluded.emplace_back(item.path);
        }
    }
    return excluded;
}

class ExclusionPatterns : public testing::TestWithParam<Case> {};

TEST_P(ExclusionPatterns, LeaveOutExactlyTheirItems) {
    const Case& c = GetParam();
    // The lists are compared whole, so an item left out by mistake fails a case just as a missed
    // one does.
    EXPECT_EQ(ExcludedItems(Exclusions(c.patterns, c.rules)), c.excluded);
}

const Case kCases[] = {
    {"a name at any depth", {"Thumbs.db"}, kLinux, {"Thumbs.db"}},
    {"a name in any letter case on Windows",
     {"Thumbs.db"},
     kWindows,
     {"Thumbs.db", "src/thumbs.db"}},
    {"a name stands for files and folders alike", {"cache"}, kLinux, {"cache", "raw/cache"}},
    {"a trailing slash names folders alone", {"cache/"}, kLinux, {"cache"}},
    {"folders at any depth", {"node_modules/"}, kLinux, {"node_modules", "src/node_modules"}},
    {"a star within a name", {"*.tmp"}, kLinux, {"notes.tmp"}},
    {"a star never crosses a slash", {"src*"}, kLinux, {"src"}},
    {"a star is a wildcard where a name holds a star", {"*.bak"}, kLinux, {"*x.bak", "**.bak"}},
    {"a question mark matches a name of one character", {"?"}, kLinux, {"*"}},
    {"an extension in its case on Linux", {"*.jpg"}, kLinux, {"IMG_001.jpg", "Фото/снимок.jpg"}},
    {"an extension in any case on Windows",
     {"*.JPG"},
     kWindows,
     {"IMG_001.jpg", "img_002.JPG", "Фото/снимок.jpg"}},
    {"a question mark is one character", {"IMG_00?.jpg"}, kLinux, {"IMG_001.jpg"}},
    {"a question mark is one character beyond ASCII",
     {"caf?.txt"},
     kWindows,
     {"café.txt", "caf\xE9.txt"}},
    {"two question marks are not one accented letter", {"caf??.txt"}, kLinux, {}},
    {"a name beyond ASCII", {"café.txt"}, kLinux, {"café.txt"}},
    {"an accented name in another case on Windows", {"ÉTÉ.TXT"}, kWindows, {"été.txt"}},
    {"an accented name in another case on Linux", {"ÉTÉ.TXT"}, kLinux, {}},
    {"a Cyrillic folder in another case on Windows", {"фото/"}, kWindows, {"Фото"}},
    {"a Cyrillic folder in another case on Linux", {"фото/"}, kLinux, {}},
    {"a leading slash ties a name to the listed folder", {"/build/"}, kLinux, {"build"}},
    {"a dot and a slash tie it too", {"./build/"}, kLinux, {"build"}},
    {"a path from the listed folder", {"src/build/"}, kLinux, {"src/build"}},
    {"a path with a star for a folder's name", {"*/build"}, kLinux, {"src/build"}},
    {"a path with a star for a file's name", {"src/build/*"}, kLinux, {"src/build/out.o"}},
    {"a path in another case on Windows", {"SRC/Build/"}, kWindows, {"src/build"}},
    {"a path in another case on Linux", {"SRC/Build/"}, kLinux, {}},
    {"a backslash divides a path on Windows", {"src\\build\\"}, kWindows, {"src/build"}},
    {"a backslash is part of a name on Linux", {"src\\build\\"}, kLinux, {}},
    {"a path of a name", {"raw/cache"}, kLinux, {"raw/cache"}},
    {"every folder",
     {"*/"},
     kLinux,
     {"cache", "raw", "node_modules", "build", "src", "src/build", "src/node_modules", "src/.cache",
      "Фото"}},
    {"the usual list",
     {"node_modules/", ".cache/", "*.tmp", "Thumbs.db"},
     kLinux,
     {"Thumbs.db", "notes.tmp", "node_modules", "src/node_modules", "src/.cache"}},
    {"blanks around a pattern do not count", {"  *.tmp\t", "\t"}, kLinux, {"notes.tmp"}},
    {"several patterns in one text",
     {"*.tmp\r\nThumbs.db\n\n"},
     kLinux,
     {"Thumbs.db", "notes.tmp"}},
    {"slashes alone name nothing", {"/", "//", "./"}, kLinux, {}},
    {"no patterns", {}, kLinux, {}},
};

// GoogleTest accepts only letters, digits and underscores in test names, so the descriptions with
// their blanks go through TestName first.
INSTANTIATE_TEST_SUITE_P(AgainstATree, ExclusionPatterns, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return test::TestName(info.param.name);
                         });

// An empty path stands for the listed folder. Even patterns that match every name must not apply
// to it, or the whole backup would be left out; the second check shows that they do match an
// ordinary folder.
TEST(Exclusions, TheListedFolderItselfIsNeverLeftOut) {
    const Exclusions everything({"*", "*/"}, kLinux);
    EXPECT_FALSE(everything.Excludes("", true));
    EXPECT_TRUE(everything.Excludes("a", true));
}

// Blank patterns are dropped when the object is built, so a list of nothing but blanks and line
// ends counts as empty.
TEST(Exclusions, BlankPatternsLeaveNothingToApply) {
    EXPECT_TRUE(Exclusions({"", "  ", "\r\n"}).empty());
    EXPECT_FALSE(Exclusions({"*.tmp"}).empty());
}

// Names are told apart as everywhere else in Velcrest: exactly on Linux, ignoring letter case
// on Windows.
TEST(Exclusions, FollowThePlatformsRuleForNames) {
    // No result is written down here, because it depends on the platform. Pairs such as Straße and
    // STRASSE, which differ in length as well as in case, only have to come out as SameName
    // decides.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"Thumbs.db", "Thumbs.db"}, {"Thumbs.db", "THUMBS.DB"}, {"été", "ÉTÉ"},
        {"фото", "ФОТО"},           {"Straße", "STRASSE"},      {"a", "b"},
    };
    for (const auto& [pattern, name] : pairs) {
        SCOPED_TRACE(pattern + " against " + name);
        // No rules are given, so those of the running platform apply. Both sides are computed,
        // which keeps patterns and file names in step if the platform's rule changes.
        EXPECT_EQ(Exclusions({pattern}).Excludes(name, false), SameName(pattern, name));
    }
}

// One entry may hold several lines with either kind of line end. The first text gives a, b and c:
// the blanks around b go, and so do the empty line and the one with only a tab. The order of
// entries and lines is kept, so d comes last.
TEST(Exclusions, PatternLinesAreTrimmedAndBlankLinesDropped) {
    EXPECT_EQ(PatternLines({"a\r\n  b \n\n\t\nc", "d", ""}),
              (std::vector<std::string>{"a", "b", "c", "d"}));
    // No entries give an empty list.
    EXPECT_EQ(PatternLines({}), std::vector<std::string>{});
}

} // namespace
} // namespace velcrest
