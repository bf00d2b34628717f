/*
 * Checks the winpath functions, which work on path text, against tables of inputs and expected
 * results: the characters a path may hold, the joining of a root and a name, and the parts a path
 * is cut into. Most tests loop over rows with EXPECT macros, so a failing row does not stop the
 * later ones, and its input goes into the message. The tests share no state and can run in any
 * order.
 */
#include "platform/errors.h"
#include "platform/winpath.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velcrest {
namespace {

// The two flags are the answers expected from HasValidChars with its second argument true, which
// lets * and ? through, and false.
struct CharsCase {
    std::string path;
    bool validWithWildcards;
    bool validWithoutWildcards;
};

TEST(WindowsPathChars, RejectControlsQuotesAnglesBarsAndWildcardsWhenAsked) {
    const std::vector<CharsCase> cases = {
        {"", true, true},
        {"C:\\Data\\Photos", true, true},
        {"C:/Data/Fotos ä 日本", true, true},
        {"\\\\server\\share\\dir", true, true},
        {"C:\\*.txt", true, false},
        {"C:\\file?.txt", true, false},
        {"\\\\?\\C:\\Data", true, true},
        {"\\\\?\\C:\\Da?ta", true, false},
        {"\\\\?\\UNC\\server\\share", true, true},
        {"\\\\?C:\\Data", true, false},
        {"C:\\a\"b", false, false},
        {"C:\\a<b", false, false},
        {"C:\\a>b", false, false},
        {"C:\\a|b", false, false},
        {"C:\\a\tb", false, false},
        {std::string("C:\\a\0b", 6), false, false},
        {"C:\\a\x1f", false, false},
        {"\\\\?\\C:\\a|b", false, false},
        {"C:\\a\x7f", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(winpath::HasValidChars(c.path, true), c.validWithWildcards) << c.path;
        EXPECT_EQ(winpath::HasValidChars(c.path, false), c.validWithoutWildcards) << c.path;
    }
}

TEST(WindowsPathJoin, PutsOneSeparatorBetweenRootAndName) {
    // A rooted name replaces the root, even F:Other, which has a drive but no separator. A root
    // that is a bare drive gets no separator: D:Photos is relative to the drive's current folder,
    // and D:\Photos would be another place.
    const std::vector<std::vector<std::string>> cases = {
        // root, name, joined
        {"D:\\Data\\", "Photos", "D:\\Data\\Photos"},
        {"D:\\Data", "Photos", "D:\\Data\\Photos"},
        {"D:/Data/", "Photos", "D:/Data/Photos"},
        {"D:", "Photos", "D:Photos"},
        {"D:\\Data", "Sub\\Dir", "D:\\Data\\Sub\\Dir"},
        {"D:\\Data", "F:\\Other", "F:\\Other"},
        {"D:\\Data", "F:Other", "F:Other"},
        {"D:\\Data", "\\Other", "\\Other"},
        {"D:\\Data", "/Other", "/Other"},
        {"D:\\Data", "\\\\?\\F:\\Other", "\\\\?\\F:\\Other"},
        {"D:\\Data", "\\\\server\\share", "\\\\server\\share"},
        {"D:\\Data", "", "D:\\Data"},
        {"", "Photos", "Photos"},
        {"", "", ""},
        {"D:\\Data", "wild*?", "D:\\Data\\wild*?"},
        {"D:\\Data", " ", "D:\\Data\\ "},
        // Empty parts are handed back unchecked.
        {"", "a|b", "a|b"},
        {"a|b", "", "a|b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(winpath::Join(c[0], c[1]), c[2]) << c[0] << " + " << c[1];
    }
}

TEST(WindowsPathJoin, RefusesInvalidCharactersNamingTheOffendingPart) {
    // The root is checked first, so the row with two bad parts names D:\Da|ta. The name is checked
    // even when it is rooted and would replace the root, as in F:\Other|.
    const std::vector<std::vector<std::string>> cases = {
        // root, name, offending part
        {"D:\\Data", "a|b", "a|b"},
        {"D:\\Data", "say \"hi\"", "say \"hi\""},
        {"D:\\Data", "<x>", "<x>"},
        {"D:\\Data", "tab\there", "tab\there"},
        {"D:\\Da|ta", "Photos", "D:\\Da|ta"},
        {"D:\\Da|ta", "a|b", "D:\\Da|ta"},
        {"D:\\Data", "F:\\Other|", "F:\\Other|"},
    };
    for (const auto& c : cases) {
        try {
            winpath::Join(c[0], c[1]);
            // Reached when Join returns normally; without it a missing error would let the row
            // pass unnoticed.
            ADD_FAILURE() << "no error for " << c[0] << " + " << c[1];
        } catch (const ArgumentError& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid characters in path\r\n[" + c[2] + "]");
        }
    }
}

TEST(WindowsPathNames, RootedNamesHaveADriveALeadingSeparatorOrThePrefix) {
    for (const char* rooted : {"C:", "c:x", "C:\\x", "\\x", "/x", "\\\\?\\x", "\\\\srv\\s"}) {
        EXPECT_TRUE(winpath::IsRooted(rooted)) << rooted;
    }
    // A colon marks a drive in second place only: x\: has it third and stays relative.
    for (const char* relative : {"", "x", "Data\\x", ".\\x", "1", "x\\:"}) {
        EXPECT_FALSE(winpath::IsRooted(relative)) << relative;
    }
}

// Joined to a root, any other name would give the root itself, its parent or a folder
// elsewhere: Windows drops a name's trailing dots and blanks.
TEST(WindowsPathNames, AFolderNameIsOneComponentThatNamesAFolderInTheRoot) {
    for (const char* name : {"Photos", "a.b", ".hidden", "x ", "Ann's files", "..x", "a;b"}) {
        EXPECT_TRUE(winpath::IsFolderName(name)) << name;
    }
    // Join would let a rooted name such as F:x replace the root. Of dots and blanks alone nothing
    // is left once Windows drops them, while "x " above still leaves x.
    for (const char* name : {"", ".", "..", "...", " ", ". .", "a\\b", "a/b", "\\x", "/x", "F:x",
                             "F:", "C:\\Other", "\\\\?\\C:\\x", "\\\\srv\\share"}) {
        EXPECT_FALSE(winpath::IsFolderName(name)) << name;
    }
}

TEST(WindowsPathNames, TrailingSeparatorDirectoryPartAndLastComponent) {
    // In every row the directory part and the last component together give the path back: the cut
    // falls after the last separator or colon, so C:Photos gives C: and Photos. A backslash is
    // added only where neither separator ends the path; unlike in Join, a bare C: gets one too.
    const std::vector<std::vector<std::string>> cases = {
        // path, with trailing separator, directory part, last component
        {"", "\\", "", ""},
        {"C:\\Data", "C:\\Data\\", "C:\\", "Data"},
        {"C:\\Data\\", "C:\\Data\\", "C:\\Data\\", ""},
        {"C:\\Data\\Photos", "C:\\Data\\Photos\\", "C:\\Data\\", "Photos"},
        {"C:", "C:\\", "C:", ""},
        {"C:\\", "C:\\", "C:\\", ""},
        {"C:Photos", "C:Photos\\", "C:", "Photos"},
        {"Photos", "Photos\\", "", "Photos"},
        // The shell and the file dialogs may give either separator.
        {"C:/Data/Photos", "C:/Data/Photos\\", "C:/Data/", "Photos"},
        {"C:/Data/", "C:/Data/", "C:/Data/", ""},
        {"C:\\Data/Photos", "C:\\Data/Photos\\", "C:\\Data/", "Photos"},
        {"\\\\server\\share\\x", "\\\\server\\share\\x\\", "\\\\server\\share\\", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(winpath::IncludeTrailingDelimiter(c[0]), c[1]) << c[0];
        EXPECT_EQ(winpath::DirectoryPart(c[0]), c[2]) << c[0];
        EXPECT_EQ(winpath::LastComponent(c[0]), c[3]) << c[0];
    }
}

TEST(WindowsPathNames, NativeSeparatorsTurnSlashesIntoBackslashes) {
    EXPECT_EQ(winpath::NativeSeparators("C:/Data\\Photos/"), "C:\\Data\\Photos\\");
    EXPECT_EQ(winpath::NativeSeparators("\\\\server\\share"), "\\\\server\\share");
}

TEST(WindowsPathNames, DriveLetterOfAText) {
    const std::vector<std::pair<std::string, std::optional<char>>> cases = {
        {"E:\\", 'E'},
        {"e:\\", 'E'},
        {"e", std::nullopt},
        {"E:", 'E'},
        {"z:x", 'Z'},
        {"a:", 'A'},
        {"\\\\?\\f:\\", 'F'},
        {"", std::nullopt},
        {"1:", std::nullopt},
        {":E", std::nullopt},
        {"\\E:", std::nullopt},
        {"ä:", std::nullopt},
        {"\\\\?\\", std::nullopt},
        {"\\\\.\\E:", std::nullopt},
    };
    for (const auto& [text, letter] : cases) {
        EXPECT_EQ(winpath::DriveLetter(text), letter) << text;
    }
}

} // namespace
} // namespace velcrest
