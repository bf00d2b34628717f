/*
 * Starts a program in a child process with a chosen environment, limits and user, and collects its
 * exit status and what it wrote. The constructor prepares everything, forks, and lets the child
 * set itself up and execute the program; its output goes to files in a temporary folder. Wait
 * reaps the child and reads those files, and it works once for each object. The process id is the
 * shared state: while it is positive the child is still to be reaped, and the destructor kills and
 * reaps it.
 */
#include "posix/programs.h"

#include "sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velcrest::test {

namespace {

std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// Extra entries replace inherited ones of the same name: the names are collected first, matching
// entries are left out, and the extras are appended. An extra "QT_QPA_PLATFORM=offscreen" thus
// survives although that name is on the list of removed ones.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::set<std::string> replaced{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    for (const std::string& entry : extra) {
        replaced.insert(NameOf(entry));
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (replaced.count(NameOf(*entry)) == 0) {
            environment.push_back(*entry);
        }
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

// The pointers lead into the given strings, so those must stay alive and unchanged until execve
// has run. The closing null is how execve finds the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the child after the fork and must not return into the test program. A failed setup step
// that is checked ends with 126 and a failed execve with 127, by _exit, which skips the parent's
// exit handlers and buffered output.
[[noreturn]] void RunChild(const std::vector<char*>& argv, const std::vector<char*>& envp, int out,
                           int err, const ProcessOptions& options) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    const int nullInput = ::open("/dev/null", O_RDONLY);
    ::dup2(nullInput, STDIN_FILENO);
    // An ignored signal stays ignored across execve. The default action makes exceeding the
    // file-size limit kill the program, which the tests look for.
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
        ::_exit(126);
    }
    if (options.unprivileged && ::geteuid() == 0) {
        // The order matters: after setuid the process is no longer root and could not change its
        // groups any more.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(126);
        }
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Waits for the child's end, at most `timeoutMs` when that is not 0. False on the timeout.
bool WaitForExit(pid_t child, int timeoutMs, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Without a timeout the call blocks until the child ends. With one it returns at once with
        // 0 while the child runs, and the loop looks again every 20 ms.
        const pid_t done = ::waitpid(child, &status, timeoutMs == 0 ? 0 : WNOHANG);
        if (done == child) {
            return true;
        }
        if (done < 0 && errno != EINTR) {
            return true;
        }
        if (timeoutMs != 0 && std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (timeoutMs != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

} // namespace

StartedProgram::StartedProgram(const std::vector<std::string>& args, const ProcessOptions& options)
    : timeoutMs_(options.timeoutMs) {
    const std::string outPath = outputs_.str() + "/out";
    const std::string errPath = outputs_.str() + "/err";
    // Files, unlike pipes, take any amount of output without a reader, so the parent can wait
    // first and read later. O_CLOEXEC closes these descriptors at execve, while the copies made by
    // dup2 stay open.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::string> argvTexts = args;
    std::vector<std::string> envTexts = ChildEnvironment(options.extraEnvironment);
    const std::vector<char*> argv = Pointers(argvTexts);
    const std::vector<char*> envp = Pointers(envTexts);

    pid_ = ::fork();
    if (pid_ == 0) {
        // With one log both streams share one open file and so one write position; opening the
        // file twice would let them overwrite each other.
        RunChild(argv, envp, out, options.oneLog ? out : err, options);
    }
    ::close(out);
    ::close(err);
    if (pid_ < 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
}

StartedProgram::~StartedProgram() {
    // Still positive only when Wait has not finished with the child, for instance when a test
    // threw in between.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

ProcessResult StartedProgram::Wait() {
    if (pid_ <= 0) {
        throw std::logic_error("the program was waited for already");
    }
    ProcessResult result;
    int status = 0;
    result.timedOut = !WaitForExit(pid_, timeoutMs_, status);
    if (result.timedOut) {
        ::kill(pid_, SIGTERM);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // A reaped id may be given to another process, so it is forgotten here; the destructor would
    // otherwise kill a stranger.
    pid_ = -1;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // The exit code keeps its initial -1 in this case, so a test can tell a signal from an
        // exit.
        result.signal = WTERMSIG(status);
    }
    result.out = ReadFileBytes(outputs_.path() / "out");
    result.err = ReadFileBytes(outputs_.path() / "err");
    return result;
}

ProcessResult RunAsTheJobDoes(const std::string& program, const CopierCommandLine& command,
                              ProcessOptions options) {
    std::vector<std::string> args{program};
    const std::vector<std::string> words = command.arguments();
    args.insert(args.end(), words.begin(), words.end());
    options.extraEnvironment.push_back("VELCREST_COPY_NO_WINDOW=1");
    return RunProgram(args, options);
}

ProcessResult RunProgram(const std::vector<std::string>& args, const ProcessOptions& options) {
    // The temporary lives until Wait has returned, so its folder is still there when the output is
    // read.
    return StartedProgram(args, options).Wait();
}

void GiveToUnprivileged(const std::string& path) {
    // lchown changes a link itself and not what it points to. Without root nothing is changed, as
    // the program then runs as the current user anyway.
    if (::geteuid() == 0 && ::lchown(path.c_str(), kNobody, kNobody) != 0) {
        throw std::runtime_error("cannot hand " + path + " to nobody: " + std::strerror(errno));
    }
}

} // namespace velcrest::test
