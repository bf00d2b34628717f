// The program as a process: its command line, and the unattended backup run on a real volume
// that the tests mount (an ext4 image on a loop device, marked removable), as the systemd
// units in the package start it.
#include "job/history.h"
#include "loopvolume.h"
#include "mountns.h"
#include "platform/drives.h"
#include "platform/posix/regfile.h"
#include "sandbox.h"
#include "settings/utils.h"
#include "teststore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velcrest {
namespace {

namespace fs = std::filesystem;
constexpr auto kUser = RegistryRoot::CurrentUser;

// Entered before main, while the process has one thread.
const std::string cannotMount = test::EnterPrivateMountNamespace();

// Runs a program with its standard output and error on the descriptors given and waits for
// it; its exit status.
int RunWithOutputOn(const std::vector<std::string>& arguments, int out, int err) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A socket that keeps the bounds of each write, as the journal's does not but shows: each
// message received is what one write sent.
class WriteRecorder {
public:
    WriteRecorder() {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends_), 0);
    }
    ~WriteRecorder() {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    WriteRecorder(const WriteRecorder&) = delete;
    WriteRecorder& operator=(const WriteRecorder&) = delete;

    int writer() const { return ends_[1]; }

    // What each write sent, in order.
    std::vector<std::string> Writes() const {
        std::vector<std::string> writes;
        std::string buffer(1 << 20, '\0');
        for (ssize_t n; (n = ::recv(ends_[0], buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0;) {
            writes.emplace_back(buffer.data(), static_cast<std::size_t>(n));
        }
        return writes;
    }

private:
    int ends_[2] = {-1, -1};
};

// A program started with its standard output and error read by the test.
class Process {
public:
    explicit Process(const std::vector<std::string>& arguments) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        int out[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = out[0];
    }
    ~Process() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        ::close(output_);
    }

    // Reads until the text has appeared or the time is up; true when it has.
    bool ReadUntil(const std::string& text, int milliseconds = 20000) {
        while (output.find(text) == std::string::npos) {
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, milliseconds) <= 0 || !ReadSome()) {
                return false;
            }
        }
        return true;
    }

    // Reads everything and waits for the end; the exit status.
    int Wait() {
        while (ReadSome()) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string output;

private:
    bool ReadSome() {
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
        }
        return n > 0;
    }

    pid_t pid_ = -1;
    int output_ = -1;
};

// The command a unit file starts, with the program as built here.
std::vector<std::string> UnitCommand(const std::string& unit) {
    std::ifstream in(std::string(VELCREST_UNITS) + "/" + unit);
    std::vector<std::string> command;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("ExecStart=")) {
            std::istringstream words(line.substr(10));
            for (std::string word; words >> word;) {
                command.push_back(word == "/usr/bin/velcrest" ? VELCREST_PROGRAM : word);
            }
        }
    }
    return command;
}

TEST(CommandLine, HelpVersionAndAWrongCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string shows;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Usage: "},
        {{"--version"}, 0, "Velcrest 1.0.0.8"},
        {{"--frobnicate"}, 2, "unknown or misplaced argument: --frobnicate"},
        {{"--when-mounted"}, 2, "--when-mounted goes with --run"},
        {{"--run", "--help"}, 2, "Usage: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> command{VELCREST_PROGRAM};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        Process program(command);
        EXPECT_EQ(program.Wait(), c.status) << c.arguments[0];
        EXPECT_NE(program.output.find(c.shows), std::string::npos) << program.output;
    }
}

TEST(CommandLine, TheManualsSynopsisNamesEveryOptionOfTheUsage) {
    Process help({VELCREST_PROGRAM, "--help"});
    ASSERT_EQ(help.Wait(), 0);
    std::ifstream manual(VELCREST_MANUAL);
    std::string synopsis;
    bool inSynopsis = false;
    for (std::string line; std::getline(manual, line);) {
        if (line.starts_with(".SH")) {
            inSynopsis = line == ".SH SYNOPSIS";
        } else if (inSynopsis) {
            synopsis += line + "\n";
        }
    }
    const std::regex option(R"(\n  (--[a-z-]+) )");
    int options = 0;
    for (auto found = std::sregex_iterator(help.output.begin(), help.output.end(), option);
         found != std::sregex_iterator(); ++found, ++options) {
        // Written with the manual's escaped hyphens.
        const std::string name = std::regex_replace((*found)[1].str(), std::regex("-"), "\\-");
        EXPECT_NE(synopsis.find(name), std::string::npos) << name << " in\n" << synopsis;
    }
    EXPECT_EQ(options, 4) << help.output;
}

