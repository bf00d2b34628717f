/*
 * Exercises RegFileStore, which keeps registry keys and values in a text file in the registry
 * export format. The tests write that file directly or through the store, then compare what the
 * store reads, the exact bytes on disk and the names left in the folder. A file that cannot be
 * parsed or read must block reads and writes until SetAside moves it away, after which a fresh
 * file can take its place. Child processes serve for concurrent writers and for permission errors
 * that root would not meet. Links, duplicate keys and changes made behind the store's back are
 * covered too.
 */
#include "platform/errors.h"
#include "platform/posix/regfile.h"
#include "sandbox.h"
#include "settings/utils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <regex>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
constexpr auto kUser = RegistryRoot::CurrentUser;

// Gives each test a new temporary folder and a store whose file does not exist yet. The members
// are initialized in the order they are declared, so `dir` must come before `file`, and `file`
// before `store`.
class RegFile : public testing::Test {
protected:
    test::TempDir dir;
    fs::path file = dir.path() / "Quenmoor" / "Marlowind.reg";
    RegFileStore store{file.string()};

    // Bypasses the store, so a test can plant any content, damaged or not. The folder is made
    // first because a new fixture does not have it.
    void writeFile(const std::string& text) {
        fs::create_directories(file.parent_path());
        test::WriteFileBytes(file, text);
    }

    // "<file>.damaged-YYYY-MM-DD-HHMMSS", maybe with "-N" after it, beside the file.
    bool IsSetAsideName(const std::string& path) const {
        const std::string prefix = file.string() + ".damaged-";
        // Static, so the pattern is compiled once. regex_match must cover the whole rest of the
        // name, so a longer or shorter suffix does not count.
        static const std::regex stamp(R"(\d{4}-\d{2}-\d{2}-\d{6}(-\d+)?)");
        return path.starts_with(prefix) && std::regex_match(path.substr(prefix.size()), stamp);
    }

    // Needs the folder of the settings file to exist, since the directory iterator throws
    // otherwise.
    std::vector<fs::path> setAsideFiles() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (IsSetAsideName(entry.path().string())) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
};

// Works for ASCII alone: each character becomes its own byte followed by a zero, so "A" gives 41
// 00. No byte-order mark is added; callers put one in front where they want it.
std::string Utf16Le(const std::string& ascii) {
    std::string bytes;
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no defined order, so they are sorted to be
    // comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Compares the whole file byte for byte, so spacing, line ends and the order of values are fixed
// as well: values stand in the order they were first written, not sorted.
TEST_F(RegFile, WritesTheRegistryExportFormat) {
    ASSERT_TRUE(store.createKey(kUser, SettingsKey));
    store.writeValue(kUser, SettingsKey, "RootDirectory", RegistryString("C:\\Data \"x\""));
    store.writeValue(kUser, SettingsKey, "OperationIdx", RegistryDword(0xFFFFFFFF));
    store.writeValue(kUser, SettingsKey, "Multi", RegistryString("a\nb"));
    store.writeValue(kUser, SettingsKey, "Blob", {RegBinary, {0xDE, 0xAD}});

    // Quotes and backslashes are escaped inside a plain string. A string with a line break would
    // split its line, so it is written as hex(1): "a\nb" becomes the UTF-16 units 61,00 0a,00
    // 62,00 and a closing 00,00.
    EXPECT_EQ(test::ReadFileBytes(file), "Windows Registry Editor Version 5.00\n"
                                         "\n"
                                         "[HKEY_CURRENT_USER\\Software\\Quenmoor\\Marlowind]\n"
                                         "\"RootDirectory\"=\"C:\\\\Data \\\"x\\\"\"\n"
                                         "\"OperationIdx\"=dword:ffffffff\n"
                                         "\"Multi\"=hex(1):61,00,0a,00,62,00,00,00\n"
                                         "\"Blob\"=hex:de,ad\n");
    // Other users get no access to the settings.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RegFile, ReadsAHandWrittenFileWithEveryValueForm) {
    // Covers what a person or another program may write: CRLF line ends, a comment, a subkey
    // before its parent, key names in another case, a value continued after a backslash, and
    // spaces around the equals sign.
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

    // No block names this key; it exists because blocks for keys below it do.
    EXPECT_TRUE(store.keyExists(kUser, "Software\\Quenmoor"));
    // Value names match without regard to case: "path" finds "Path". The two lines of the
    // continued value are joined into eight bytes, and the type stays RegExpandSz.
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "path"),
              (RegistryValue{RegExpandSz, {'%', 0, 'T', 0, '%', 0, 0, 0}}));
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "Big")->type, RegQword);
    // The empty name stands for the key's default value, written as "@" in the file.
    EXPECT_EQ(store.readValue(kUser, SettingsKey, ""), RegistryString("default"));
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "Plain"), RegistryString("x"));
    // The digits after "dword:" are hexadecimal, so 64 reads as 100.
    EXPECT_EQ(store.readValue(kUser, std::string(SettingsKey) + "\\frmMainFormState", "Left"),
              RegistryDword(100));
}

