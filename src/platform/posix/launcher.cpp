/*
 * Starts a program with posix_spawn and reports how it ended to a handler. LaunchProgram turns the
 * request into an argument vector, an environment and spawn settings, makes the one spawn call and
 * hands the child's id to a detached thread that waits for it. The vectors hold bare pointers into
 * the request and the Environment object, so both must live until the spawn call returns. A failed
 * spawn comes back as text and starts no thread, so the handler is not called then.
 */
#include "platform/launcher.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velcrest {

namespace {

// This process's environment with the request's variables set on top.
class Environment {
public:
    explicit Environment(const LaunchRequest& request) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            // The "=" takes part in the comparison: adding PATH drops "PATH=/bin" but keeps
            // "PATH_INFO=x".
            const bool replaced =
                std::any_of(request.environment.begin(), request.environment.end(),
                            [&](const auto& added) { return text.starts_with(added.first + "="); });
            if (!replaced) {
                pointers_.push_back(*entry);
            }
        }
        for (const auto& [name, value] : request.environment) {
            added_.push_back(name + "=" + value);
        }
        // The pointers are taken only when added_ has its final size; a push_back that moved the
        // strings would leave earlier ones dangling.
        for (std::string& entry : added_) {
            pointers_.push_back(entry.data());
        }
        pointers_.push_back(nullptr);
    }

    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> added_;
    std::vector<char*> pointers_;
};

std::vector<char*> ArgumentVector(const LaunchRequest& request) {
    std::vector<char*> argv;
    // The two extra slots are for the file, which becomes argv[0], and the closing null: two
    // arguments make four entries.
    argv.reserve(request.arguments.size() + 2);
    argv.push_back(const_cast<char*>(request.file.c_str()));
    for (const auto& argument : request.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// The child runs in a session of its own, reads nothing from our terminal, and starts with
// the default signal dispositions and an empty signal mask whatever this process set.
class SpawnSettings {
public:
    SpawnSettings() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawnattr_init(&attributes_);
        // Both sets count only through the flags set below; without them the child would inherit
        // this process's mask and its ignored signals.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setsigdefault(&attributes_, &all);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                     POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings() {
        ::posix_spawnattr_destroy(&attributes_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }
    // A copy would destroy the same spawn objects a second time.
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

// An exit with code 3 gives {Exited, 3}, a death by SIGKILL {Signalled, 9}.
ProgramExit ExitOf(int status) {
    if (WIFEXITED(status)) {
        return {ProgramExit::Kind::Exited, WEXITSTATUS(status)};
    }
    if (WIFSIGNALED(status)) {
        return {ProgramExit::Kind::Signalled, WTERMSIG(status)};
    }
    return {};
}

// Collects the child's exit status so that no zombie is left, and tells whoever asked how
// it ended; nobody waits for this thread.
void WatchUntilItEnds(pid_t child, ExitHandler onExit) {
    std::thread([child, onExit = std::move(onExit)] {
        int status = 0;
        pid_t reaped = 0;
        // A signal caught by this thread interrupts the wait without the child having ended, so
        // the wait is repeated.
        while ((reaped = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        if (onExit) {
            // The handler runs on this thread, not the caller's; an exception leaving the thread
            // function would end the whole process.
            try {
                onExit(reaped == child ? ExitOf(status) : ProgramExit{});
            } catch (...) {
                // Whoever watches has gone on without the news; the program is reaped.
            }
        }
    }).detach();
}

} // namespace

std::optional<std::string> LaunchProgram(const LaunchRequest& request, ExitHandler onExit) {
    const SpawnSettings settings;
    auto argv = ArgumentVector(request);
    Environment environment(request);
    pid_t child = 0;
    const int error = ::posix_spawn(&child, request.file.c_str(), settings.actions(),
                                    settings.attributes(), argv.data(), environment.get());
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (error != 0) {
        return std::string(std::strerror(error));
    }
    WatchUntilItEnds(child, std::move(onExit));
    return std::nullopt;
}

std::string SignalName(int signal) {
    const char* name = ::strsignal(signal);
    return name != nullptr ? name : "signal " + std::to_string(signal);
}

} // namespace velcrest
