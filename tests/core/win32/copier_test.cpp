/*
 * Checks which copier the program falls back to and where it finds the Program Files folder. The
 * first depends on which files exist, so PlacedFile puts them there for a scope; the second is
 * read from the registry, so ScratchLocalMachine puts an empty key in place of the machine's. Both
 * undo their change in the destructor, which makes the end of a scope part of the test.
 */
#include "platform/copier.h"
#include "platform/win32/winapi.h"

#include <gtest/gtest.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace velcrest {
namespace {

constexpr auto kVersionKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// The shell's own answer, to compare with. The shell allocates the string, so it is freed with
// CoTaskMemFree once its text has been copied.
std::string KnownProgramFilesFolder() {
    wchar_t* path = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path))) {
        return {};
    }
    std::string text = win32::Narrow(path);
    CoTaskMemFree(path);
    return text;
}

// Lets HKEY_LOCAL_MACHINE of this process stand for an empty scratch key while it lives, so
// that the machine's own values are neither needed nor touched.
class ScratchLocalMachine {
public:
    ScratchLocalMachine() {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &scratch_, nullptr) != ERROR_SUCCESS ||
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch_) != ERROR_SUCCESS) {
            throw std::runtime_error("cannot redirect HKEY_LOCAL_MACHINE");
        }
    }
    // The override is lifted first, so that HKEY_LOCAL_MACHINE is the real one again; the handle
    // is then closed before its key is deleted.
    ~ScratchLocalMachine() {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(scratch_);
        RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
    }
    ScratchLocalMachine(const ScratchLocalMachine&) = delete;
    ScratchLocalMachine& operator=(const ScratchLocalMachine&) = delete;

    void store(DWORD type, const std::wstring& text) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kVersionKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the final null: "D:\Programme" has 12 characters, so
        // 13 times 2 makes 26.
        EXPECT_EQ(RegSetValueExW(key, L"ProgramFilesDir", 0, type,
                                 reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

private:
    static constexpr auto kPath = L"Software\\Velcrest tests\\local machine";
    HKEY scratch_ = nullptr;
};

// A file put in place for as long as it lives, its folders too.
class PlacedFile {
public:
    explicit PlacedFile(std::filesystem::path path) : path_(std::move(path)) {
        std::filesystem::create_directories(path_.parent_path());
        std::ofstream(path_) << "program";
    }
    ~PlacedFile() {
        // With an error code, remove reports a failure without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    PlacedFile(const PlacedFile&) = delete;
    PlacedFile& operator=(const PlacedFile&) = delete;

private:
    std::filesystem::path path_;
};

// TeraCopy where it is installed; else Velcrest's own copier where it lies beside the program;
// else TeraCopy's usual place, which the settings dialog then names as missing.
TEST(Copier, DefaultPathIsTeraCopyWhenInstalledElseTheOwnCopierBesideTheProgram) {
    const std::string teraCopy = "C:\\Program Files\\TeraCopy\\TeraCopy.exe";
    const std::filesystem::path program(win32::RunningExecutablePath());
    const std::string own = (program.parent_path() / "velcrest-copy.exe").string();
    // Neither file may exist beforehand: PlacedFile would overwrite a real program and then delete
    // it.
    ASSERT_FALSE(std::filesystem::exists(teraCopy));
    ASSERT_FALSE(std::filesystem::exists(own));
    EXPECT_EQ(DefaultCopierPath(), teraCopy);
    {
        const PlacedFile copier(own);
        EXPECT_EQ(DefaultCopierPath(), own);
        // Both copiers exist now, and TeraCopy wins. The closing brace removes them in reverse
        // order, so the last check finds neither again.
        const PlacedFile installed(teraCopy);
        EXPECT_EQ(DefaultCopierPath(), teraCopy);
    }
    EXPECT_EQ(DefaultCopierPath(), teraCopy);
}

TEST(Copier, ProgramFilesFolderIsTheSystems) {
    const std::string folder = ProgramFilesFolder();
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(folder, KnownProgramFilesFolder());
}

TEST(Copier, ProgramFilesFolderComesFromTheRegistryAndIsEmptyOnAnyFailure) {
    ScratchLocalMachine machine;
    EXPECT_EQ(ProgramFilesFolder(), "");

    machine.store(REG_SZ, L"D:\\Programme");
    EXPECT_EQ(ProgramFilesFolder(), "D:\\Programme");

    // The text is the same as before, so it is the value's type alone that makes the answer empty.
    machine.store(REG_MULTI_SZ, L"D:\\Programme");
    EXPECT_EQ(ProgramFilesFolder(), "");
}

} // namespace
} // namespace velcrest
