/*
 * Starts real child processes through LaunchProgram and checks what they received, how they are
 * attached to the test, and which reason comes back when nothing could start. Since a launch
 * returns while the child may still be running, results travel back through files, and the tests
 * poll until a file appears or the process has gone. A null result stands for success, and a
 * string holds the system's error text.
 */
#include "copierrecord.h"
#include "platform/launcher.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velcrest {
namespace {

namespace fs = std::filesystem;

// Polls every 10 ms for up to 10 seconds. The condition is tested before the deadline, so one that
// already holds returns true without a sleep.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(PosixLauncher, PassesEveryArgumentAsItIsWithoutAShell) {
    const test::TempDir dir;
    const fs::path record = dir.path() / "record";
    test::SetEnv("VELCREST_RECORD", record.string());
    const std::vector<std::string> arguments = {
        "Copy",
        "*" + (dir.path() / "no list here").string(),
        "/media/ann/My Stick/",
        "",
        "two words",
        "\"quoted\" 'single'",
        "$HOME `id` $(id) ; | & > out < in",
        "back\\slash\\",
        "*?[a-z]",
        "Müsik 日本語",
    };

    EXPECT_EQ(LaunchProgram({VELCREST_RECORDING_COPIER, arguments, "ignored on Linux"}),
              std::nullopt);

    const auto seen = test::AwaitCopierRecord(record);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->arguments, arguments);
    // The argument starting with "*" names a file that was not created, so the record has no list
    // content.
    EXPECT_FALSE(seen->listBytes);
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// The child reports its pid, session and standard input, then waits on a FIFO that only the
// test can open for writing.
TEST(PosixLauncher, StartsInItsOwnSessionWithoutInputIsNotWaitedForAndIsReaped) {
    const test::TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    const fs::path report = dir.path() / "report";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // With `sh -c`, the argument after the script becomes $0, here "child", then come the report
    // as $1 and the FIFO as $2. The sixth field of /proc/PID/stat is the session id. The report is
    // written as ".part" and renamed, so once it exists it is complete.
    const std::string script =
        "{ echo $$; read -r _ _ _ _ _ sid _ < /proc/$$/stat; echo $sid; readlink /proc/$$/fd/0; "
        "echo \"$0\"; } > \"$1.part\" && mv \"$1.part\" \"$1\"; read -r _ < \"$2\"";

    ASSERT_EQ(
        LaunchProgram({"/bin/sh", {"-c", script, "child", report.string(), fifo.string()}, {}}),
        std::nullopt);

    ASSERT_TRUE(WaitFor([&] { return fs::exists(report); }));
    std::istringstream lines(test::ReadFileBytes(report));
    pid_t pid = 0;
    pid_t session = 0;
    std::string input;
    std::string name;
    lines >> pid >> session >> input >> name;
    EXPECT_EQ(session, pid) << "the child leads a session of its own";
    EXPECT_NE(session, ::getsid(0));
    EXPECT_EQ(input, "/dev/null");
    EXPECT_EQ(name, "child");
    // Signal 0 delivers nothing and just tests that the process exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "the child still runs after the launch returned";

    // Opening for writing blocks until the child has opened the FIFO for reading.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "go\n", 3), 3);
    ::close(writer);

    // An ended child keeps its /proc entry as a zombie until it is waited for, so the entry's
    // disappearance proves the reaping.
    const fs::path process = "/proc/" + std::to_string(pid);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(process); }))
        << "the child has ended but was not reaped";
}

TEST(PosixLauncher, GivesTheReasonWhenTheProgramCannotStart) {
    const test::TempDir dir;
    const fs::path plain = dir.path() / "not-executable";
    test::WriteFileBytes(plain, "#!/bin/sh\n");
    // With no execute bit set, even root is refused.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);

    const std::vector<std::pair<std::string, std::string>> cases = {
        {(dir.path() / "missing").string(), "No such file or directory"},
        {"", "No such file or directory"},
        {plain.string(), "Permission denied"},
        {dir.str(), "Permission denied"},
    };
    for (const auto& [file, reason] : cases) {
        EXPECT_EQ(LaunchProgram({file, {"Copy"}, "Copy"}), reason) << file;
    }
}

} // namespace
} // namespace velcrest
