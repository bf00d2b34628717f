/*
 * Checks the two steps of making a list file: CreateTempListFile reserves an empty file under a
 * new name, and WriteListFile fills a file with one path per line. Contents are compared as whole
 * byte strings, which covers encoding, line ends and byte-order mark at once. Failures must arrive
 * as IoError with the system's text.
 */
#include "platform/errors.h"
#include "platform/listfile.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "wintest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace velcrest {
namespace {

namespace fs = std::filesystem;

std::wstring ShortForm(const fs::path& path) {
    std::wstring shortPath(MAX_PATH, L'\0');
    // On success the call returns the length without the ending null, so resize cuts the buffer to
    // the name. On failure it returns 0, and the result is empty.
    shortPath.resize(GetShortPathNameW(path.c_str(), shortPath.data(), MAX_PATH));
    return shortPath;
}

TEST(TempListFile, IsANewEmptyTmpFileInTheUsersTemporaryFolderInItsLongForm) {
    const test::TempDir dir;
    const fs::path folder = dir.path() / "Long temporary folder name";
    fs::create_directory(folder);
    const std::wstring shortFolder = ShortForm(folder);
    ASSERT_FALSE(shortFolder.empty());
    ASSERT_NE(shortFolder, folder.wstring()) << "the folder has no short name to expand";
    // Given in its short form, so parent_path below equals folder only if the name has been
    // expanded.
    const test::TempFolderAt temp(shortFolder + L"\\");

    // The first file still exists when the second is made, so the two names must differ.
    const std::string first = CreateTempListFile();
    const std::string second = CreateTempListFile();
    for (const auto& created : {first, second}) {
        const fs::path path(win32::Widen(created));
        EXPECT_EQ(path.parent_path(), folder) << created;
        EXPECT_TRUE(std::regex_match(path.filename().string(),
                                     std::regex("tmp[0-9A-F]{1,4}\\.tmp", std::regex::icase)))
            << created;
        EXPECT_TRUE(fs::is_regular_file(path)) << created;
        EXPECT_EQ(fs::file_size(path), 0u) << created;
    }
    EXPECT_NE(first, second);
}

TEST(TempListFile, AFailureRaisesTheSystemsMessage) {
    const test::TempDir dir;
    const std::wstring missing = (dir.path() / "missing").wstring();
    const test::TempFolderAt temp(missing + L"\\");

    wchar_t name[MAX_PATH];
    // Makes the failing call itself to learn the error code that the expected text is built from.
    ASSERT_EQ(GetTempFileNameW(missing.c_str(), L"tmp", 0, name), 0u);
    const std::string expected = win32::SystemMessage(GetLastError());
    try {
        CreateTempListFile();
        FAIL() << "no error";
    } catch (const IoError& error) {
        EXPECT_EQ(error.what(), expected);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(expected.find('\n'), std::string::npos) << expected;
    }
}

class ListFile : public testing::Test {
protected:
    test::TempDir dir;
    // Uses dir, so it has to be declared after it: members are initialised in order of
    // declaration.
    fs::path file = dir.path() / "list.tmp";

    std::string written(const std::vector<std::string>& lines) {
        WriteListFile(win32::Narrow(file.wstring()), lines);
        return test::ReadFileBytes(file);
    }
};

TEST_F(ListFile, HoldsThePathsInTheAnsiCodePageWithCrLfAndNoByteOrderMark) {
    const test::CodePageSample sample = test::SampleForThisCodePage();
    // Longer than the new content, so a write that did not cut the file would leave a tail of x.
    // The empty list below must likewise clear what the first write left.
    test::WriteFileBytes(file, std::string(300, 'x'));

    EXPECT_EQ(written({"C:\\Data\\Photos", "C:\\Data\\" + sample.fitting + "sik", "\\\\srv\\s\\x"}),
              "C:\\Data\\Photos\r\nC:\\Data\\" + std::string(1, sample.fittingByte) +
                  "sik\r\n\\\\srv\\s\\x\r\n");
    EXPECT_EQ(written({}), "");
}

TEST_F(ListFile, TurnsWhollyToUtf16WhenAPathDoesNotFitTheCodePage) {
    const test::CodePageSample sample = test::SampleForThisCodePage();
    const std::vector<std::vector<std::string>> lists = {
        {"C:\\Data\\Photos", "C:\\Data\\" + sample.missing + "x"},
        // Best-fit stand-ins do not count: "Ł" would be written as "L".
        {"C:\\Data\\" + sample.fitting, "C:\\Łódź", "C:\\Data\\Photos"},
        {"C:\\😀"},
    };
    for (const auto& lines : lists) {
        std::wstring text;
        for (const auto& line : lines) {
            text += win32::Widen(line) + L"\r\n";
        }
        // The index names the second line, or the first of a single one: 1 % 3 is 1, 1 % 1 is 0.
        EXPECT_EQ(written(lines), test::Utf16LeBytes(text, true)) << lines[1 % lines.size()];
    }
}

TEST_F(ListFile, AFileThatCannotBeWrittenRaisesTheSystemsMessage) {
    const fs::path inMissingFolder = dir.path() / "missing" / "list.tmp";
    try {
        WriteListFile(win32::Narrow(inMissingFolder.wstring()), {"C:\\Data"});
        FAIL() << "no error";
    } catch (const IoError& error) {
        // The folder is missing, not just the file, hence the path error.
        EXPECT_EQ(error.what(), win32::SystemMessage(ERROR_PATH_NOT_FOUND));
    }
}

} // namespace
} // namespace velcrest
