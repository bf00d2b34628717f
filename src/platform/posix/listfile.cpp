/*
 * Creates, fills and deletes a temporary text file with one entry a line. CreateTempListFile
 * leaves an empty file and returns its name, WriteListFile replaces the content of the file it is
 * given, and DeleteListFile removes it. The first two throw IoError with the system's message on
 * failure, while deleting only returns false.
 */
#include "platform/listfile.h"

#include "platform/errors.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velcrest {

namespace {

[[noreturn]] void ThrowSystemError(int error) {
    throw IoError(std::strerror(error));
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return (folder != nullptr && *folder != '\0') ? folder : "/tmp";
}

void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno != EINTR) {
            // Saved before close, which may change errno.
            const int error = errno;
            ::close(fd);
            ThrowSystemError(error);
        }
        // A short write continues from where it stopped; an interrupted one adds nothing and is
        // tried again.
        done += written > 0 ? static_cast<std::size_t>(written) : 0;
    }
}

std::string ListFileContent(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const auto& line : lines) {
        // The 2 is for the "\r\n" after each line.
        size += line.size() + 2;
    }
    std::string content;
    content.reserve(size);
    for (const auto& line : lines) {
        content += line;
        content += "\r\n";
    }
    return content;
}

} // namespace

std::string CreateTempListFile() {
    // mkstemps replaces the six X's in place, so `path` ends as the real name; the 4 passed to it
    // is the length of ".tmp".
    std::string path = IncludeTrailingPathDelimiter(TemporaryFolder()) + "tmpXXXXXX.tmp";
    // mkstemps creates the file exclusively with mode 0600; it is left for the copier to read.
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) {
        ThrowSystemError(errno);
    }
    ::close(fd);
    return path;
}

void WriteListFile(const std::string& path, const std::vector<std::string>& lines) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        ThrowSystemError(errno);
    }
    WriteAll(fd, ListFileContent(lines));
    // On Linux the descriptor is released even when close reports EINTR.
    if (::close(fd) != 0 && errno != EINTR) {
        ThrowSystemError(errno);
    }
}

bool DeleteListFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace velcrest