TEST_F(RegFile, ReadsAUtf16FileWithAByteOrderMark) {
    const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                                u"[HKEY_CURRENT_USER\\Software\\Quenmoor\\Marlowind]\r\n"
                                u"\"RootDirectory\"=\"D:\\\\Dätä\"\r\n";
    // FF FE is the mark of little-endian UTF-16, so the loop below writes the low byte of each
    // unit first. The "ä" is unit 00E4 and goes out as E4 00; the store must hand it back as
    // UTF-8.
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
    // A write replaces the whole file, so whatever was not carried over from the old text would be
    // lost here.
    store.writeValue(kUser, SettingsKey, "B", RegistryString("new"));
    EXPECT_EQ(store.readValue(kUser, "Software\\Other", "Keep"), RegistryString("me"));
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "A"), RegistryDword(1));
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "B"), RegistryString("new"));
}

// One damaged text with the line number that the error must name. `what` also becomes the test's
// name, so it has to be unique and made of letters, digits and underscores.
struct DamagedCase {
    const char* what;
    std::string text;
    int line;
    const char* says = ""; // part of the reason, where it matters

    // GoogleTest finds this function through the type of its argument and prints the short label
    // in place of the raw object.
    friend void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.what; }
};

// Joins the fixture with the parameter, so each test below runs once per damaged text.
class DamagedFile : public RegFile, public testing::WithParamInterface<DamagedCase> {};

// Writes must fail as well as reads: a write that went ahead on a half-understood file would drop
// the part it could not parse.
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
    // Each access runs on its own against the same file, so an earlier failure must not make a
    // later one pass.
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

TEST_P(DamagedFile, IsReportedAndCanBeSetAsideWithItsBytesKept) {
    const std::string text = GetParam().text;
    writeFile(text);

    // Unlike the accesses above, Damage returns the problem as text instead of throwing it.
    const std::optional<std::string> damage = store.Damage();
    ASSERT_TRUE(damage.has_value());
    const std::string where = file.string() + ", line " + std::to_string(GetParam().line) + ":";
    EXPECT_NE(damage->find(where), std::string::npos) << *damage;
    // Where `says` is empty, find returns 0 and the check passes.
    EXPECT_NE(damage->find(GetParam().says), std::string::npos) << *damage;

    const std::string aside = store.SetAside();
    EXPECT_TRUE(IsSetAsideName(aside)) << aside;
    EXPECT_EQ(test::ReadFileBytes(aside), text);
    EXPECT_FALSE(fs::exists(file));

    // A fresh store starts in its place.
    EXPECT_EQ(store.Damage(), std::nullopt);
    ASSERT_TRUE(store.createKey(kUser, SettingsKey));
    store.writeValue(kUser, SettingsKey, "A", RegistryDword(1));
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "A"), RegistryDword(1));
    // The fresh file's writes must not reach the copy set aside.
    EXPECT_EQ(test::ReadFileBytes(aside), text);
}

