#include "copier/fileops.h"

#include "platform/posix/mountinfo.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

namespace velcrest::copier {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::string_view kTempPrefix = ".velcrest-";
constexpr std::string_view kTempSuffix = ".part";
constexpr int kMaxNameAttempts = 10000;
constexpr std::size_t kReadWriteBuffer = 1024 * 1024;
constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;
constexpr decltype(statfs::f_type) kFatMagic = 0x4d44;
constexpr decltype(statfs::f_type) kExfatMagic = 0x2011BAB0;
constexpr std::size_t kDataProbeBytes = 4096;

std::int64_t Nanos(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * kNanosPerSecond + time.tv_nsec;
}

std::string RandomTempName() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}() ^
                                           static_cast<std::uint64_t>(::getpid())};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string name(kTempPrefix);
    for (int i = 0; i < 12; ++i) {
        name += kAlphabet[pick(generator)];
    }
    name += kTempSuffix;
    return name;
}

// Tries fresh temporary names until `create` succeeds or fails for another reason than a
// taken name.
template <typename Create> int WithFreshName(std::string& name, Create create) {
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        name = RandomTempName();
        if (create(name)) {
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

// renameat2 with RENAME_NOREPLACE; on a filesystem that lacks it, a look first.
int RenameNoReplace(int dirFd, const std::string& from, const std::string& to) {
    if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL) {
        return errno;
    }
    struct stat existing {};
    if (::fstatat(dirFd, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(dirFd, from.c_str(), dirFd, to.c_str()) == 0 ? 0 : errno;
}

// Renames `from` to the first free numbered form of `name`.
int RenameToFreeName(int dirFd, const std::string& from, const std::string& name,
                     std::string& placed) {
    for (unsigned number = 2; number < kMaxNameAttempts; ++number) {
        placed = NumberedName(name, number);
        const int error = RenameNoReplace(dirFd, from, placed);
        if (error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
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

bool IsUnsupported(int error) {
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL ||
           error == EBADF;
}

} // namespace

TimeGranularity GranularityForError(std::int64_t error) {
    static constexpr std::array<std::int64_t, 7> kSteps{
        1, 100, 1000, 1'000'000, 10'000'000, kNanosPerSecond, 2 * kNanosPerSecond};
    for (const std::int64_t step : kSteps) {
        if (error < step) {
            return {step};
        }
    }
    return {error + 1};
}

namespace {

// Stores a few times on the probe and sees what comes back: an even second just after, an
// odd second on the dot and an odd second just before the next. Whether the filesystem
// truncates or rounds, one of them shows its full step.
TimeGranularity ProbeGranularity(int fd) {
    constexpr std::array<timespec, 3> kProbes{{
        {1'600'000'000, 1},
        {1'600'000'001, 0},
        {1'600'000'001, 999'999'999},
    }};
    std::int64_t worst = 0;
    for (const timespec& time : kProbes) {
        const timespec times[2] = {time, time};
        struct stat stored {};
        if (::futimens(fd, times) != 0 || ::fstat(fd, &stored) != 0) {
            return {};
        }
        const std::int64_t error = Nanos(stored.st_mtim) - Nanos(time);
        worst = std::max(worst, error < 0 ? -error : error);
    }
    return GranularityForError(worst);
}

bool KeepsPermissions(int fd) {
    struct stat stored {};
    return ::fchmod(fd, 0640) == 0 && ::fstat(fd, &stored) == 0 && (stored.st_mode & 0777) == 0640;
}

std::string Uppercased(std::string text) {
    for (char& c : text) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

std::optional<Mount> MountOf(std::string_view mountinfo, dev_t device) {
    for (Mount& mount : ParseMountTable(mountinfo)) {
        if (mount.major == major(device) && mount.minor == minor(device)) {
            return std::move(mount);
        }
    }
    return std::nullopt;
}

std::optional<Mount> MountOfDevice(dev_t device) {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return MountOf(text.str(), device);
}

bool OnFuse(int fd) {
    struct statfs filesystem {};
    return ::fstatfs(fd, &filesystem) == 0 && filesystem.f_type == kFuseMagic;
}

// The disk a FUSE driver keeps the filesystem on, as the mount names it.
UniqueFd OpenDiskOf(const Mount& mount) {
    if (!mount.source.starts_with("/dev/")) {
        return {};
    }
    UniqueFd disk(::open(mount.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (disk && (::fstat(disk.get(), &info) != 0 || !S_ISBLK(info.st_mode))) {
        disk.reset();
    }
    return disk;
}

} // namespace

TargetTraits ProbeTarget(int dirFd) {
    TargetTraits traits;
    TempFile probe;
    if (CreateTempFile(dirFd, probe) != 0) {
        return traits;
    }
    traits.granularity = ProbeGranularity(probe.fd.get());
    if (OnFuse(dirFd)) {
        // FUSE answers a change of times with the times asked for, not those stored: the
        // FAT and exFAT drivers keep two seconds and one.
        traits.granularity.nanoseconds =
            std::max(traits.granularity.nanoseconds, 2 * kNanosPerSecond);
    }
    traits.keepsPermissions = KeepsPermissions(probe.fd.get());
    traits.keepsInodeNumbers = KeepsInodeNumbers(dirFd);
    // No file of the upper-case name existed: the random part makes sure of that.
    struct stat other {};
    traits.caseInsensitive =
        ::fstatat(dirFd, Uppercased(probe.name).c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0;
    struct stat created {};
    if (::fstat(probe.fd.get(), &created) == 0) {
        const std::optional<Mount> mount = MountOfDevice(created.st_dev);
        traits.maxFileSize = MaxFileSizeOf(mount ? mount->fsType : std::string());
    }
    probe.fd.reset();
    std::string renamed;
    WithFreshName(renamed, [&](const std::string& name) {
        return RenameNoReplace(dirFd, probe.name, name) == 0;
    });
    struct stat moved {};
    traits.renameKeepsTimes = ::fstatat(dirFd, renamed.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
                              SameTime(moved.st_mtim, created.st_mtim, traits.granularity);
    ::unlinkat(dirFd, renamed.c_str(), 0);
    ::unlinkat(dirFd, probe.name.c_str(), 0);
    return traits;
}

bool KeepsInodeNumbers(int fd) {
    struct statfs filesystem {};
    return ::fstatfs(fd, &filesystem) != 0 ||
           (filesystem.f_type != kFuseMagic && filesystem.f_type != kFatMagic &&
            filesystem.f_type != kExfatMagic);
}

std::string MountType(std::string_view mountinfo, dev_t device) {
    const std::optional<Mount> mount = MountOf(mountinfo, device);
    return mount ? mount->fsType : std::string();
}

FilesystemBarrier::FilesystemBarrier(UniqueFd folder) : folder_(std::move(folder)) {
    struct stat info {};
    if (!folder_ || !OnFuse(folder_.get()) || ::fstat(folder_.get(), &info) != 0) {
        return;
    }
    userSpaceDriver_ = true;
    const std::optional<Mount> mount = MountOfDevice(info.st_dev);
    if (mount) {
        device_ = OpenDiskOf(*mount);
    }
    // A driver that talks to another machine has no disk here to reach.
    syncEverything_ = !device_ && !(mount && IsNetworkFilesystem(*mount));
}

int FilesystemBarrier::Pass() const {
    if (!folder_) {
        return EBADF;
    }
    if (::syncfs(folder_.get()) != 0) {
        return errno;
    }
    if (!userSpaceDriver_) {
        return 0;
    }
    // The driver writes out what it keeps of its own (exFAT's allocation bitmap) when a
    // folder is flushed; then its disk's cache goes to the disk.
    if (::fsync(folder_.get()) != 0 || (device_ && ::fsync(device_.get()) != 0)) {
        return errno;
    }
    if (syncEverything_) {
        ::sync();
    }
    return 0;
}

int FilesystemGone(int folderFd, const std::string& mountPoint, dev_t device) {
    struct statfs filesystem {};
    if (::fstatfs(folderFd, &filesystem) != 0) {
        return errno;
    }
    struct stat point {};
    if (::stat(mountPoint.c_str(), &point) != 0) {
        return errno;
    }
    if (point.st_dev != device) {
        return ENODEV;
    }
    // A pulled disk leaves sysfs at once, while its filesystem may still answer from memory.
    const std::string disk =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    struct stat sysfs {};
    if (major(device) != 0 && ::stat("/sys/dev/block", &sysfs) == 0 &&
        ::stat(disk.c_str(), &sysfs) != 0 && errno == ENOENT) {
        return ENODEV;
    }
    return 0;
}

bool TakesData(int dirFd) {
    TempFile probe;
    if (CreateTempFile(dirFd, probe) != 0) {
        return false;
    }
    const std::string block(kDataProbeBytes, '\0');
    const bool written =
        ::write(probe.fd.get(), block.data(), block.size()) == static_cast<ssize_t>(block.size()) &&
        ::fsync(probe.fd.get()) == 0;
    probe.fd.reset();
    ::unlinkat(dirFd, probe.name.c_str(), 0);
    return written;
}

bool TakesNewFiles(int dirFd) {
    TempFile probe;
    if (CreateTempFile(dirFd, probe) != 0) {
        return false;
    }
    probe.fd.reset();
    ::unlinkat(dirFd, probe.name.c_str(), 0);
    return true;
}

std::uint64_t MaxFileSizeOf(std::string_view mountType) {
    for (const std::string_view fat : {"vfat", "msdos", "umsdos", "fat", "fuse.fusefat"}) {
        if (mountType == fat) {
            return 4ull * 1024 * 1024 * 1024 - 1;
        }
    }
    return UINT64_MAX;
}

bool SameTime(const timespec& a, const timespec& b, TimeGranularity granularity) {
    const std::int64_t difference = Nanos(a) - Nanos(b);
    return (difference < 0 ? -difference : difference) < granularity.nanoseconds;
}

bool OlderThan(const timespec& candidate, const timespec& reference, TimeGranularity granularity) {
    return Nanos(reference) - Nanos(candidate) >= granularity.nanoseconds;
}

std::string NumberedName(const std::string& name, unsigned number) {
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    return stem + " (" + std::to_string(number) + ")" + extension;
}

bool IsTemporaryName(const std::string& name) {
    return name.size() > kTempPrefix.size() + kTempSuffix.size() &&
           name.compare(0, kTempPrefix.size(), kTempPrefix) == 0 &&
           name.compare(name.size() - kTempSuffix.size(), kTempSuffix.size(), kTempSuffix) == 0;
}

int CreateTempFile(int dirFd, TempFile& file, mode_t mode) {
    return WithFreshName(file.name, [&](const std::string& name) {
        file.fd.reset(::openat(dirFd, name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        return static_cast<bool>(file.fd);
    });
}

int CreateTempSymlink(int dirFd, const std::string& text, std::string& name) {
    return WithFreshName(name, [&](const std::string& candidate) {
        return ::symlinkat(text.c_str(), dirFd, candidate.c_str()) == 0;
    });
}

int PlaceEntry(int dirFd, const std::string& tempName, const std::string& name, Placement placement,
               std::string& placed) {
    placed = name;
    switch (placement) {
    case Placement::Replace:
        return ::renameat(dirFd, tempName.c_str(), dirFd, name.c_str()) == 0 ? 0 : errno;
    case Placement::NoReplace:
        return RenameNoReplace(dirFd, tempName, name);
    case Placement::FreeName:
        return RenameToFreeName(dirFd, tempName, name, placed);
    case Placement::RenameAside: {
        std::string aside;
        if (const int error = MoveAside(dirFd, name, aside); error != 0) {
            return error;
        }
        const int error = RenameNoReplace(dirFd, tempName, name);
        if (error != 0) {
            RenameNoReplace(dirFd, aside, name);
        }
        return error;
    }
    }
    return EINVAL;
}

int MoveAside(int dirFd, const std::string& name, std::string& aside) {
    return RenameToFreeName(dirFd, name, name, aside);
}

UniqueFd OpenForReading(int dirFd, const std::string& name, bool& noAtime) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    UniqueFd fd(::openat(dirFd, name.c_str(), kFlags | (noAtime ? O_NOATIME : 0)));
    if (!fd && errno == EPERM && noAtime) {
        noAtime = false;
        fd.reset(::openat(dirFd, name.c_str(), kFlags));
    }
    if (fd) {
        // Non-blocking only guards the open against a FIFO put in a file's place. One call
        // sets the flags that can change, as they were asked for without it.
        ::fcntl(fd.get(), F_SETFL, noAtime ? O_NOATIME : 0);
    }
    return fd;
}

bool ReadLinkText(int dirFd, const std::string& name, std::size_t sizeHint, std::string& text) {
    std::size_t capacity = sizeHint + 1;
    for (;;) {
        text.resize(capacity);
        const ssize_t length = ::readlinkat(dirFd, name.c_str(), text.data(), capacity);
        if (length < 0) {
            return false;
        }
        if (static_cast<std::size_t>(length) < capacity) {
            text.resize(static_cast<std::size_t>(length));
            return true;
        }
        capacity *= 2;
    }
}

CopyOutcome DataCopier::Copy(int in, int out, const struct stat& source, Devices devices,
                             const ChunkHandler& onChunk) {
    const auto known = methods_.find(devices);
    Method method = known == methods_.end() ? Method::CopyFileRange : known->second;
    const Method first = method;
    const off_t size = source.st_size;
    if (static_cast<std::uint64_t>(size) > chunkBytes_) {
        ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    CopyOutcome outcome;
    off_t data = 0;
    // Fewer blocks than bytes: there are holes to find; otherwise one range is all.
    const bool sparse =
        static_cast<std::uint64_t>(source.st_blocks) * 512 < static_cast<std::uint64_t>(size);
    while (data < size && outcome.error == 0 && !outcome.cancelled) {
        off_t start = data;
        off_t end = size;
        if (sparse) {
            NextDataRange(in, data, size, start, end);
            if (start > data && !onChunk(static_cast<std::uint64_t>(start - data))) {
                outcome.cancelled = true;
                break;
            }
        }
        if (!CopyRange(method, in, out, start, end, outcome, onChunk)) {
            break;
        }
        data = end;
    }
    if (method != first) {
        methods_[devices] = method;
    }
    outcome.complete = data >= size && outcome.error == 0 && !outcome.cancelled;
    // A file that ends in a hole gets its length here.
    if (sparse && outcome.complete && ::ftruncate(out, size) != 0) {
        outcome.error = errno;
        outcome.complete = false;
    }
    return outcome;
}

bool DataCopier::CopyRange(Method& method, int in, int out, off_t offset, off_t end,
                           CopyOutcome& outcome, const ChunkHandler& onChunk) {
    while (offset < end) {
        const auto length = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunkBytes_, static_cast<std::uint64_t>(end - offset)));
        const ssize_t copied = CopyChunk(method, in, out, offset, length);
        if (copied < 0) {
            outcome.error = static_cast<int>(-copied);
            return false;
        }
        if (copied == 0) {
            // The file shrank; the caller sees that it changed.
            return false;
        }
        if (static_cast<std::size_t>(copied) >= chunkBytes_) {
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
ssize_t DataCopier::CopyChunk(Method& method, int in, int out, off_t offset, std::size_t length) {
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

ssize_t DataCopier::ReadWriteChunk(int in, int out, off_t offset, std::size_t length) {
    if (buffer_.empty()) {
        buffer_.resize(kReadWriteBuffer);
    }
    ssize_t got = 0;
    do {
        got = ::pread(in, buffer_.data(), std::min(length, buffer_.size()), offset);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return got < 0 ? -errno : 0;
    }
    for (ssize_t written = 0; written < got;) {
        const ssize_t put = ::pwrite(out, buffer_.data() + written,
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

} // namespace velcrest::copier
