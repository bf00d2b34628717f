// The file layer on POSIX systems (Linux): descriptors, and every operation on a name through
// the *at() call of the folder that holds it, never following a link at the target.
#include "copier/files.h"

#include "platform/posix/mountinfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace velcrest::copier {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;
constexpr decltype(statfs::f_type) kFatMagic = 0x4d44;
constexpr decltype(statfs::f_type) kExfatMagic = 0x2011BAB0;
// Ownership is not copied, so neither are set-user-ID, set-group-ID and sticky bits: a copy
// made by root must not turn someone's program into one that runs as root.
constexpr mode_t kKeptPermissions = 0777;
constexpr mode_t kOwnerOnly = 0700;
// Enough for a few hundred names a call; a deep walk holds one per level.
constexpr std::size_t kListingBytes = 16 * 1024;
constexpr std::size_t kReadWriteBuffer = 1024 * 1024;

int Descriptor(std::intptr_t handle) {
    return static_cast<int>(handle);
}

FileTime TimeOf(const timespec& time) {
    return {static_cast<std::int64_t>(time.tv_sec) * kNanosPerSecond + time.tv_nsec};
}

timespec TimespecOf(FileTime time) {
    const std::int64_t seconds = time.Seconds();
    return {static_cast<time_t>(seconds),
            static_cast<long>(time.nanoseconds - seconds * kNanosPerSecond)};
}

EntryType TypeOfMode(mode_t mode) {
    if (S_ISDIR(mode)) {
        return EntryType::Directory;
    }
    if (S_ISREG(mode)) {
        return EntryType::File;
    }
    return S_ISLNK(mode) ? EntryType::Link : EntryType::Special;
}

EntryType TypeOfDirent(unsigned char type) {
    switch (type) {
    case DT_DIR:
        return EntryType::Directory;
    case DT_REG:
        return EntryType::File;
    case DT_LNK:
        return EntryType::Link;
    default:
        return EntryType::Special;
    }
}

Status StatusFrom(const struct stat& info) {
    Status status;
    status.type = TypeOfMode(info.st_mode);
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.allocated = static_cast<std::uint64_t>(info.st_blocks) * 512;
    status.accessed = TimeOf(info.st_atim);
    status.modified = TimeOf(info.st_mtim);
    status.changed = TimeOf(info.st_ctim);
    status.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    status.permissions = info.st_mode & 07777;
    return status;
}

SystemError StatusOfDescriptor(int fd, Status& status) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return SystemError::Last();
    }
    status = StatusFrom(info);
    return {};
}

mode_t CurrentUmask() {
    static const mode_t mask = [] {
        const mode_t current = ::umask(0);
        ::umask(current);
        return current;
    }();
    return mask;
}

// A backup should not touch every file's access time; a refusal (the file is someone
// else's) ends the attempts for the rest of the run.
std::atomic<bool> readWithoutAccessTime{true};

bool OnFuse(int fd) {
    struct statfs filesystem {};
    return ::fstatfs(fd, &filesystem) == 0 && filesystem.f_type == kFuseMagic;
}

std::optional<Mount> MountOfDevice(dev_t device) {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    for (Mount& mount : ParseMountTable(text.str())) {
        if (mount.major == major(device) && mount.minor == minor(device)) {
            return std::move(mount);
        }
    }
    return std::nullopt;
}

// The disk a FUSE driver keeps the filesystem on, as the mount names it.
int OpenDiskOf(const Mount& mount) {
    if (!mount.source.starts_with("/dev/")) {
        return -1;
    }
    const int disk = ::open(mount.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    if (disk >= 0 && (::fstat(disk, &info) != 0 || !S_ISBLK(info.st_mode))) {
        ::close(disk);
        return -1;
    }
    return disk;
}

} // namespace

// --- errors ---