// Lines count from 1, and damage in a continued value is reported at the line where the value
// starts, hence 3 for the cut continuation. NULs are added as std::string(n, '\0') because a
// literal would be cut at the first one. In the UTF-16 value the four zero bytes make two NUL
// characters.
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
        DamagedCase{"garbage", "Windows Registry Editor Version 5.00\n\x01\x02\x03\n", 2},
        DamagedCase{"utf16_without_a_mark", Utf16Le("Windows Registry Editor Version 5.00\r\n"), 1,
                    "byte-order mark"},
        DamagedCase{"utf16_cut_in_a_character",
                    "\xFF\xFE" + Utf16Le("Windows Registry Editor Version 5.00\r\n\r\n") + "[", 3,
                    "half"},
        // Latin-1 text: a write would replace the name by U+FFFD and so lose the folder.
        DamagedCase{"not_utf8",
                    "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\X]\n"
                    "\"A\"=\"j\xFCrgen\"\n",
                    4, "UTF-8"},
        // The registry reads a string up to its first NUL: the folders after it would be lost
        // and an empty name left at the cut.
        DamagedCase{"nul_in_a_value",
                    "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\X]\n\"A\"=\"a;" +
                        std::string(4, '\0') + "b;c\"\n",
                    4, "NUL"},
        DamagedCase{
            "nul_in_a_name",
            "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n\"B\"=\"b\"\n\"A" +
                std::string(1, '\0') + "\"=\"a\"\n",
            4, "NUL"},
        DamagedCase{"nul_in_a_utf16_value",
                    "\xFF\xFE" +
                        Utf16Le("Windows Registry Editor Version 5.00\r\n\r\n"
                                "[HKEY_CURRENT_USER\\X]\r\n\"A\"=\"a;") +
                        std::string(4, '\0') + Utf16Le("b\"\r\n"),
                    4, "NUL"}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.what); });

