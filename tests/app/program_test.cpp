// The program as a process: its command line, and the unattended backup run on a real volume
// that the tests mount (an ext4 image on a loop device, marked removable), as the systemd
// units in the package start it.
#include "job/history.h"
#include "loopvolume.h"
#include "mountns.h"
#include "platform/drives.h"
#include "sandbox.h"
#include "settings/utils.h"
#include "teststore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velcrest {
namespace {

namespace fs = std::filesystem;
constexpr auto kUser = RegistryRoot::CurrentUser;

// Entered before main, while the process has one thread.
const std::string cannotMount = test::EnterPrivateMountNamespace();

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
    void TearDown() override { UseSettingsRegistry(nullptr); }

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