SystemError SystemError::FromCode(int code) {
    switch (code) {
    case 0:
        return {};
    case ENOENT:
        return {Failure::NotFound, code};
    case EEXIST:
        return {Failure::Exists, code};
    case ENOTEMPTY:
        return {Failure::NotEmpty, code};
    case EISDIR:
        return {Failure::IsFolder, code};
    case ELOOP:
        return {Failure::IsLink, code};
    case ENOSPC:
    case EDQUOT:
        return {Failure::NoSpace, code};
    case EFBIG:
        return {Failure::TooLarge, code};
    case EINVAL:
        return {Failure::NameNotAllowed, code};
    case ENAMETOOLONG:
        return {Failure::NameTooLong, code};
    case EILSEQ:
        return {Failure::NameNotEncodable, code};
    case EPERM:
        return {Failure::NotPermitted, code};
    case ENOSYS:
    case EOPNOTSUPP:
        return {Failure::Unsupported, code};
    default:
        return {Failure::Other, code};
    }
}

SystemError SystemError::Last() {
    return FromCode(errno);
}

std::string SystemError::Message() const {
    return std::strerror(code_);
}

// --- files ---

File::operator bool() const {
    return handle_ >= 0;
}

SystemError File::GetStatus(Status& status) const {
    return StatusOfDescriptor(Descriptor(handle_), status);
}

SystemError File::Read(char* buffer, std::size_t size, std::size_t& got) const {
    for (;;) {
        const ssize_t read = ::read(Descriptor(handle_), buffer, size);
        if (read >= 0) {
            got = static_cast<std::size_t>(read);
            return {};
        }
        if (errno != EINTR) {
            return SystemError::Last();
        }
    }
}

SystemError File::Write(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t put = ::write(Descriptor(handle_), bytes.data(), bytes.size());
        if (put < 0 && errno != EINTR) {
            return SystemError::Last();
        }
        bytes.remove_prefix(put < 0 ? 0 : static_cast<std::size_t>(put));
    }
    return {};
}

void File::AdviseSequentialReading() const {
    ::posix_fadvise(Descriptor(handle_), 0, 0, POSIX_FADV_SEQUENTIAL);
}

SystemError File::SetTimes(FileTime accessed, FileTime modified) const {
    const timespec times[2] = {TimespecOf(accessed), TimespecOf(modified)};
    return OrLast(::futimens(Descriptor(handle_), times) == 0);
}

SystemError File::KeepPermissions(std::uint32_t sourcePermissions) const {
    // Created with these permissions, unless the umask took some away.
    const mode_t wanted = sourcePermissions & kKeptPermissions;
    if (((wanted | S_IRUSR | S_IWUSR) & ~CurrentUmask()) == wanted) {
        return {};
    }
    return OrLast(::fchmod(Descriptor(handle_), wanted) == 0);
}

SystemError File::Flush() const {
    return OrLast(::fsync(Descriptor(handle_)) == 0);
}

SystemError File::Close() {
    if (handle_ < 0) {
        return {};
    }
    return OrLast(::close(Descriptor(std::exchange(handle_, -1))) == 0);
}

// --- folders ---

struct Folder::Native {
    explicit Native(int descriptor) : fd(descriptor) {}
    ~Native() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    bool Refill() {
        if (!buffer) {
            buffer.reset(new char[kListingBytes]);
        }
        ssize_t got = 0;
        do {
            got = ::getdents64(fd, buffer.get(), kListingBytes);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            return false;
        }
        filled = static_cast<std::size_t>(got);
        next = 0;
        return true;
    }

    int fd;
    std::unique_ptr<char[]> buffer;
    std::size_t filled = 0;
    std::size_t next = 0;
    int error = 0;
    // Learnt on the first rename into the folder: asking again would cost a round trip to a
    // share for each file. Workers rename into one folder at once.
    std::atomic<bool> refusesNoReplace{false};
};

namespace {

Folder::Native& NativeOf(const Folder& folder) {
    return folder.native();
}

int FolderFd(const Folder& folder) {
    return NativeOf(folder).fd;
}

} // namespace

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;
Folder::Folder(std::unique_ptr<Native> native) : native_(std::move(native)) {}

Folder Folder::Open(const std::string& path, SystemError& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    error = OrLast(fd >= 0);
    return fd >= 0 ? Folder(std::make_unique<Native>(fd)) : Folder();
}