// Runs `body` in a child process without root's right to write anywhere; true when it
// returned true.
bool InUnprivilegedChild(const std::function<bool()>& body) {
    // The child works on a copy of the test's memory, so the result of `body` travels back as the
    // exit code. `body` should catch its own exceptions, because one that escaped would unwind
    // into the test code inside the child.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is changed first: once the user id is dropped, the process may no longer
        // change its group. If either call fails, the child exits with 3, which counts as false. A
        // process that is not root keeps its identity.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal counts as false too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True when the error says exactly what is expected; otherwise says what it said instead (a
// child process cannot report a failure of its own).
bool Reports(const std::exception& error, const std::string& expected) {
    // Compares the text, not the pointers, because one side is a std::string.
    if (error.what() == expected) {
        return true;
    }
    std::fprintf(stderr, "reported: %s\nexpected: %s\n", error.what(), expected.c_str());
    return false;
}

TEST_F(RegFile, AFolderThatCannotBeWrittenFailsTheWriteNamingTheFileAndTheReason) {
    // Done while the folder is still writable, so that a good file and its lock file exist before
    // permissions are taken away.
    ASSERT_TRUE(store.createKey(kUser, SettingsKey));
    store.writeValue(kUser, SettingsKey, "RootDirectory", RegistryString("/kept"));
    const std::string before = test::ReadFileBytes(file);
    const fs::path lock = file.string() + ".lock";
    // The child may run as another user and must be able to pass through the temporary folder to
    // reach the file.
    fs::permissions(dir.path(), fs::perms::all);
    // The folder can be listed and entered but not written, so no new file can be made in it.
    fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(file, fs::perms::owner_read | fs::perms::others_read);

    // The lock file open to everyone: the new file cannot be made beside the old one. Then
    // the lock file closed too, as when another user's program made it.
    const struct {
        fs::perms lockPermissions;
        fs::path refused;
    } cases[] = {
        {fs::perms::all, file},
        {fs::perms::owner_read | fs::perms::owner_write, lock},
    };
    for (const auto& c : cases) {
        fs::permissions(lock, c.lockPermissions);
        // The message has two lines: the value that was not stored, then the path that was refused
        // with the system's reason. The path differs between the two cases, which tells a blocked
        // lock from a blocked replacement.
        const std::string expected = "Failed to set data for 'RootDirectory'\n" +
                                     c.refused.string() + ": " + std::strerror(EACCES);
        EXPECT_TRUE(InUnprivilegedChild([&] {
            try {
                store.writeValue(kUser, SettingsKey, "RootDirectory", RegistryString("/lost"));
                return false;
            } catch (const RegistryError& error) {
                // Checks in the same child that the failed write left the old value in force and
                // that reading still works.
                return Reports(error, expected) &&
                       store.readValue(kUser, SettingsKey, "RootDirectory") ==
                           RegistryString("/kept");
            }
        })) << c.refused;
        EXPECT_EQ(test::ReadFileBytes(file), before);
    }
}

TEST_F(RegFile, AKeyThatCannotBeCreatedIsReportedAsSuch) {
    // The system allows no folders to be made under /proc, not even by root, so the path of this
    // store can never come into being.
    RegFileStore unreachable("/proc/velcrest/Quenmoor/Marlowind.reg");
    // Both calls report failure by returning false, not by throwing, and a read from the missing
    // file yields no value.
    EXPECT_FALSE(unreachable.createKey(kUser, SettingsKey));
    EXPECT_FALSE(unreachable.writeValue(kUser, SettingsKey, "A", RegistryDword(1)));
    EXPECT_EQ(unreachable.readValue(kUser, SettingsKey, "A"), std::nullopt);
}

// A write reads the file, changes it and replaces it. If two processes overlapped there, the later
// replacement would drop the other's value, so the four writers with 40 values each must leave all
// 160 behind.
TEST_F(RegFile, ConcurrentWritersInSeparateProcessesLoseNoUpdate) {
    ASSERT_TRUE(store.createKey(kUser, SettingsKey));
    constexpr int kWriters = 4;
    constexpr int kWrites = 40;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Each child opens its own store, so the processes have nothing but the files on disk
            // to coordinate through.
            RegFileStore own(file.string());
            for (int i = 0; i < kWrites; ++i) {
                // The names are distinct, from W0_0 to W3_39, so no writer overwrites another's
                // value and a lost update shows up as a missing one.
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
        // All writers must have ended well before the values are checked, or a missing value could
        // just be one not yet written.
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

// Replacing a file by renaming a new one over it would turn a link into a plain file, so the store
// has to find the real target first. The three links cover the ways a target can be given.
TEST_F(RegFile, WritesThroughASymbolicLinkToTheFileItNamesAndKeepsTheLink) {
    const fs::path dotfiles = dir.path() / "dotfiles";
    const fs::path target = dotfiles / "Marlowind.reg";
    const fs::path second = dir.path() / "second.reg";
    fs::create_directories(dotfiles);
    fs::create_directories(file.parent_path());
    fs::create_symlink(target, second);

    // Each link first names no file yet: the first write makes it, the next replaces it.
    const struct {
        const char* what;
        fs::path link;
    } cases[] = {
        {"absolute", target},
        {"relative", fs::path("..") / "dotfiles" / "Marlowind.reg"},
        {"through another link", second},
    };
    for (const auto& c : cases) {
        // Removing the target first leaves the new link dangling. fs::remove deletes a link
        // itself, not what it points to, and does nothing if the path is missing, as on the first
        // round.
        fs::remove(target);
        fs::remove(file);
        fs::create_symlink(c.link, file);
        ASSERT_TRUE(store.createKey(kUser, SettingsKey)) << c.what;
        store.writeValue(kUser, SettingsKey, "RootDirectory", RegistryString("/first"));
        // Stores the case's own label, so the search in the target below cannot be satisfied by
        // content from an earlier round.
        store.writeValue(kUser, SettingsKey, "Operation", RegistryString(c.what));

        EXPECT_TRUE(fs::is_symlink(file)) << c.what;
        EXPECT_EQ(fs::read_symlink(file), c.link);
        // The link in the middle of the chain must survive as well.
        EXPECT_TRUE(fs::is_symlink(second));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << c.what;
        EXPECT_NE(test::ReadFileBytes(target).find(c.what), std::string::npos);
        EXPECT_EQ(store.readValue(kUser, SettingsKey, "RootDirectory"), RegistryString("/first"));
        // No temporary file is left beside the target, and the lock file lies beside the link, not
        // here.
        EXPECT_EQ(Entries(dotfiles), std::vector<std::string>{"Marlowind.reg"});
        EXPECT_EQ(Entries(file.parent_path()),
                  (std::vector<std::string>{"Marlowind.reg", "Marlowind.reg.lock"}));
    }
}

TEST_F(RegFile, SettingAsideADamagedFileBehindALinkKeepsTheLinkForTheFreshFile) {
    const fs::path dotfiles = dir.path() / "dotfiles";
    const fs::path target = dotfiles / "Marlowind.reg";
    fs::create_directories(dotfiles);
    fs::create_directories(file.parent_path());
    // This text lacks the header line, so the file counts as damaged.
    test::WriteFileBytes(target, "damaged");
    fs::create_symlink(target, file);

    ASSERT_TRUE(store.Damage().has_value());
    const std::string aside = store.SetAside();
    // The copy is named after the target and lies in its folder, not beside the link.
    EXPECT_TRUE(aside.starts_with(target.string() + ".damaged-")) << aside;
    EXPECT_EQ(test::ReadFileBytes(aside), "damaged");
    // The link now leads nowhere, and createKey below must make the target anew through it.
    EXPECT_TRUE(fs::is_symlink(file));

    ASSERT_TRUE(store.createKey(kUser, SettingsKey));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(store.Damage(), std::nullopt);
}

// The two blocks of the key differ in case and have another key between them. Their values are
// merged, and where both set the same one the later block wins: RootDirectory reads "/later",
// while OperationIdx from the first block stays.
TEST_F(RegFile, ReadsEveryBlockOfAKeyThatAppearsTwiceAndKeepsAllItsValuesWhenWriting) {
    writeFile("Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Quenmoor\\Marlowind]\n"
              "\"RootDirectory\"=\"/first\"\n\"OperationIdx\"=dword:00000001\n\n"
              "[HKEY_CURRENT_USER\\Software\\Other]\n\"Keep\"=\"me\"\n\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Quenmoor\\Marlowind]\n"
              "\"rootdirectory\"=\"/later\"\n\"TargetDrive\"=\"E\"\n");
    // Run before and after a write, so the rewriting may neither drop a block nor change which
    // value wins.
    const auto expectEveryValue = [&] {
        EXPECT_EQ(store.readValue(kUser, SettingsKey, "RootDirectory"), RegistryString("/later"));
        EXPECT_EQ(store.readValue(kUser, SettingsKey, "OperationIdx"), RegistryDword(1));
        EXPECT_EQ(store.readValue(kUser, SettingsKey, "TargetDrive"), RegistryString("E"));
        EXPECT_EQ(store.readValue(kUser, "Software\\Other", "Keep"), RegistryString("me"));
    };
    expectEveryValue();

    store.writeValue(kUser, SettingsKey, "CloseTeraCopy", RegistryDword(1));
    expectEveryValue();
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "CloseTeraCopy"), RegistryDword(1));
    // A second store has seen none of the earlier calls, so its answer must come from the file.
    RegFileStore another(file.string());
    EXPECT_EQ(another.readValue(kUser, SettingsKey, "TargetDrive"), RegistryString("E"));
}

TEST_F(RegFile, AHealthyOrMissingFileIsNoDamage) {
    // Before the first write there is no file, and that is a normal state, not damage.
    EXPECT_EQ(store.Damage(), std::nullopt);
    ASSERT_TRUE(store.createKey(kUser, SettingsKey));
    store.writeValue(kUser, SettingsKey, "A", RegistryDword(1));
    EXPECT_EQ(store.Damage(), std::nullopt);
}

TEST_F(RegFile, AFileThatCannotBeReadIsDamageThatCanBeSetAside) {
    const std::string text = "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_CURRENT_USER\\Software\\Quenmoor\\Marlowind]\n"
                             "\"RootDirectory\"=\"/data\"\n";
    writeFile(text);
    // The folders are opened to everyone, because moving a file aside needs write access to its
    // folder rather than to the file.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(file.parent_path(), fs::perms::all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_TRUE(InUnprivilegedChild([&] {
        // The file could not be opened, so the message gives the system's reason and no line
        // number.
        const std::string expected =
            "Cannot read settings file " + file.string() + ": " + std::strerror(EACCES);
        const std::optional<std::string> damage = store.Damage();
        // An empty optional differs from any string, so a missing report fails here too.
        if (damage != expected) {
            std::fprintf(stderr, "damage: %s\n", damage.value_or("none").c_str());
            return false;
        }
        try {
            // A file that cannot be read may still hold settings, so a write must not start over
            // with an empty one.
            store.writeValue(kUser, SettingsKey, "RootDirectory", RegistryString("/lost"));
            return false;
        } catch (const RegistryError& error) {
            if (!Reports(error, expected)) {
                return false;
            }
        }
        const std::string aside = store.SetAside();
        return IsSetAsideName(aside) && !fs::exists(file) && store.Damage() == std::nullopt;
    }));
    // The bytes are compared in the parent, since the child had no permission to read them.
    ASSERT_EQ(setAsideFiles().size(), 1u);
    EXPECT_EQ(test::ReadFileBytes(setAsideFiles().front()), text);
}

