/*
 * Runs the share script as a child process, with pipes on its standard input and output and its
 * errors in a log file. The constructor waits for the script's ready line and, if it does not
 * come, records the reason in failure_ instead of throwing. Stop closes the input pipe, waits for
 * the script and collects its exit status; a failed start and the destructor both go through it.
 */
#include "delayedshare.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace velcrest::test {

namespace {

// The script's exit status that makes unavailable() true.
constexpr int kUnavailable = 77;
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kStopTimeout = std::chrono::seconds(30);

// The first line the script writes, or what it wrote before it ended or the time ran out.
std::string ReadLine(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // A negative timeout would make poll wait for ever, so a deadline already passed counts as
        // 0.
        const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        char buffer[256];
        const ssize_t n = polled > 0 ? ::read(fd, buffer, sizeof buffer) : 0;
        // Zero stands for both a timeout and the end of the output; either way the caller gets the
        // partial line.
        if (n <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line;
}

bool WaitWithin(pid_t pid, std::chrono::steady_clock::duration limit, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

DelayedShare::DelayedShare(const std::filesystem::path& served,
                           const std::filesystem::path& mountPoint, double delayMs) {
    std::filesystem::create_directories(served);
    std::filesystem::create_directories(mountPoint);
    const std::string log = logs_.str() + "/share.log";
    // argv points into these strings, so the vector must stay unchanged until the spawn is done.
    std::vector<std::string> arguments{
        VELCREST_DELAYED_SHARE,  "--relay",       VELCREST_DELAY_RELAY, "--delay-ms",
        std::to_string(delayMs), served.string(), mountPoint.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    // Without close-on-exec the script would inherit the write end of its own input and never see
    // it close. The copies made by dup2 below do not carry the flag.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        failure_ = std::string("no pipe: ") + std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    // Stored before the error check, so that Stop closes them even when nothing was started.
    input_ = input[1];
    output_ = output[0];
    if (error != 0) {
        pid_ = -1;
        failure_ = "cannot start " + arguments[0] + ": " + std::strerror(error);
        return;
    }

    // The whole text must match, so an early exit, a timeout or any other first line counts as a
    // failure.
    if (ReadLine(output_, std::chrono::steady_clock::now() + kStartTimeout) != "ready\n") {
        // Stopping first means the script has ended before its log is read.
        const int status = Stop();
        unavailable_ = status == kUnavailable;
        failure_ = "the share did not start (exit status " + std::to_string(status) +
                   "): " + ReadFileBytes(log);
    }
}

DelayedShare::~DelayedShare() {
    Stop();
}

int DelayedShare::Stop() {
    if (input_ >= 0) {
        ::close(input_);
        // Reset like pid_ and output_ below, so a second call, as from the destructor after a
        // failed start, does nothing.
        input_ = -1;
    }
    int status = 0;
    if (pid_ > 0 && !WaitWithin(pid_, kStopTimeout, status)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    const bool waited = pid_ > 0;
    pid_ = -1;
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
    // A script that was killed by a signal has no exit status and gives -1.
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace velcrest::test
