#pragma once

#include "sandbox.h"

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace velcrest::test {

// A folder served by an SSH server on this machine and mounted with sshfs through a relay that
// holds each chunk `delayMs` in each direction, so the mount answers like a distant share
// (tests/support/delayed-share). Needs root and a mount namespace of the test's own
// (mountns.h). When it goes, the share is unmounted and its server and relay stopped.
class DelayedShare {
public:
    DelayedShare(const std::filesystem::path& served, const std::filesystem::path& mountPoint,
                 double delayMs);
    ~DelayedShare();
    DelayedShare(const DelayedShare&) = delete;
    DelayedShare& operator=(const DelayedShare&) = delete;

    // Empty when the share is mounted, else what went wrong.
    const std::string& failure() const { return failure_; }
    // True when the failure is that sshd or sshfs is not installed.
    bool unavailable() const { return unavailable_; }

private:
    // Tells the script to stop and waits for it; its exit status, or -1.
    int Stop();

    const TempDir logs_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string failure_;
    bool unavailable_ = false;
};

} // namespace velcrest::test
