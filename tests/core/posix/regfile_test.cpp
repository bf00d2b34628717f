#include "platform/errors.h"
#include "platform/posix/regfile.h"
#include "sandbox.h"
#include "settings/utils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
constexpr auto kUser = RegistryRoot::CurrentUser;

class RegFile : public testing::Test {
protected:
    test::TempDir dir;
    fs::path file = dir.path() / "Quenmoor" / "Marlowind.reg";
    RegFileStore store{file.string()};

    void writeFile(const std::string& text) {
        fs::create_directories(file.parent_path());
        test::WriteFileBytes(file, text);
    }
};

TEST_F(RegFile, WritesTheRegistryExportFormat) {
    ASSERT_TRUE(store.createKey(kUser, SettingsKey));
    store.writeValue(kUser, SettingsKey, "RootDirectory", RegistryString("C:\\Data \"x\""));
    store.writeValue(kUser, SettingsKey, "OperationIdx", RegistryDword(0xFFFFFFFF));
    store.writeValue(kUser, SettingsKey, "Multi", RegistryString("a\nb"));
    store.writeValue(kUser, SettingsKey, "Blob", {RegBinary, {0xDE, 0xAD}});

    EXPECT_EQ(test::ReadFileBytes(file), "Windows Registry Editor Version 5.00\n"
                                         "\n"
                                         "[HKEY_CURRENT_USER\\Software\\Quenmoor\\Marlowind]\n"
                                         "\"RootDirectory\"=\"C:\\\\Data \\\"x\\\"\"\n"
                                         "\"OperationIdx\"=dword:ffffffff\n"
                                         "\"Multi\"=hex(1):61,00,0a,00,62,00,00,00\n"
                                         "\"Blob\"=hex:de,ad\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RegFile, ReadsAHandWrittenFileWithEveryValueForm) {
    writeFile("Windows Registry Editor Version 5.00\r\n"
              "; a comment\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Quenmoor\\Marlowind\\frmMainFormState]\r\n"
              "\"Left\"=dword:64\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\quenmoor\\marlowind]\r\n"
              "\"Path\"=hex(2):25,00,54,00,\\\r\n"
              "  25,00,00,00\r\n"
              "\"Big\"=hex(b):01,00,00,00,00,00,00,00\r\n"
              "@=\"default\"\r\n"
              "\"Plain\" = \"x\"\r\n");

    EXPECT_TRUE(store.keyExists(kUser, "Software\\Quenmoor"));
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "path"),
              (RegistryValue{RegExpandSz, {'%', 0, 'T', 0, '%', 0, 0, 0}}));
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "Big")->type, RegQword);
    EXPECT_EQ(store.readValue(kUser, SettingsKey, ""), RegistryString("default"));
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "Plain"), RegistryString("x"));
    EXPECT_EQ(store.readValue(kUser, std::string(SettingsKey) + "\\frmMainFormState", "Left"),
              RegistryDword(100));
}

TEST_F(RegFile, ReadsAUtf16FileWithAByteOrderMark) {
    const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                                u"[HKEY_CURRENT_USER\\Software\\Quenmoor\\Marlowind]\r\n"
                                u"\"RootDirectory\"=\"D:\\\\Dätä\"\r\n";
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    writeFile(bytes);
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "RootDirectory"), RegistryString("D:\\Dätä"));
}

TEST_F(RegFile, KeepsOtherKeysAndValuesWhenWriting) {
    writeFile("Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Other]\n\"Keep\"=\"me\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Quenmoor\\Marlowind]\n\"A\"=dword:00000001\n");
    store.writeValue(kUser, SettingsKey, "B", RegistryString("new"));
    EXPECT_EQ(store.readValue(kUser, "Software\\Other", "Keep"), RegistryString("me"));
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "A"), RegistryDword(1));
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "B"), RegistryString("new"));
}

struct DamagedCase {
    const char* what;
    const char* text;
    int line;

    friend void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.what; }
};

class DamagedFile : public RegFile, public testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedFile, FailsEveryAccessNamingTheLineAndIsNeverRewritten) {
    const std::string text = GetParam().text;
    writeFile(text);
    const std::string where = file.string() + ", line " + std::to_string(GetParam().line) + ":";

