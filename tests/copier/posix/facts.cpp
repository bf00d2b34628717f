/*
 * Gives the shared tests the values that hold on POSIX: permission modes, a way to make a pipe,
 * and the system's text for a missing file. ThisSystem builds them once, at its first call, and
 * returns the same constant object afterwards.
 */
#include "trees.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

namespace velcrest::test {

namespace {

void MakePipe(const fs::path& path) {
    if (::mkfifo(path.c_str(), 0644) != 0) {
        throw std::runtime_error("cannot make the pipe " + path.string());
    }
}

} // namespace

const SystemFacts& ThisSystem() {
    static const SystemFacts facts{
        .plain = 0644,
        .restricted = 0640,
        .program = 0755,
        .plainFolder = 0755,
        .restrictedFolder = 0750,
        .readOnlyFolder = 0555,
        .fillingFolder = 0700,
        .links = true,
        .makePipe = MakePipe,
        .missing = copier::SystemError::FromCode(ENOENT).Message(),
        .narrowByteFF = "\xFF",
    };
    return facts;
}

} // namespace velcrest::test
