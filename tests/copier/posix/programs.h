#pragma once

#include "job/commandline.h"
#include "sandbox.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace velcrest::test {

struct ProcessResult {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    bool timedOut = false; // still running after the timeout, and then terminated
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Runs the program as the unprivileged user "nobody" (65534) when started by root, so
    // that permission failures happen for real.
    bool unprivileged = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // "NAME=value" entries, each in place of what this process has of that name.
    std::vector<std::string> extraEnvironment;
    // Terminates the program (SIGTERM) when it runs longer; 0 waits for ever.
    int timeoutMs = 0;
    // Where it runs; empty: where this process does.
    std::string workingDirectory;
    // Standard error into the file of standard output, as `>log 2>&1` does: all in `out`.
    bool oneLog = false;
};

// A program started (no shell) with no display in its environment (unless the extra
// environment gives one); it is ended and waited for at the latest when this goes.
class StartedProgram {
public:
    explicit StartedProgram(const std::vector<std::string>& argv,
                            const ProcessOptions& options = {});
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for its end (at most the options' timeout) and gives what it wrote.
    ProcessResult Wait();

private:
    const TempDir outputs_;
    int timeoutMs_;
    pid_t pid_ = -1;
};

// Starts the program and waits for it.
ProcessResult RunProgram(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts the copier with the arguments that Velcrest's job gives it here, as the unattended
// run does (reporting on standard error), and waits for it.
ProcessResult RunAsTheJobDoes(const std::string& program, const CopierCommandLine& command,
                              ProcessOptions options = {});

constexpr unsigned kNobody = 65534;

// Makes the entry belong to "nobody" when running as root, so that it can write there.
void GiveToUnprivileged(const std::string& path);

} // namespace velcrest::test
