/*
 * Appends records to per-user state files and reads them back, whole or from the end. An append
 * makes the folder, takes the lock, writes the record and, still under that lock, swaps in a
 * shortened file when the size has passed the limit. The two readers take no lock: they lean on
 * each record going out in a single write. A missing file reads as empty text.
 */
#include "platform/statefile.h"

#include "platform/errors.h"
#include "platform/posix/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velcrest {

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
    throw IoError(path + ": " + std::strerror(error));
}

class AppendingFile {
public:
    // O_APPEND places a write at the current end of the file, and O_RDWR lets EndsInLineBreak read
    // the last byte through the same descriptor. Mode 0600 matters only when the file is created.
    explicit AppendingFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ < 0) {
            Fail(path, errno);
        }
    }
    ~AppendingFile() { ::close(fd_); }
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

// True also for an empty file, or one whose end cannot be read.
bool EndsInLineBreak(int fd) {
    struct stat info {};
    // Starting from a line break makes an empty or unreadable file count as ended, so no blank
    // line is put first.
    char last = '\n';
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        ::pread(fd, &last, 1, info.st_size - 1);
    }
    return last == '\n';
}

} // namespace

std::string StateFolder() {
    return UserBaseFolder("XDG_STATE_HOME", ".local/state") + "/Quenmoor";
}

void AppendToStateFile(const std::string& path, const std::string& line, std::size_t limit,
                       const std::function<std::string(const std::string&)>& shrink) {
    if (!MakeFolders(FolderOf(path))) {
        Fail(FolderOf(path), errno);
    }
    // Held until the function returns, so no other append under this lock can fall between reading
    // the content and replacing the file, where it would be lost.
    const FileLock lock(path);
    if (!lock.held()) {
        Fail(path + ".lock", errno);
    }
    std::size_t size = 0;
    {
        const AppendingFile file(path);
        // If the file ends in "abc" and the line is "x", this writes "\nx\n", leaving the cut-off
        // "abc" on its own line.
        const std::string record = (EndsInLineBreak(file.fd()) ? "" : "\n") + line + "\n";
        // One write: a reader never sees half a record.
        const ssize_t written = ::write(file.fd(), record.data(), record.size());
        // A short write sets no errno, so it is reported as a full disk.
        if (written != static_cast<ssize_t>(record.size())) {
            Fail(path, written < 0 ? errno : ENOSPC);
        }
        struct stat info {};
        // If this fails, size stays 0 and shrinking waits for a later append.
        if (::fstat(file.fd(), &info) == 0) {
            size = static_cast<std::size_t>(info.st_size);
        }
    }
    if (size > limit) {
        std::string content;
        if (const int error = ReadWholeFile(path, content); error != 0) {
            Fail(path, error);
        }
        if (const int error = ReplaceFile(path, shrink(content)); error != 0) {
            Fail(path, error);
        }
    }
}

std::string ReadStateFile(const std::string& path) {
    std::string content;
    const int error = ReadWholeFile(path, content);
    if (error == ENOENT) {
        return {};
    }
    if (error != 0) {
        Fail(path, error);
    }
    return content;
}

std::string ReadStateFileTail(const std::string& path, std::size_t bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return {};
        }
        Fail(path, errno);
    }
    struct stat info {};
    std::string tail;
    if (::fstat(fd, &info) == 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        // With 1000 bytes in the file and 300 wanted, reading starts at 700; the comparison keeps
        // the unsigned subtraction from wrapping for shorter files.
        const std::size_t start = size > bytes ? size - bytes : 0;
        tail.resize(size - start);
        const ssize_t read = ::pread(fd, tail.data(), tail.size(), static_cast<off_t>(start));
        tail.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
        // The cut may fall inside a line, so everything through the first line break goes; without
        // a break, nothing is left.
        if (start > 0) {
            tail.erase(0, tail.find('\n') == std::string::npos ? tail.size() : tail.find('\n') + 1);
        }
    }
    ::close(fd);
    return tail;
}

} // namespace velcrest