Folder::operator bool() const {
    return native_ && native_->fd >= 0;
}

Folder Folder::OpenFolder(const std::string& name, SystemError& error) const {
    const int fd =
        ::openat(native_->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    error = OrLast(fd >= 0);
    return fd >= 0 ? Folder(std::make_unique<Native>(fd)) : Folder();
}

Folder Folder::Reopen(SystemError& error) const {
    const int fd = ::openat(native_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    error = OrLast(fd >= 0);
    return fd >= 0 ? Folder(std::make_unique<Native>(fd)) : Folder();
}

SystemError Folder::MakeFolder(const std::string& name) const {
    return OrLast(::mkdirat(native_->fd, name.c_str(), kOwnerOnly) == 0);
}

SystemError Folder::GetStatus(Status& status) const {
    return StatusOfDescriptor(native_->fd, status);
}

SystemError Folder::StatusOf(const std::string& name, Status& status) const {
    struct stat info {};
    if (::fstatat(native_->fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return SystemError::Last();
    }
    status = StatusFrom(info);
    return {};
}

File Folder::OpenForReading(const std::string& name, SystemError& error) const {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool noAtime = readWithoutAccessTime.load();
    int fd = ::openat(native_->fd, name.c_str(), kFlags | (noAtime ? O_NOATIME : 0));
    if (fd < 0 && errno == EPERM && noAtime) {
        readWithoutAccessTime.store(false);
        noAtime = false;
        fd = ::openat(native_->fd, name.c_str(), kFlags);
    }
    error = OrLast(fd >= 0);
    if (fd >= 0) {
        // Non-blocking only guards the open against a FIFO put in a file's place. One call
        // sets the flags that can change, as they were asked for without it.
        ::fcntl(fd, F_SETFL, noAtime ? O_NOATIME : 0);
    }
    return File(fd);
}

File Folder::MakeFile(const std::string& name, std::uint32_t sourcePermissions,
                      SystemError& error) const {
    const mode_t mode = (sourcePermissions & kKeptPermissions) | S_IRUSR | S_IWUSR;
    const int fd = ::openat(native_->fd, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    error = OrLast(fd >= 0);
    return File(fd);
}

SystemError Folder::CreateLink(const std::string& name, const std::string& text) const {
    return OrLast(::symlinkat(text.c_str(), native_->fd, name.c_str()) == 0);
}

SystemError Folder::ReadLink(const std::string& name, std::string& text) const {
    std::size_t capacity = 256;
    for (;;) {
        text.resize(capacity);
        const ssize_t length = ::readlinkat(native_->fd, name.c_str(), text.data(), capacity);
        if (length < 0) {
            return errno == EINVAL ? SystemError(Failure::NotLink, EINVAL) : SystemError::Last();
        }
        if (static_cast<std::size_t>(length) < capacity) {
            text.resize(static_cast<std::size_t>(length));
            return {};
        }
        capacity *= 2;
    }
}

SystemError Folder::Rename(const std::string& from, const std::string& to, bool replace) const {
    return RenameInto(from, *this, to, replace);
}

SystemError Folder::RenameInto(const std::string& from, const Folder& into, const std::string& to,
                               bool replace) const {
    const int fd = native_->fd;
    const int intoFd = into.native_->fd;
    if (replace) {
        return OrLast(::renameat(fd, from.c_str(), intoFd, to.c_str()) == 0);
    }
    std::atomic<bool>& refuses = into.native_->refusesNoReplace;
    if (!refuses.load()) {
        if (::renameat2(fd, from.c_str(), intoFd, to.c_str(), RENAME_NOREPLACE) == 0) {
            return {};
        }
        if (errno != EINVAL) {
            return SystemError::Last();
        }
        refuses = true;
    }
    // A filesystem that cannot refuse a taken name itself: a look first.
    struct stat existing {};
    if (::fstatat(intoFd, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return SystemError::FromCode(EEXIST);
    }
    return OrLast(::renameat(fd, from.c_str(), intoFd, to.c_str()) == 0);
}

SystemError Folder::Remove(const std::string& name) const {
    return OrLast(::unlinkat(native_->fd, name.c_str(), 0) == 0);
}

SystemError Folder::RemoveFolder(const std::string& name) const {
    return OrLast(::unlinkat(native_->fd, name.c_str(), AT_REMOVEDIR) == 0);
}

SystemError Folder::SetTimes(FileTime accessed, FileTime modified) const {
    const timespec times[2] = {TimespecOf(accessed), TimespecOf(modified)};
    return OrLast(::futimens(native_->fd, times) == 0);
}

SystemError Folder::SetTimesOf(const std::string& name, FileTime accessed,
                               FileTime modified) const {
    const timespec times[2] = {TimespecOf(accessed), TimespecOf(modified)};
    return OrLast(::utimensat(native_->fd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

SystemError Folder::KeepPermissions(std::uint32_t sourcePermissions) const {
    return OrLast(::fchmod(native_->fd, sourcePermissions & kKeptPermissions) == 0);
}

bool Folder::Next(Entry& entry) const {
    Native& native = *native_;
    for (;;) {
        if (native.fd < 0 || native.error != 0 ||
            (native.next >= native.filled && !native.Refill())) {
            return false;
        }
        const auto* item = reinterpret_cast<const dirent64*>(native.buffer.get() + native.next);
        native.next += item->d_reclen;
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) {
            continue;
        }
        entry.name = item->d_name;
        entry.sizeKnown = false;
        if (item->d_type != DT_UNKNOWN) {
            entry.type = TypeOfDirent(item->d_type);
            return true;
        }
        struct stat info {};
        // Gone since it was listed: the caller meets the same when it opens it.
        entry.type = ::fstatat(native.fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                         ? TypeOfMode(info.st_mode)
                         : EntryType::File;
        return true;
    }
}

SystemError Folder::ReadingError() const {
    return SystemError::FromCode(native_->error);
}

// --- what a filesystem keeps ---

bool HasFinalPermissions(const Status& copy, const Status& source) {
    const std::uint32_t wanted = source.permissions & kKeptPermissions;
    return (copy.permissions & kKeptPermissions) == wanted && wanted != kOwnerOnly;
}

bool KeepsFileNumbers(const Folder& folder) {
    struct statfs filesystem {};
    return ::fstatfs(FolderFd(folder), &filesystem) != 0 ||
           (filesystem.f_type != kFuseMagic && filesystem.f_type != kFatMagic &&
            filesystem.f_type != kExfatMagic);
}

bool OnNetworkFilesystem(const Folder& folder) {
    Status status;
    if (folder.GetStatus(status)) {
        return false;
    }
    const std::optional<Mount> mount = MountOfDevice(static_cast<dev_t>(status.id.volume));
    return mount && IsNetworkFilesystem(*mount);
}

std::uint32_t NewEntryPermissions(EntryType type) {
    return (type == EntryType::Directory ? 0777u : 0666u) & ~CurrentUmask();
}

// The kernel writes back several files' data at once already: more measured no faster.
unsigned LocalDiskWorkers() {
    return 1;
}

std::uint64_t MaxFileSize(const Folder& folder) {
    Status status;
    if (folder.GetStatus(status)) {
        return UINT64_MAX;
    }
    const std::optional<Mount> mount = MountOfDevice(static_cast<dev_t>(status.id.volume));
    for (const std::string_view fat : {"vfat", "msdos", "umsdos", "fat", "fuse.fusefat"}) {
        if (mount && mount->fsType == fat) {
            return 4ull * 1024 * 1024 * 1024 - 1;
        }
    }
    return UINT64_MAX;
}

std::int64_t TimeStepFloor(const Folder& folder) {
    // FUSE answers a change of times with the times asked for, not those stored: the FAT and
    // exFAT drivers keep two seconds and one.
    return OnFuse(FolderFd(folder)) ? 2 * kNanosPerSecond : 1;
}

FilesystemNature NatureOf(const Folder& folder) {
    Status status;
    if (folder.GetStatus(status)) {
        return {};
    }
    const std::optional<Mount> mount = MountOfDevice(static_cast<dev_t>(status.id.volume));
    const std::string type = mount ? mount->fsType : std::string();
    FilesystemNature nature;
    if (type == "vfat" || type == "msdos" || type == "fuse.fusefat") {
        nature = {2 * kNanosPerSecond, true, false};
    } else if (type == "exfat" || type == "fuseblk" || type == "fuse.exfat") {
        // fuseblk is also NTFS through ntfs-3g, which keeps finer times than this (and, as
        // mounted by default, no permissions either).
        nature = {10'000'000, true, false};
    } else if (type == "ntfs" || type == "ntfs3" || type == "cifs" || type == "smb3") {
        nature = {100, false};
    } else if (type == "fuse.sshfs") {
        nature = {kNanosPerSecond, false};
    }
    nature.timeStep = std::max(nature.timeStep, TimeStepFloor(folder));
    return nature;
}

bool KeepsPermissions(const File& probe) {
    struct stat stored {};
    const int fd = Descriptor(probe.handle());
    return ::fchmod(fd, 0640) == 0 && ::fstat(fd, &stored) == 0 && (stored.st_mode & 0777) == 0640;
}

LocalTime LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
}

std::size_t OpenFilesAtMost() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return SIZE_MAX;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

void RaiseOpenFileLimit() {
    constexpr rlim_t kEnough = 65536;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kEnough) {
        limit.rlim_cur = std::min(limit.rlim_max, kEnough);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

WriterLock::WriterLock(const Folder& folder)
    : handle_(::openat(FolderFd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    held_ = handle_ >= 0 && ::flock(Descriptor(handle_), LOCK_EX | LOCK_NB) == 0;
}

WriterLock::~WriterLock() {
    if (handle_ >= 0) {
        ::close(Descriptor(handle_));
    }
}

// --- the barrier ---

// syncfs writes out what the system holds for filesystems of the kernel. A FUSE driver
// (exFAT, NTFS, fusefat) writes to its disk through the kernel's cache of that disk, which
// syncfs on the FUSE mount does not reach: there the disk named by the mount is flushed as
// well, or, when it cannot be named or opened, every disk of the system (sync), since nothing
// less reaches it.
struct FilesystemBarrier::Native {
    ~Native() {
        for (const int fd : {folder, device}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    int folder = -1;
    bool userSpaceDriver = false;
    int device = -1;
    bool syncEverything = false;
};

FilesystemBarrier::FilesystemBarrier(const Folder& folder) : native_(std::make_unique<Native>()) {
    Native& native = *native_;
    native.folder = ::openat(FolderFd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (native.folder < 0 || !OnFuse(native.folder) || ::fstat(native.folder, &info) != 0) {
        return;
    }
    native.userSpaceDriver = true;
    const std::optional<Mount> mount = MountOfDevice(info.st_dev);
    if (mount) {
        native.device = OpenDiskOf(*mount);
    }
    // A driver that talks to another machine has no disk here to reach.
    native.syncEverything = native.device < 0 && !(mount && IsNetworkFilesystem(*mount));
}

FilesystemBarrier::~FilesystemBarrier() = default;
FilesystemBarrier::FilesystemBarrier(FilesystemBarrier&&) noexcept = default;
FilesystemBarrier& FilesystemBarrier::operator=(FilesystemBarrier&&) noexcept = default;

bool FilesystemBarrier::ReachesFiles() const {
    return true;
}

SystemError FilesystemBarrier::Pass() const {
    const Native& native = *native_;
    if (native.folder < 0) {
        return SystemError::FromCode(EBADF);
    }
    if (::syncfs(native.folder) != 0) {
        return SystemError::Last();
    }
    if (!native.userSpaceDriver) {
        return {};
    }
    // The driver writes out what it keeps of its own (exFAT's allocation bitmap) when a
    // folder is flushed; then its disk's cache goes to the disk.
    if (::fsync(native.folder) != 0 || (native.device >= 0 && ::fsync(native.device) != 0)) {
        return SystemError::Last();
    }
    if (native.syncEverything) {
        ::sync();
    }
    return {};
}

SystemError FilesystemGone(const Folder& folder, const std::string& path, std::uint64_t volume) {
    struct statfs filesystem {};
    if (::fstatfs(FolderFd(folder), &filesystem) != 0) {
        return SystemError::Last();
    }
    struct stat point {};
    if (::stat(path.c_str(), &point) != 0) {
        return SystemError::Last();
    }
    const auto device = static_cast<dev_t>(volume);
    if (point.st_dev != device) {
        return SystemError::FromCode(ENODEV);
    }
    // A pulled disk leaves sysfs at once, while its filesystem may still answer from memory.
    const std::string disk =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    struct stat sysfs {};
    if (major(device) != 0 && ::stat("/sys/dev/block", &sysfs) == 0 &&
        ::stat(disk.c_str(), &sysfs) != 0 && errno == ENOENT) {
        return SystemError::FromCode(ENODEV);
    }
    return {};
}

// --- data ---

namespace {

enum class Method { CopyFileRange, SendFile, ReadWrite };

bool IsUnsupported(int error) {
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL ||
           error == EBADF;
}

// The next range of data at or after `from`, within the first `size` bytes: [start, end).
// Only holes left gives an empty range at `size`; a file whose holes cannot be found is all
// data.
void NextDataRange(int fd, off_t from, off_t size, off_t& start, off_t& end) {
    const off_t data = ::lseek(fd, from, SEEK_DATA);
    if (data < 0) {
        start = errno == ENXIO ? size : from;
        end = size;
        return;
    }
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    start = std::min(data, size);
    end = std::max(start, hole < 0 ? size : std::min(hole, size));
}

} // namespace

struct DataCopier::Native {
    using Volumes = std::pair<std::uint64_t, std::uint64_t>;

    // Copies [offset, end) of `in` to the same place in `out`.
    bool CopyRange(Method& method, int in, int out, off_t offset, off_t end, CopyOutcome& outcome,
                   const ChunkHandler& onChunk);
    ssize_t CopyChunk(Method& method, int in, int out, off_t offset, std::size_t length);
    ssize_t ReadWriteChunk(int in, int out, off_t offset, std::size_t length);

    std::size_t chunkBytes = 0;
    // What works between two filesystems, learned on the first file between them.
    std::map<Volumes, Method> methods;
    std::vector<char> buffer;
};

DataCopier::DataCopier(std::size_t chunkBytes) : native_(std::make_unique<Native>()) {
    native_->chunkBytes = chunkBytes;
}

DataCopier::~DataCopier() = default;

// Large files start their write-back as they go, so that dirty memory stays bounded and the
// final flush is short.
CopyOutcome DataCopier::Copy(const File& input, const File& output, const Status& source,
                             std::uint64_t targetVolume, const ChunkHandler& onChunk) {
    const int in = Descriptor(input.handle());
    const int out = Descriptor(output.handle());
    const Native::Volumes volumes{source.id.volume, targetVolume};
    const auto known = native_->methods.find(volumes);
    Method method = known == native_->methods.end() ? Method::CopyFileRange : known->second;
    const Method first = method;
    const auto size = static_cast<off_t>(source.size);
    if (source.size > native_->chunkBytes) {
        input.AdviseSequentialReading();
    }
    CopyOutcome outcome;
    off_t data = 0;
    // Fewer blocks than bytes: there are holes to find; otherwise one range is all.
    const bool sparse = source.allocated < source.size;
    while (data < size && !outcome.error && !outcome.cancelled) {
        off_t start = data;
        off_t end = size;
        if (sparse) {
            NextDataRange(in, data, size, start, end);
            if (start > data && !onChunk(static_cast<std::uint64_t>(start - data))) {
                outcome.cancelled = true;
                break;
            }
        }
        if (!native_->CopyRange(method, in, out, start, end, outcome, onChunk)) {
            break;
        }
        data = end;
    }
    if (method != first) {
        native_->methods[volumes] = method;
    }
    outcome.complete = data >= size && !outcome.error && !outcome.cancelled;
    // A file that ends in a hole gets its length here.
    if (sparse && outcome.complete && ::ftruncate(out, size) != 0) {
        outcome.error = SystemError::Last();
        outcome.complete = false;
    }
    return outcome;
}

bool DataCopier::Native::CopyRange(Method& method, int in, int out, off_t offset, off_t end,
                                   CopyOutcome& outcome, const ChunkHandler& onChunk) {
    while (offset < end) {
        const auto length = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunkBytes, static_cast<std::uint64_t>(end - offset)));
        const ssize_t copied = CopyChunk(method, in, out, offset, length);
        if (copied < 0) {
            outcome.error = SystemError::FromCode(static_cast<int>(-copied));
            return false;
        }
        if (copied == 0) {
            // The file shrank; the caller sees that it changed.
            return false;
        }
        if (static_cast<std::size_t>(copied) >= chunkBytes) {
            ::sync_file_range(out, offset, copied, SYNC_FILE_RANGE_WRITE);
        }
        offset += copied;
        outcome.bytes += static_cast<std::uint64_t>(copied);
        if (!onChunk(static_cast<std::uint64_t>(copied))) {
            outcome.cancelled = true;
            return false;
        }
    }
    return true;
}

// One chunk by the best method that works; falls back a step when the kernel cannot do it.
// Returns the bytes copied, 0 at the end of the input, or -errno.
ssize_t DataCopier::Native::CopyChunk(Method& method, int in, int out, off_t offset,
                                      std::size_t length) {
    for (;;) {
        ssize_t result = 0;
        loff_t from = offset;
        loff_t to = offset;
        switch (method) {
        case Method::CopyFileRange:
            result = ::copy_file_range(in, &from, out, &to, length, 0);
            // Some filesystems report an end early; reading settles it.
            if (result == 0) {
                method = Method::ReadWrite;
                continue;
            }
            break;
        case Method::SendFile:
            result = ::lseek(out, offset, SEEK_SET) < 0 ? -1 : ::sendfile(out, in, &from, length);
            break;
        case Method::ReadWrite:
            return ReadWriteChunk(in, out, offset, length);
        }
        if (result >= 0) {
            return result;
        }
        if (errno == EINTR) {
            continue;
        }
        if (!IsUnsupported(errno)) {
            return -errno;
        }
        method = method == Method::CopyFileRange ? Method::SendFile : Method::ReadWrite;
    }
}

ssize_t DataCopier::Native::ReadWriteChunk(int in, int out, off_t offset, std::size_t length) {
    if (buffer.empty()) {
        buffer.resize(kReadWriteBuffer);
    }
    ssize_t got = 0;
    do {
        got = ::pread(in, buffer.data(), std::min(length, buffer.size()), offset);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return got < 0 ? -errno : 0;
    }
    for (ssize_t written = 0; written < got;) {
        const ssize_t put = ::pwrite(out, buffer.data() + written,
                                     static_cast<std::size_t>(got - written), offset + written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return -errno;
        }
        written += put;
    }
    return got;
}

// --- names and paths ---

char32_t UpperCase(char32_t letter) {
    // Unicode's case mappings, whatever locale the program runs in; ASCII alone without it.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (locale == locale_t{}) {
        return letter >= U'a' && letter <= U'z' ? letter - U'a' + U'A' : letter;
    }
    return static_cast<char32_t>(::towupper_l(static_cast<wint_t>(letter), locale));
}

bool IsSeparator(char c) {
    return c == '/';
}

char PreferredSeparator() {
    return '/';
}

bool IsFullPath(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? resolved : std::string();
}

bool IsLinkPath(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

File OpenFile(const std::string& path, SystemError& error) {
    // Not blocked by a FIFO put in a file's place: what it is shows next.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    error = OrLast(fd >= 0);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, 0);
    }
    return File(fd);
}

std::string EnvironmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string NarrowTextToUtf8(std::string_view text) {
    return std::string(text);
}

} // namespace velcrest::copier
