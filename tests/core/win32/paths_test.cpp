/*
 * Checks FileExists and DirectoryExists on names in a fresh temporary folder, a drive root and the
 * empty string. The second argument of FileExists says whether a link counts by its target or by
 * itself, so for names that are no links both values must agree.
 */
#include "platform/paths.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velcrest {
namespace {

namespace fs = std::filesystem;

class Paths : public testing::Test {
protected:
    test::TempDir dir;

    std::string at(const std::string& name) const {
        return win32::Narrow((dir.path() / win32::Widen(name)).wstring());
    }
};

TEST_F(Paths, FilesAndDirectoriesAreToldApart) {
    fs::create_directory(dir.path() / L"Fotos Müsik");
    test::WriteFileBytes(dir.path() / L"Видео.txt", "x");

    // The wildcard names must find nothing: "*" and "Fotos M?sik" would match the folder if they
    // were taken as search patterns.
    const struct {
        std::string path;
        bool file;
        bool directory;
    } cases[] = {
        {at("Fotos Müsik"), false, true},
        {at("Fotos Müsik") + "\\", false, true},
        {at("Видео.txt"), true, false},
        {at("missing"), false, false},
        {at("missing\\deeper"), false, false},
        {at("*"), false, false},
        {at("Fotos M?sik"), false, false},
        {"C:\\", false, true},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileExists(c.path, true), c.file) << c.path;
        EXPECT_EQ(FileExists(c.path, false), c.file) << c.path;
        EXPECT_EQ(DirectoryExists(c.path), c.directory) << c.path;
    }
}

TEST_F(Paths, LinksCountByTheirTargetWhenFollowed) {
    fs::create_directory(dir.path() / "target dir");
    test::WriteFileBytes(dir.path() / "target.txt", "x");
    const struct {
        const char* link;
        const char* target;
        bool directory;
    } links[] = {
        {"file link", "target.txt", false},
        {"dir link", "target dir", true},
        {"broken link", "gone.txt", false},
    };
    for (const auto& link : links) {
        const std::wstring path = win32::Widen(at(link.link));
        // The first flag allows links without administrator rights where developer mode is on.
        // Windows keeps links to files and to directories apart, so the kind must be given at
        // creation.
        const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                            (link.directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
        if (!CreateSymbolicLinkW(path.c_str(), win32::Widen(at(link.target)).c_str(), flags)) {
            GTEST_SKIP() << "no symbolic links here: " << win32::SystemMessage(GetLastError());
        }
        // Wine 8 reports success without making the link.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // INVALID_FILE_ATTRIBUTES has every bit set and would pass for a reparse point, so it
        // needs its own test.
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            GTEST_SKIP() << "CreateSymbolicLinkW made no link";
        }
    }
    EXPECT_TRUE(FileExists(at("file link"), true));
    EXPECT_TRUE(FileExists(at("file link"), false));
    // Followed, the link leads to a missing gone.txt. Not followed, the link itself is there and
    // counts as a file.
    EXPECT_FALSE(FileExists(at("broken link"), true));
    EXPECT_TRUE(FileExists(at("broken link"), false));
    EXPECT_FALSE(DirectoryExists(at("broken link")));
    EXPECT_TRUE(DirectoryExists(at("dir link")));
    EXPECT_FALSE(FileExists(at("dir link"), true));
}

} // namespace
} // namespace velcrest
