/*
 * Reads and replaces small files whole, makes folders, and sets files aside under a new name.
 * ReplaceFile resolves links through FinalTarget, fills a temporary file beside the target and
 * renames it into place, so a reader opening the name finds the old bytes or the new ones.
 * FileLock serializes programs that update the same file: a caller has to hold it from its read
 * until its replacement, or one update overwrites another. Functions returning int give 0 or an
 * errno value.
 */
#include "platform/posix/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velcrest {

namespace {

// A write may take only part of the bytes: if 4 of 10 are taken, the next call starts at offset 4.
// A return of 0 becomes EIO, since retrying it could loop forever.
int WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

void SyncFolder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Parents are made first: "a/b" asks for "a", which asks for ".", where the recursion stops.
// EEXIST counts as success because another program may make the folder between stat and mkdir.
bool MakeFolders(const std::string& folder) {
    if (folder.empty() || folder == "/" || folder == ".") {
        return true;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    return MakeFolders(FolderOf(folder)) && (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
}

// The size only reserves memory; reading goes on to end of file, since files under /proc report
// size 0. After a read error, bytes keeps what was read so far.
int ReadWholeFile(const std::string& path, std::string& bytes, struct stat* opened) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    // Taken from the open descriptor, so it describes the file being read even if the path is
    // renamed meanwhile.
    if (opened != nullptr) {
        *opened = info;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

int FinalTarget(const std::string& path, std::string& target) {
    target = path;
    // As many links as the system itself follows before it gives up with ELOOP.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return 0; // a file that is missing yet is made under this name
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0) {
            return errno;
        }
        // readlink cuts a long target without an error, so a full buffer may hold only part of it.
        if (static_cast<std::size_t>(n) == link.size()) {
            return ENAMETOOLONG;
        }
        link.resize(static_cast<std::size_t>(n));
        // A relative link counts from its own folder: "/a/b" linking to "../c" gives "/a/../c".
        target = link.starts_with('/') ? link : FolderOf(target) + "/" + link;
    }
    return ELOOP;
}

int ReplaceFile(const std::string& path, const std::string& bytes) {
    std::string target;
    if (const int error = FinalTarget(path, target)) {
        return error;
    }
    // Same folder as the target, because rename cannot cross filesystems.
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return errno;
    }
    int error = ::fchmod(fd, 0600) != 0 ? errno : WriteAll(fd, bytes);
    // The bytes must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    SyncFolder(FolderOf(target));
    return 0;
}

namespace {

// "2026-12-14-103400": now, in local time.
std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    return stamp;
}

} // namespace

// The stamp counts whole seconds, so a name already taken gets "-2", then "-3". On failure aside
// still holds the last name tried.
int SetFileAside(const std::string& file, std::string& aside) {
    const std::string base = file + ".damaged-" + Timestamp();
    for (int attempt = 1;; ++attempt) {
        aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        const int error = RenameWithoutReplacing(file, aside);
        if (error != EEXIST) {
            return error;
        }
    }
}

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A filesystem or system that cannot rename without replacing: look first.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The lock sits on a separate file because ReplaceFile puts a new file under path, and a lock on
// the old one would no longer exclude anyone.
FileLock::FileLock(const std::string& path)
    : fd_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
        }
    }
    if (fd_ < 0 && error_ == 0) {
        error_ = errno;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string UserBaseFolder(const char* xdgVariable, const char* homeRelative) {
    const char* base = std::getenv(xdgVariable);
    // A relative value is ignored, as the XDG specification requires.
    if (base != nullptr && base[0] == '/') {
        return base;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : "/";
    }
    return std::string(home) + "/" + homeRelative;
}

} // namespace velcrest