TEST_F(RegFile, SettingAsideNeverReplacesAFileSetAsideBefore) {
    // Files already set aside under the names of this second and the next two.
    fs::create_directories(file.parent_path());
    std::vector<fs::path> earlier;
    const std::time_t now = std::time(nullptr);
    // Three consecutive seconds are taken, so the name SetAside would pick from the clock is in
    // use even if the second changes before the call. It must then find a free name, which the
    // pattern allows as a "-N" suffix.
    for (std::time_t second = now; second < now + 3; ++second) {
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", std::localtime(&second));
        earlier.push_back(file.string() + ".damaged-" + stamp);
        test::WriteFileBytes(earlier.back(), "earlier " + std::string(stamp));
    }
    writeFile("damaged");

    const std::string aside = store.SetAside();
    EXPECT_TRUE(IsSetAsideName(aside)) << aside;
    EXPECT_EQ(test::ReadFileBytes(aside), "damaged");
    for (const fs::path& path : earlier) {
        EXPECT_NE(aside, path.string());
        // The stamp is 17 characters long: 4+1+2+1+2 for the day, 1 for the dash and 6 for the
        // time. Cutting it from the name gives the text this file was planted with.
        EXPECT_EQ(test::ReadFileBytes(path),
                  "earlier " + path.string().substr(path.string().size() - 17));
    }
}