// A backup set up as the windows leave it: the root with two folders, the volume's letter
// as the target, and the copier; the settings and the history in the sandbox.
class UnattendedBackup : public testing::Test {
protected:
    void SetUp() override {
        if (!cannotMount.empty()) {
            GTEST_SKIP() << cannotMount;
        }
        ASSERT_EQ(volume.failure(), "");
        for (const char* folder : {"Photos", "Video"}) {
            fs::create_directories(data.path() / "Data" / folder);
            test::WriteFileBytes(data.path() / "Data" / folder / "file.txt", folder);
        }
        UseSettingsRegistry(OpenPlatformKeyStore());
        SettingsRegistry().createKey(kUser, SettingsKey);
        Store("TargetDrive", std::string(1, Letter()));
        Store("ExecutablePath", VELCREST_COPY);
        Store("RootDirectory", (data.path() / "Data").string());
        Store("SourceDirectories", "Photos;Video");
    }
    // Each test starts with settings and a history of its own.
    void TearDown() override {
        UseSettingsRegistry(nullptr);
        fs::remove(DefaultRegFilePath());
        fs::remove(History::DefaultPath());
    }

    static void Store(const std::string& name, const std::string& value) {
        WriteSettingString(kUser, SettingsKey, name, value);
    }

    // The letter the volume has in the drive table that the program reads too.
    char Letter() const {
        for (const DriveInfo& drive : ListDrives()) {
            if (drive.root == volume.mountPoint().string() + "/") {
                return drive.letter;
            }
        }
        ADD_FAILURE() << "the volume is not among the drives";
        return '?';
    }

    // The list files in the temporary folder.
    static int ListFilesLeft() {
        const char* folder = std::getenv("TMPDIR");
        int count = 0;
        if (folder != nullptr && fs::is_directory(folder)) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                count += name.starts_with("tmp") && name.ends_with(".tmp") ? 1 : 0;
            }
        }
        return count;
    }

    bool Copied() const {
        return fs::exists(volume.mountPoint() / "Photos" / "file.txt") &&
               fs::exists(volume.mountPoint() / "Video" / "file.txt");
    }

    test::TempDir folder;
    test::TempDir data;
    test::LoopVolume volume{folder.path(), "BACKUP"};
};

TEST_F(UnattendedBackup, TheTimersCommandCopiesOnTheVolumeAndRecordsTheRun) {
    Process backup(UnitCommand("velcrest-backup.service"));
    ASSERT_EQ(backup.Wait(), 0) << backup.output;
    EXPECT_TRUE(Copied());
    EXPECT_NE(backup.output.find("Validating process configuration\n"), std::string::npos);
    EXPECT_NE(backup.output.find("TeraCopy finished: exit status 0"), std::string::npos)
        << backup.output;
    const auto runs = History().Runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].exit);
    EXPECT_TRUE(runs[0].exit->succeeded());
    // The run's list file is its own: nothing is left behind in the temporary folder.
    EXPECT_FALSE(runs[0].listFile.empty());
    EXPECT_FALSE(fs::exists(runs[0].listFile));
    EXPECT_EQ(ListFilesLeft(), 0);
}

TEST_F(UnattendedBackup, AFailingCopierOrJobEndsWithOne) {
    test::SetEnv("VELCREST_RECORD", (data.path() / "record").string());
    test::SetEnv("VELCREST_RECORD_EXIT", "3");
    Store("ExecutablePath", VELCREST_RECORDING_COPIER);
    Process failing({VELCREST_PROGRAM, "--run"});
    EXPECT_EQ(failing.Wait(), 1);
    EXPECT_NE(failing.output.find("Error: TeraCopy failed: exit status 3"), std::string::npos)
        << failing.output;
    test::SetEnv("VELCREST_RECORD_EXIT", "0");

    Store("SourceDirectories", "");
    Process noFolders({VELCREST_PROGRAM, "--run"});
    EXPECT_EQ(noFolders.Wait(), 1);
    EXPECT_NE(noFolders.output.find("Error: You must define at least one Source Folder location"),
              std::string::npos);
}

// A trailing ";" typed by hand left an empty name, which named the root: Move then took every
// folder in it, listed or not, off the computer.
TEST_F(UnattendedBackup, AnEmptyNameInTheListNeverHandsTheRootToTheCopier) {
    fs::create_directories(data.path() / "Data" / "Other");
    test::WriteFileBytes(data.path() / "Data" / "Other" / "keep.txt", "keep");
    Store("SourceDirectories", "Photos;");
    Store("OperationStr", "Move");
    Process backup({VELCREST_PROGRAM, "--run"});
    EXPECT_EQ(backup.Wait(), 0) << backup.output;
    EXPECT_NE(backup.output.find("Warning: \"\" is not the name of a folder in the root "
                                 "directory; skipped"),
              std::string::npos)
        << backup.output;
    EXPECT_TRUE(fs::exists(volume.mountPoint() / "Photos" / "file.txt"));
    EXPECT_FALSE(fs::exists(volume.mountPoint() / "Data"));
    EXPECT_FALSE(fs::exists(volume.mountPoint() / "Video"));
    EXPECT_TRUE(fs::exists(data.path() / "Data" / "Video" / "file.txt"));
    EXPECT_TRUE(fs::exists(data.path() / "Data" / "Other" / "keep.txt"));
    EXPECT_EQ(BriefOutcomeText(History().Runs().at(0), {}), "Warning");
}

