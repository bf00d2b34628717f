/*
 * Checks the two steps that hand a list of paths to another program: CreateTempListFile makes an
 * empty private file in the temporary folder, and WriteListFile fills a file with one path per
 * line. TMPDIR is process-wide state, so a scoped guard changes it for each test that depends on
 * it. Failures are expected as IoError carrying the bare system message.
 */
#include "platform/errors.h"
#include "platform/listfile.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sys/stat.h>

namespace velcrest {
namespace {

namespace fs = std::filesystem;

// Points TMPDIR elsewhere (or unsets it) for one test.
class TemporaryFolderVariable {
public:
    explicit TemporaryFolderVariable(const std::optional<std::string>& value)
        : saved_(std::getenv("TMPDIR")) {
        Set(value);
    }
    ~TemporaryFolderVariable() { Set(saved_); }
    // Not copyable, since the destructor of a second guard would write TMPDIR once more.
    TemporaryFolderVariable(const TemporaryFolderVariable&) = delete;
    TemporaryFolderVariable& operator=(const TemporaryFolderVariable&) = delete;

private:
    // No value removes the variable, while an empty string leaves it defined but empty; the tests
    // need both states.
    static void Set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv("TMPDIR", value->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    std::optional<std::string> saved_;
};

// The ASSERT on stat returns from this helper alone, so the calling test carries on after a
// failure here.
void ExpectNewPrivateListFile(const std::string& path, const fs::path& folder) {
    const fs::path file(path);
    EXPECT_EQ(file.parent_path(), folder) << path;
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex("tmp[A-Za-z0-9]{6}\\.tmp")))
        << path;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(PosixListFile, IsCreatedNewEmptyAndPrivateInTheTemporaryFolder) {
    const test::TempDir dir;
    // The trailing slash checks that the folder and the file name are not joined with two slashes.
    const TemporaryFolderVariable tmp(dir.str() + "/");
    // With a mask of 0 the system strips no permission bits, so the 0600 expected below must come
    // from the creation itself.
    const mode_t savedMask = ::umask(0);
    const std::string first = CreateTempListFile();
    const std::string second = CreateTempListFile();
    ::umask(savedMask);

    ExpectNewPrivateListFile(first, dir.path());
    ExpectNewPrivateListFile(second, dir.path());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.find("//"), std::string::npos) << first;
}

TEST(PosixListFile, WithoutTmpdirGoesToSlashTmp) {
    for (const auto& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const TemporaryFolderVariable tmp(value);
        const std::string path = CreateTempListFile();
        ExpectNewPrivateListFile(path, "/tmp");
        // This file lies in the real /tmp, outside any TempDir, so the test removes it itself.
        fs::remove(path);
    }
}

TEST(PosixListFile, AnUnusableTemporaryFolderRaisesTheSystemsMessage) {
    const test::TempDir dir;
    const TemporaryFolderVariable tmp(dir.str() + "/missing");
    try {
        CreateTempListFile();
        FAIL() << "no error";
    } catch (const IoError& error) {
        EXPECT_STREQ(error.what(), "No such file or directory");
    }
}

TEST(PosixListFile, HoldsEachLineInUtf8EndedByCrLf) {
    const test::TempDir dir;
    const fs::path path = dir.path() / "list.tmp";
    // Old content longer than the new: the first case writes 27 bytes, so without truncation 73 of
    // the x's would remain behind them.
    test::WriteFileBytes(path, std::string(100, 'x'));

    struct Case {
        std::vector<std::string> lines;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {{"/data/Photos", "/data/Video"}, "/data/Photos\r\n/data/Video\r\n"},
        {{"/data/Müsik", "/data/日本語 😀"},
         "/data/M\xc3\xbcsik\r\n/data/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x98\x80\r\n"},
        {{"/data", "/data"}, "/data\r\n/data\r\n"},
        {{}, ""},
    };
    // The cases share one file, so each write must replace the one before; the last, with no
    // lines, must leave it empty.
    for (const auto& c : cases) {
        WriteListFile(path.string(), c.lines);
        EXPECT_EQ(test::ReadFileBytes(path), c.bytes);
    }
}

TEST(PosixListFile, AFileThatCannotBeOpenedRaisesTheSystemsMessage) {
    const test::TempDir dir;
    try {
        // The folder "missing" does not exist, and writing a list is expected to fail rather than
        // create it.
        WriteListFile((dir.path() / "missing" / "list.tmp").string(), {"/data"});
        FAIL() << "no error";
    } catch (const IoError& error) {
        EXPECT_STREQ(error.what(), "No such file or directory");
    }
}

} // namespace
} // namespace velcrest