TEST_F(RegFile, SettingAsideRefusesAHealthyOrMissingFileAndAFolderItCannotWrite) {
    // Expects SetAside to throw a message that contains `says`; a normal return is a failure and
    // shows the name that was used.
    const auto expectRefusal = [&](const std::string& says) {
        try {
            const std::string aside = store.SetAside();
            ADD_FAILURE() << "set aside as " << aside;
        } catch (const RegistryError& error) {
            EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
        }
    };
    expectRefusal(file.string() + ": " + std::strerror(ENOENT));

    // The header alone makes a readable file, unlike the empty text among the damaged cases.
    const std::string healthy = "Windows Registry Editor Version 5.00\n";
    writeFile(healthy);
    expectRefusal(file.string() + " can be read");
    EXPECT_EQ(test::ReadFileBytes(file), healthy);

    // The file is now damaged and open to everyone, so neither its state nor its own permissions
    // stand in the way. The refusal must come from the folder, which other users can read but not
    // write.
    writeFile("damaged");
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(file.parent_path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(file, fs::perms::all);
    EXPECT_TRUE(InUnprivilegedChild([&] {
        try {
            store.SetAside();
            return false;
        } catch (const RegistryError& error) {
            return std::string(error.what()).find(std::strerror(EACCES)) != std::string::npos;
        }
    }));
    // A refused attempt leaves no copy, partial or whole, and the damaged file stays as it was.
    EXPECT_TRUE(setAsideFiles().empty());
    EXPECT_EQ(test::ReadFileBytes(file), "damaged");
}

TEST_F(RegFile, EveryReadSeesTheFileAsItIsNow) {
    // The roots used below all have four characters, so the texts are of equal length and a change
    // cannot be told from the file's size.
    const auto text = [](const char* root) {
        return std::string("Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_CURRENT_USER\\Software\\Quenmoor\\Marlowind]\n"
                           "\"RootDirectory\"=\"") +
               root + "\"\n";
    };
    const fs::path other = dir.path() / "other.reg";
    // Each change comes right after a read, with a text of the same size.
    const struct {
        const char* what;
        std::function<void()> change;
        std::optional<RegistryValue> seen;
    } changes[] = {
        {"written in place", [&] { writeFile(text("/bbb")); }, RegistryString("/bbb")},
        {"replaced by another file",
         [&] {
             test::WriteFileBytes(other, text("/ccc"));
             // The rename puts a different file under the same name, so a store that held on to
             // the old one would miss the change.
             fs::rename(other, file);
         },
         RegistryString("/ccc")},
        {"written by another store",
         [&] {
             RegFileStore(file.string())
                 .writeValue(kUser, SettingsKey, "RootDirectory", RegistryString("/ddd"));
         },
         RegistryString("/ddd")},
        {"removed", [&] { fs::remove(file); }, std::nullopt},
        {"written again", [&] { writeFile(text("/eee")); }, RegistryString("/eee")},
        {"damaged", [&] { writeFile(text("/fff").substr(1)); }, std::nullopt},
    };
    writeFile(text("/aaa"));
    // Reading once gives the store a chance to remember the content, which the changes below then
    // make stale.
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "RootDirectory"), RegistryString("/aaa"));
    for (const auto& c : changes) {
        c.change();
        if (std::string(c.what) == "damaged") {
            EXPECT_THROW(store.readValue(kUser, SettingsKey, "RootDirectory"), RegistryError);
            EXPECT_TRUE(store.Damage().has_value());
        } else {
            EXPECT_EQ(store.readValue(kUser, SettingsKey, "RootDirectory"), c.seen) << c.what;
        }
    }
}