// NUL bytes cut the list where the registry reads a string: the file is damaged, and said
// to be, with its line.
TEST_F(UnattendedBackup, ASettingsFileWithNulBytesIsDamageAndNothingIsCopied) {
    const std::string file = DefaultRegFilePath();
    std::string text = test::ReadFileBytes(file);
    const std::string list = "\"SourceDirectories\"=\"Photos;Video\"";
    const std::size_t at = text.find(list);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, list.size(),
                 "\"SourceDirectories\"=\"Photos;" + std::string(4, '\0') + "Video\"");
    test::WriteFileBytes(file, text);
    const int line = static_cast<int>(std::count(text.begin(), text.begin() + at, '\n')) + 1;

    WriteRecorder out;
    WriteRecorder err;
    EXPECT_EQ(RunWithOutputOn({VELCREST_PROGRAM, "--run"}, out.writer(), err.writer()), 1);
    EXPECT_EQ(err.Writes(), std::vector<std::string>{"Error: Settings file " + file + ", line " +
                                                     std::to_string(line) +
                                                     ": a quoted string holds a NUL character\n"});
    EXPECT_FALSE(Copied());
    EXPECT_FALSE(fs::exists(volume.mountPoint() / "Photos"));
    EXPECT_EQ(BriefOutcomeText(History().Runs().at(0), {}), "Failed");
}

// Output and errors share a log (">log 2>&1", the journal) with the copier's: each line goes
// in one write, so no other line lands inside it, however long it is; errors go to standard
// error.
TEST_F(UnattendedBackup, EachLineIsWrittenWholeAndErrorsGoToStandardError) {
    const std::string missing = (data.path() / std::string(9000, 'x')).string();
    Store("RootDirectory", missing);
    {
        WriteRecorder log;
        EXPECT_EQ(RunWithOutputOn({VELCREST_PROGRAM, "--run"}, log.writer(), log.writer()), 1);
        const std::vector<std::string> writes = log.Writes();
        ASSERT_GE(writes.size(), 4u);
        for (const std::string& write : writes) {
            EXPECT_EQ(write.find('\n'), write.size() - 1) << write.substr(0, 200);
        }
        EXPECT_NE(std::find(writes.begin(), writes.end(), "Root Path: " + missing + "\n"),
                  writes.end());
    }
    WriteRecorder out;
    WriteRecorder err;
    EXPECT_EQ(RunWithOutputOn({VELCREST_PROGRAM, "--run"}, out.writer(), err.writer()), 1);
    EXPECT_EQ(err.Writes(),
              std::vector<std::string>{"Error: Path \"" + missing + "\" does not exist\n"});
    for (const std::string& write : out.Writes()) {
        EXPECT_EQ(write.rfind("Error: ", 0), std::string::npos) << write;
    }
}

// A nightly run while the stick is not plugged in fails before the copier starts: it is on
// record all the same, so that the status bar shows it failed.
TEST_F(UnattendedBackup, ARunWithTheStickAbsentIsRecordedAsFailed) {
    Process first(UnitCommand("velcrest-backup.service"));
    ASSERT_EQ(first.Wait(), 0) << first.output;
    volume.Unmount();
    Process absent(UnitCommand("velcrest-backup.service"));
    EXPECT_EQ(absent.Wait(), 1);
    const auto last = History().LastRun();
    ASSERT_TRUE(last);
    EXPECT_EQ(OutcomeText(*last, {}), "Failed: Target drive does not exist");
    EXPECT_EQ(History().Runs().size(), 2u);
}

// Without udev's links the volume is known by what its device holds: another stick mounted in
// its place is not written to.
TEST_F(UnattendedBackup, AnotherStickMountedInThePlaceOfTheChosenOneIsNotWrittenTo) {
    std::string chosen;
    for (const DriveInfo& drive : ListDrives()) {
        if (drive.letter == Letter()) {
            chosen = drive.volumeId;
        }
    }
    ASSERT_EQ(chosen.rfind("uuid:", 0), 0u) << chosen;
    Store("TargetVolume", chosen); // as the copy options dialog stores it
    Store("TargetLabel", "BACKUP");
    volume.Unmount();
    const test::TempDir otherFolder;
    const test::LoopVolume other(otherFolder.path(), "BACKUP", volume.mountPoint());
    ASSERT_EQ(other.failure(), "");

    Process backup({VELCREST_PROGRAM, "--run"});
    EXPECT_EQ(backup.Wait(), 1) << backup.output;
    EXPECT_FALSE(fs::exists(volume.mountPoint() / "Photos")) << backup.output;
    EXPECT_EQ(History().LastRun()->errors.size(), 1u);
}

TEST_F(UnattendedBackup, TheMountUnitsCommandWaitsForTheVolumeThenCopies) {
    volume.Unmount();
    Process backup(UnitCommand("velcrest-when-mounted.service"));
    ASSERT_TRUE(backup.ReadUntil("to be mounted")) << backup.output;
    EXPECT_FALSE(Copied());
    volume.Mount();
    ASSERT_EQ(backup.Wait(), 0) << backup.output;
    EXPECT_TRUE(Copied());
}

} // namespace
} // namespace velcrest

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // No test may reach the real user's settings, drive letters, history or temporary files.
    const velcrest::test::Sandbox sandbox;
    return RUN_ALL_TESTS();
}
