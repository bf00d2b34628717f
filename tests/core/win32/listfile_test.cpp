#include "platform/errors.h"
#include "platform/listfile.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace velcrest {
namespace {

namespace fs = std::filesystem;

// Points the user's temporary folder (TMP, then TEMP) elsewhere for as long as it lives.
class TempFolderAt {
public:
    explicit TempFolderAt(const std::wstring& folder) : tmp_(Get(L"TMP")), temp_(Get(L"TEMP")) {
        SetEnvironmentVariableW(L"TMP", folder.c_str());
        SetEnvironmentVariableW(L"TEMP", folder.c_str());
    }
    ~TempFolderAt() {
        Restore(L"TMP", tmp_);
        Restore(L"TEMP", temp_);
    }
    TempFolderAt(const TempFolderAt&) = delete;
    TempFolderAt& operator=(const TempFolderAt&) = delete;

private:
    static std::optional<std::wstring> Get(const wchar_t* name) {
        const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
        if (size == 0) {
            return std::nullopt;
        }
        std::wstring value(size, L'\0');
        value.resize(GetEnvironmentVariableW(name, value.data(), size));
        return value;
    }
    static void Restore(const wchar_t* name, const std::optional<std::wstring>& value) {
        SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }

    std::optional<std::wstring> tmp_;
    std::optional<std::wstring> temp_;
};

std::wstring ShortForm(const fs::path& path) {
    std::wstring shortPath(MAX_PATH, L'\0');
    shortPath.resize(GetShortPathNameW(path.c_str(), shortPath.data(), MAX_PATH));
    return shortPath;
}

TEST(TempListFile, IsANewEmptyTmpFileInTheUsersTemporaryFolderInItsLongForm) {
    const test::TempDir dir;
    const fs::path folder = dir.path() / "Long temporary folder name";
    fs::create_directory(folder);
    const std::wstring shortFolder = ShortForm(folder);
    ASSERT_FALSE(shortFolder.empty());
    const TempFolderAt temp(shortFolder + L"\\");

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
    const TempFolderAt temp(missing + L"\\");

    wchar_t name[MAX_PATH];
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

// A character of the ANSI code page in force, with its byte, and one that it lacks.
struct CodePageSample {
    UINT codePage;
    std::string fitting;
    char fittingByte;
    std::string missing;
};

CodePageSample SampleForThisCodePage() {
    const CodePageSample samples[] = {
        {1252, "ü", '\xFC', "Ж"},
        {1251, "Ж", '\xC6', "ü"},
    };
    for (const auto& sample : samples) {
        if (sample.codePage == GetACP()) {
            return sample;
        }
    }
    ADD_FAILURE() << "no sample for code page " << GetACP()
                  << "; run under a locale with code page 1252 or 1251";
    return samples[0];
}

std::string Utf16LeWithByteOrderMark(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (const wchar_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

class ListFile : public testing::Test {
protected:
    test::TempDir dir;
    fs::path file = dir.path() / "list.tmp";

    std::string written(const std::vector<std::string>& lines) {
        WriteListFile(win32::Narrow(file.wstring()), lines);
        return test::ReadFileBytes(file);
    }
};

TEST_F(ListFile, HoldsThePathsInTheAnsiCodePageWithCrLfAndNoByteOrderMark) {
    const CodePageSample sample = SampleForThisCodePage();
    test::WriteFileBytes(file, std::string(300, 'x'));

    EXPECT_EQ(written({"C:\\Data\\Photos", "C:\\Data\\" + sample.fitting + "sik", "\\\\srv\\s\\x"}),
              "C:\\Data\\Photos\r\nC:\\Data\\" + std::string(1, sample.fittingByte) +
                  "sik\r\n\\\\srv\\s\\x\r\n");
    EXPECT_EQ(written({}), "");
}

TEST_F(ListFile, TurnsWhollyToUtf16WhenAPathDoesNotFitTheCodePage) {
    const CodePageSample sample = SampleForThisCodePage();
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
        EXPECT_EQ(written(lines), Utf16LeWithByteOrderMark(text)) << lines[1 % lines.size()];
    }
}

TEST_F(ListFile, AFileThatCannotBeWrittenRaisesTheSystemsMessage) {
    const fs::path inMissingFolder = dir.path() / "missing" / "list.tmp";
    try {
        WriteListFile(win32::Narrow(inMissingFolder.wstring()), {"C:\\Data"});
        FAIL() << "no error";
    } catch (const IoError& error) {
        EXPECT_EQ(error.what(), win32::SystemMessage(ERROR_PATH_NOT_FOUND));
    }
}

} // namespace
} // namespace velcrest
