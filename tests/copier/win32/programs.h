#pragma once

#include "job/commandline.h"
#include "sandbox.h"

#include <string>
#include <vector>

namespace velcrest::test {

struct ProcessResult {
    int exitCode = -1;
    bool timedOut = false; // still running after the timeout, and then terminated
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // "NAME=value" entries, each in place of what this process has of that name.
    std::vector<std::string> extraEnvironment;
    // Terminates the program when it runs longer; 0 waits for ever.
    int timeoutMs = 0;
};

// A program started with the command line as it stands (the program's name first), its
// standard output and error each into a file; it is ended and waited for at the latest when
// this goes.
class StartedProgram {
public:
    explicit StartedProgram(const std::string& commandLine, const ProcessOptions& options = {});
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // The exit status of a program that Terminate ended.
    static constexpr int kTerminated = 9;

    // Ends it at once, as TerminateProcess does: nothing in it runs any more.
    void Terminate();
    // Waits for its end (at most the options' timeout) and gives what it wrote.
    ProcessResult Wait();

private:
    const TempDir outputs_;
    int timeoutMs_;
    void* process_ = nullptr;
};

// Starts the program and waits for it.
ProcessResult RunProgram(const std::string& commandLine, const ProcessOptions& options = {});

// Starts the copier with the command line that Velcrest's job composes, as the unattended run
// does (reporting on standard error), and waits for it. A relative `program` lies where it
// does from this test program's folder.
ProcessResult RunAsTheJobDoes(const std::string& program, const CopierCommandLine& command,
                              ProcessOptions options = {});

} // namespace velcrest::test
