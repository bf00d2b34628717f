#pragma once

#include <sys/resource.h>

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
    std::vector<std::string> extraEnvironment;
    // Terminates the program (SIGTERM) when it runs longer; 0 waits for ever.
    int timeoutMs = 0;
};

// Runs the program (no shell) with no display in its environment (unless the extra
// environment gives one) and waits for it.
ProcessResult RunProgram(const std::vector<std::string>& argv, const ProcessOptions& options = {});

constexpr unsigned kNobody = 65534;

// Makes the entry belong to "nobody" when running as root, so that it can write there.
void GiveToUnprivileged(const std::string& path);

} // namespace velcrest::test
