/*
 * Detaches the process from the mounts it shares with the system.
 */
#include "mountns.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace velcrest::test {

std::string EnterPrivateMountNamespace() {
    if (::geteuid() != 0) {
        return "mounting a test volume needs root (CI runs the tests as root)";
    }
    // Without the recursive private mark, mounts inherited as shared would still pass the test's
    // mounts on to the namespace it left.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make a private mount namespace: ") + std::strerror(errno);
    }
    return {};
}

} // namespace velcrest::test