TEST_F(RegFile, AValueNameWithALineBreakIsRefusedAndTheFileStaysReadable) {
    ASSERT_TRUE(store.createKey(kUser, SettingsKey));
    // A line break is refused both inside a name and at its end, since the format keeps a quoted
    // name on one line.
    for (const std::string name : {"two\nlines", "ends\r\n"}) {
        try {
            store.writeValue(kUser, SettingsKey, name, RegistryDword(1));
            ADD_FAILURE() << "written";
        } catch (const RegistryError& error) {
            EXPECT_TRUE(
                std::string(error.what()).starts_with("Failed to set data for '" + name + "'\n"))
                << error.what();
        }
    }
    // For a key the refusal comes back as false, while for a value it is thrown.
    EXPECT_FALSE(store.createKey(kUser, "Software\\Two\nLines"));
    // A carriage return without a line feed does not end a line, so this name is accepted and must
    // read back unchanged.
    store.writeValue(kUser, SettingsKey, "Carriage\rReturn", RegistryDword(2));
    EXPECT_EQ(store.Damage(), std::nullopt);
    EXPECT_EQ(store.readValue(kUser, SettingsKey, "Carriage\rReturn"), RegistryDword(2));
}

TEST(RegFilePath, FollowsXdgConfigHomeOrFallsBackToHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied before the first SetEnv, because changing the environment can invalidate the pointer
    // that getenv returned.
    const std::string saved = savedConfig ? savedConfig : "";
    test::SetEnv("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(DefaultRegFilePath(), "/cfg/Quenmoor/Marlowind.reg");
    // A relative folder would depend on where the program was started, so it is ignored and the
    // path under HOME is used.
    test::SetEnv("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(DefaultRegFilePath(),
              std::string(std::getenv("HOME")) + "/.config/Quenmoor/Marlowind.reg");
    test::SetEnv("XDG_CONFIG_HOME", saved);
}

} // namespace
} // namespace velcrest
