/*
 * Tests the settings accessors and the object behind SettingsRegistry on one key under
 * HKEY_CURRENT_USER. ReadStored and Store reach the same key without the accessors, so a mistake
 * made alike in writing and reading still shows. Both open the key without creating it, so a test
 * that uses them creates it first. Strings are expected as UTF-16LE with an ending null, integers
 * and flags as four-byte REG_DWORD values.
 */
#include "platform/errors.h"
#include "platform/win32/winapi.h"
#include "settings/utils.h"
#include "teststore.h"
#include "wintest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The settings accessors against the real registry: what they leave there is read back with
// the registry calls themselves, and what they read is put there the same way.
namespace velcrest {
namespace {

constexpr auto kUser = RegistryRoot::CurrentUser;
// Must name the same key as SettingsKey does for the accessors, or the raw calls would look
// elsewhere.
constexpr auto kSettingsKey = L"Software\\Quenmoor\\Marlowind";

using Bytes = std::vector<std::uint8_t>;

bool KeyExists(const wchar_t* path) {
    HKEY key = nullptr;
    // Any failure to open counts as absent, a refused access included.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

struct Stored {
    DWORD type = REG_NONE;
    Bytes data;
};

Stored ReadStored(const std::string& name) {
    HKEY key = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion can only leave a function that returns
    // void.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    Stored stored;
    DWORD size = 0;
    const std::wstring wide = win32::Widen(name);
    // The first call passes no buffer and only asks for the size; the second fills the buffer
    // resized to it. "E" gives four bytes, two for the letter and two for the ending null.
    EXPECT_EQ(RegQueryValueExW(key, wide.c_str(), nullptr, &stored.type, nullptr, &size),
              ERROR_SUCCESS);
    stored.data.resize(size);
    EXPECT_EQ(RegQueryValueExW(key, wide.c_str(), nullptr, &stored.type, stored.data.data(), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    return stored;
}

void Store(const std::string& name, DWORD type, const Bytes& data) {
    HKEY key = nullptr;
    // Leaves only this function on failure; the calling test goes on.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, win32::Widen(name).c_str(), 0, type, data.data(),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Adds no ending null, so callers append L'\0' where the registry data should hold one: L"5" with
// it gives 35 00 00 00.
Bytes Utf16Bytes(const std::wstring& text) {
    const std::string bytes = test::Utf16LeBytes(text, false);
    return {bytes.begin(), bytes.end()};
}

class Registry : public testing::Test {
protected:
    test::TestStore store;
};

TEST_F(Registry, ValuesLandInTheSettingsKeyWithTheirTypesAndBytes) {
    store.createSettingsKey();
    WriteSettingString(kUser, SettingsKey, "TargetDrive", "E");
    WriteSettingString(kUser, SettingsKey, "RootDirectory", "C:\\Müsik\\Видео");
    WriteSettingString(kUser, SettingsKey, "ExecutablePath", "");
    WriteSettingInteger(kUser, SettingsKey, "OperationIdx", -1);
    WriteSettingInteger(kUser, SettingsKey, "ProcessingIdx", 5);
    WriteSettingBool(kUser, SettingsKey, "CloseTeraCopy", true);

    // The empty string is still a value, made of its ending null alone. -1 is stored as its two's
    // complement, four bytes of FF, and 5 with its low byte first.
    const struct {
        const char* name;
        DWORD type;
        Bytes data;
    } expected[] = {
        {"TargetDrive", REG_SZ, {'E', 0, 0, 0}},
        {"RootDirectory", REG_SZ, Utf16Bytes(std::wstring(L"C:\\Müsik\\Видео") + L'\0')},
        {"ExecutablePath", REG_SZ, {0, 0}},
        {"OperationIdx", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"ProcessingIdx", REG_DWORD, {5, 0, 0, 0}},
        {"CloseTeraCopy", REG_DWORD, {1, 0, 0, 0}},
    };
    for (const auto& value : expected) {
        const Stored stored = ReadStored(value.name);
        EXPECT_EQ(stored.type, value.type) << value.name;
        EXPECT_EQ(stored.data, value.data) << value.name;
    }

    // False is written as 0 over the old value; the value is not deleted.
    WriteSettingBool(kUser, SettingsKey, "CloseTeraCopy", false);
    EXPECT_EQ(ReadStored("CloseTeraCopy").data, (Bytes{0, 0, 0, 0}));
}

TEST_F(Registry, AnExpandableStringIsReadAsStored) {
    store.createSettingsKey();
    Store("RootDirectory", REG_EXPAND_SZ, Utf16Bytes(std::wstring(L"%TEMP%\\Data") + L'\0'));
    // The fallback is empty, so a value passed over for its type would not go unnoticed.
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "RootDirectory", ""), "%TEMP%\\Data");
}

TEST_F(Registry, IntegersOfTheWrongTypeOrSizeAreRefused) {
    // Size decides before type. Data of more than four bytes fails to be read whatever its type,
    // while four bytes are read and then refused for their type: "5" with its null takes four
    // bytes, "12" takes six.
    const struct {
        const char* what;
        DWORD type;
        Bytes data;
        const char* error;
    } cases[] = {
        {"one character", REG_SZ, Utf16Bytes(std::wstring(L"5") + L'\0'),
         "Invalid data type for 'OperationIdx'"},
        {"two characters", REG_SZ, Utf16Bytes(std::wstring(L"12") + L'\0'),
         "Failed to get data for 'OperationIdx'"},
        {"64-bit number",
         REG_QWORD,
         {1, 0, 0, 0, 0, 0, 0, 0},
         "Failed to get data for 'OperationIdx'"},
        {"four bytes of binary", REG_BINARY, {1, 0, 0, 0}, "Invalid data type for 'OperationIdx'"},
        {"five bytes of binary",
         REG_BINARY,
         {1, 2, 3, 4, 5},
         "Failed to get data for 'OperationIdx'"},
    };
    store.createSettingsKey();
    for (const auto& c : cases) {
        Store("OperationIdx", c.type, c.data);
        // The flag reader must refuse the same data with the same message as the integer reader.
        for (const bool asFlag : {false, true}) {
            try {
                if (asFlag) {
                    ReadSettingBool(kUser, SettingsKey, "OperationIdx", false);
                } else {
                    ReadSettingInteger(kUser, SettingsKey, "OperationIdx", -1);
                }
                ADD_FAILURE() << c.what << ": no error";
            } catch (const RegistryError& error) {
                EXPECT_STREQ(error.what(), c.error) << c.what;
            }
        }
        // The key was closed all the same: the next write reaches it.
        WriteSettingString(kUser, SettingsKey, "TargetDrive", c.what);
        EXPECT_EQ(ReadStored("TargetDrive").data, Utf16Bytes(win32::Widen(c.what) + L'\0'));
    }
}

TEST_F(Registry, TheAccessorsNeverCreateTheKey) {
    // With no key, the writes do nothing and raise no error, and the reads return their fallbacks,
    // which differ from the values written here.
    WriteSettingString(kUser, SettingsKey, "RootDirectory", "C:\\Data");
    WriteSettingInteger(kUser, SettingsKey, "OperationIdx", 1);
    WriteSettingBool(kUser, SettingsKey, "CloseTeraCopy", true);
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "RootDirectory", "none"), "none");
    EXPECT_EQ(ReadSettingInteger(kUser, SettingsKey, "OperationIdx", -1), -1);
    EXPECT_FALSE(ReadSettingBool(kUser, SettingsKey, "CloseTeraCopy", false));
    EXPECT_FALSE(KeyExists(L"Software\\Quenmoor"));

    // Nor when only its parent is there.
    HKEY parent = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quenmoor", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &parent, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(parent);
    // The parent now exists, yet the write must still leave the last part of the path uncreated.
    WriteSettingString(kUser, SettingsKey, "RootDirectory", "C:\\Data");
    EXPECT_FALSE(KeyExists(kSettingsKey));
}

TEST_F(Registry, CreatingTheKeyCreatesItsParentsAndKeepsAnExistingOne) {
    auto& registry = SettingsRegistry();
    EXPECT_FALSE(registry.keyExists(kUser, SettingsKey));
    ASSERT_TRUE(registry.createKey(kUser, SettingsKey));
    EXPECT_TRUE(KeyExists(kSettingsKey));
    EXPECT_TRUE(registry.keyExists(kUser, SettingsKey));

    WriteSettingString(kUser, SettingsKey, "TargetDrive", "F");
    // Creating a key that exists succeeds too, and the value written before must survive it.
    ASSERT_TRUE(registry.createKey(kUser, SettingsKey));
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "TargetDrive", ""), "F");
}

TEST_F(Registry, AValueThatCannotBeSetIsReported) {
    store.createSettingsKey();
    // The registry takes value names of at most 16383 characters.
    const std::string name(20000, 'n');
    try {
        WriteSettingString(kUser, SettingsKey, name, "x");
        FAIL() << "no error";
    } catch (const RegistryError& error) {
        EXPECT_EQ(error.what(), "Failed to set data for '" + name + "'");
    }
    // A refused write must not block later ones to the same key.
    WriteSettingString(kUser, SettingsKey, "TargetDrive", "G");
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "TargetDrive", ""), "G");
}

TEST_F(Registry, IsNeverDamagedAndHasNoFileToSetAside) {
    store.createSettingsKey();
    WriteSettingString(kUser, SettingsKey, "TargetDrive", "H");
    auto& registry = SettingsRegistry();
    EXPECT_EQ(registry.Damage(), std::nullopt);
    // SetAside must throw here, and the value stored before must outlive the attempt.
    EXPECT_THROW(registry.SetAside(), RegistryError);
    EXPECT_EQ(ReadSettingString(kUser, SettingsKey, "TargetDrive", ""), "H");
}

} // namespace
} // namespace velcrest