    const std::vector<std::function<void()>> accesses = {
        [&] { store.readValue(kUser, SettingsKey, "A"); },
        [&] { store.keyExists(kUser, SettingsKey); },
        [&] { store.writeValue(kUser, SettingsKey, "A", RegistryDword(1)); },
        [&] { store.createKey(kUser, SettingsKey); },
    };
    for (const auto& access : accesses) {
        try {
            access();
            ADD_FAILURE() << "no error";
        } catch (const RegistryError& error) {
            EXPECT_NE(std::string(error.what()).find(where), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(test::ReadFileBytes(file), text);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DamagedFile,
    testing::Values(
        DamagedCase{"empty", "", 1}, DamagedCase{"no_header", "[HKEY_CURRENT_USER\\X]\n", 1},
        DamagedCase{"cut_in_a_string",
                    "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\X]\n\"A\"=\"ab",
                    4},
        DamagedCase{"cut_in_a_key", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_US", 3},
        DamagedCase{
            "cut_in_a_continuation",
            "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"A\"=hex:01,\\\n", 3},
        DamagedCase{
            "bad_dword",
            "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"A\"=dword:xyz\n", 3},
        DamagedCase{"bad_byte",
                    "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"A\"=hex:1g\n",
                    3},
        DamagedCase{"value_before_key", "Windows Registry Editor Version 5.00\n\"A\"=\"b\"\n", 2},
        DamagedCase{"garbage", "Windows Registry Editor Version 5.00\n\x01\x02\x03\n", 2}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.what); });

// Runs `body` in a child process without root's right to write anywhere; true when it
// returned true.
bool InUnprivilegedChild(const std::function<bool()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(RegFile, AFolderThatCannotBeWrittenFailsTheWriteAndKeepsTheFile) {
    ASSERT_TRUE(store.createKey(kUser, SettingsKey));
    store.writeValue(kUser, SettingsKey, "RootDirectory", RegistryString("/kept"));
    const std::string before = test::ReadFileBytes(file);
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(file, fs::perms::owner_read | fs::perms::others_read);

    EXPECT_TRUE(InUnprivilegedChild([&] {
        try {
            store.writeValue(kUser, SettingsKey, "RootDirectory", RegistryString("/lost"));
            return false;
        } catch (const RegistryError& error) {
            return std::string(error.what()) == "Failed to set data for 'RootDirectory'" &&
                   store.readValue(kUser, SettingsKey, "RootDirectory") == RegistryString("/kept");
        }
    }));
    EXPECT_EQ(test::ReadFileBytes(file), before);
}

TEST_F(RegFile, AKeyThatCannotBeCreatedIsReportedAsSuch) {
    RegFileStore unreachable("/proc/velcrest/Quenmoor/Marlowind.reg");
    EXPECT_FALSE(unreachable.createKey(kUser, SettingsKey));
    EXPECT_FALSE(unreachable.writeValue(kUser, SettingsKey, "A", RegistryDword(1)));
    EXPECT_EQ(unreachable.readValue(kUser, SettingsKey, "A"), std::nullopt);
}

TEST_F(RegFile, ConcurrentWritersInSeparateProcessesLoseNoUpdate) {
    ASSERT_TRUE(store.createKey(kUser, SettingsKey));
    constexpr int kWriters = 4;
    constexpr int kWrites = 40;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t child = ::fork();
        if (child == 0) {
            RegFileStore own(file.string());
            for (int i = 0; i < kWrites; ++i) {
                own.writeValue(kUser, SettingsKey,
                               "W" + std::to_string(writer) + "_" + std::to_string(i),
                               RegistryDword(static_cast<std::uint32_t>(i)));
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int i = 0; i < kWrites; ++i) {
            EXPECT_EQ(store.readValue(kUser, SettingsKey,
                                      "W" + std::to_string(writer) + "_" + std::to_string(i)),
                      RegistryDword(static_cast<std::uint32_t>(i)));
        }
    }
}

TEST(RegFilePath, FollowsXdgConfigHomeOrFallsBackToHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = savedConfig ? savedConfig : "";
    test::SetEnv("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(DefaultRegFilePath(), "/cfg/Quenmoor/Marlowind.reg");
    test::SetEnv("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(DefaultRegFilePath(),
              std::string(std::getenv("HOME")) + "/.config/Quenmoor/Marlowind.reg");
    test::SetEnv("XDG_CONFIG_HOME", saved);
}

} // namespace
} // namespace velcrest
