/*
 * Fixes the POSIX rules for path strings: the slash is the one separator, backslashes and drive
 * letters are ordinary characters, and control characters are refused. The string helpers are
 * checked with tables of input and expected result and need no files. The existence tests work on
 * a temporary folder with files, folders and symbolic links, because there the answer depends on
 * whether a link is followed.
 */
#include "platform/errors.h"
#include "platform/paths.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velcrest {
namespace {

namespace fs = std::filesystem;

// One row of a join table. In the refusal test `joined` holds the part that the error message must
// quote, not a joined path.
struct JoinCase {
    std::string root;
    std::string name;
    std::string joined;
};

TEST(PosixPaths, JoinPutsOneSeparatorBetweenRootAndName) {
    // An empty root or name yields the other part unchanged, and a name that starts with a slash
    // replaces the root. The separator is added when the root lacks one: "/data" and "/data/" both
    // give "/data/Photos".
    const std::vector<JoinCase> cases = {
        {"/data", "Photos", "/data/Photos"},
        {"/data/", "Photos", "/data/Photos"},
        {"/", "Photos", "/Photos"},
        {"data", "Photos", "data/Photos"},
        {"", "Photos", "Photos"},
        {"/data", "", "/data"},
        {"/data", "/other/Photos", "/other/Photos"},
        {"/data", "sub/Photos", "/data/sub/Photos"},
        {"/data", "C:\\Photos", "/data/C:\\Photos"},
        {"/data", "a \"quoted\" <name>|*?", "/data/a \"quoted\" <name>|*?"},
        {"/Dätä", "Видео", "/Dätä/Видео"},
        // An empty part is taken without validation.
        {"", "bad\tname", "bad\tname"},
        {"/da\nta", "", "/da\nta"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JoinPath(c.root, c.name), c.joined) << c.root << " + " << c.name;
    }
}

TEST(PosixPaths, JoinRefusesControlCharactersNamingTheOffendingPart) {
    // The message quotes just the part at fault: "/da\x01ta" with "Photos" names the root, while
    // "/data" with "bad\tname" names the name.
    const std::vector<JoinCase> cases = {
        {"/data", "bad\tname", "bad\tname"},
        {"/data", "line\r\nbreak", "line\r\nbreak"},
        {"/da\x01ta", "Photos", "/da\x01ta"},
        {"/data", "/rooted\x1f", "/rooted\x1f"},
    };
    for (const auto& c : cases) {
        try {
            JoinPath(c.root, c.name);
            ADD_FAILURE() << "no error for " << c.root << " + " << c.name;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Invalid characters in path\r\n[" + c.joined + "]");
        }
    }
}

TEST(PosixPaths, OnlyControlCharactersAreInvalid) {
    // The border lies between 0x1f, which is refused, and the space; 0x7f is accepted. The NUL
    // case gives its length explicitly, because a plain literal would end at the NUL and become
    // the valid empty path.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"/home/ann/My Data", true},
        {"a\"b<c>d|e*f?g", true},
        {"C:\\Temp", true},
        {"Müsik/日本語/😀", true},
        {"\x7f", true},
        {"tab\there", false},
        {"new\nline", false},
        {"\x1f", false},
        {std::string("\0", 1), false},
    };
    for (const auto& [path, valid] : cases) {
        // The second argument must make no difference to the result for these paths.
        EXPECT_EQ(IsValidPathChars(path, true), valid) << path;
        EXPECT_EQ(IsValidPathChars(path, false), valid) << path;
    }
}

TEST(PosixPaths, SeparatorHelpersWorkOnSlashes) {
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/data"), "/data/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/data/"), "/data/");

    const std::vector<std::tuple<std::string, std::string, std::string>> splits = {
        {"/data/Photos", "/data/", "Photos"},
        {"/data/Photos/", "/data/Photos/", ""},
        {"Photos", "", "Photos"},
        {"/", "/", ""},
        {"", "", ""},
        {"C:\\data\\Photos", "", "C:\\data\\Photos"},
    };
    // The split falls after the last slash and the directory keeps it, so directory plus name
    // gives the path back: "/data/Photos" becomes "/data/" and "Photos".
    for (const auto& [path, directory, name] : splits) {
        EXPECT_EQ(ExtractFilePath(path), directory) << path;
        EXPECT_EQ(ExtractFileName(path), name) << path;
    }
}

TEST(PosixPaths, AFolderNameIsOneComponentThatNamesAFolderInTheRoot) {
    // Names made of dots are accepted unless they are exactly "." or "..", which refer to the root
    // itself or its parent.
    for (const char* name : {"Photos", "...", " ", ".hidden", "a\\b", "F:x", "a;b", "..x"}) {
        EXPECT_TRUE(IsFolderName(name)) << name;
    }
    for (const char* name : {"", ".", "..", "a/b", "/x", "x/", "/"}) {
        EXPECT_FALSE(IsFolderName(name)) << name;
    }
}

TEST(PosixPaths, ExistenceTestsFollowLinksAsAsked) {
    const test::TempDir dir;
    const fs::path file = dir.path() / "file";
    const fs::path folder = dir.path() / "folder";
    test::WriteFileBytes(file, "x");
    fs::create_directory(folder);
    fs::create_symlink(file, dir.path() / "link-to-file");
    fs::create_directory_symlink(folder, dir.path() / "link-to-folder");
    // The target "gone" is not created, so this link leads nowhere.
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");

    struct Case {
        std::string name;
        bool fileFollowing;
        bool fileNotFollowing;
        bool directory;
    };
    // Without following, a link counts as a file whatever it points to, even a folder or nothing.
    // DirectoryExists follows links, so "link-to-folder" is both a file not followed and a
    // directory.
    const std::vector<Case> cases = {
        {"file", true, true, false},
        {"folder", false, false, true},
        {"link-to-file", true, true, false},
        {"link-to-folder", false, true, true},
        {"dangling", false, true, false},
        {"missing", false, false, false},
        {"file/below-a-file", false, false, false},
    };
    for (const auto& c : cases) {
        const std::string path = (dir.path() / c.name).string();
        EXPECT_EQ(FileExists(path, true), c.fileFollowing) << c.name;
        EXPECT_EQ(FileExists(path, false), c.fileNotFollowing) << c.name;
        EXPECT_EQ(DirectoryExists(path), c.directory) << c.name;
    }
    EXPECT_FALSE(FileExists("", true));
    EXPECT_FALSE(DirectoryExists(""));
}

} // namespace
} // namespace velcrest
