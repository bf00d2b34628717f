#include "copier/fileops.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <random>

namespace velcrest::copier {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::string_view kTempPrefix = ".velcrest-";
constexpr std::string_view kTempSuffix = ".part";
constexpr int kMaxNameAttempts = 10000;
constexpr std::size_t kReadWriteBuffer = 1024 * 1024;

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

TimeGranularity ProbeTimeGranularity(int dirFd) {
    TempFile probe;
    if (CreateTempFile(dirFd, probe) != 0) {
        return {};
    }
    // An even second just after, an odd second on the dot and an odd second just before the
    // next: whether the filesystem truncates or rounds, one of them shows its full step.
    constexpr std::array<timespec, 3> kProbes{{
        {1'600'000'000, 1},
        {1'600'000'001, 0},
        {1'600'000'001, 999'999'999},
    }};
    std::int64_t worst = 0;
    for (const timespec& time : kProbes) {
        const timespec times[2] = {time, time};
        struct stat stored {};
        if (::futimens(probe.fd.get(), times) != 0 || ::fstat(probe.fd.get(), &stored) != 0) {
            worst = 0;
            break;
        }
        const std::int64_t error = Nanos(stored.st_mtim) - Nanos(time);
        worst = std::max(worst, error < 0 ? -error : error);
    }
    probe.fd.reset();
    ::unlinkat(dirFd, probe.name.c_str(), 0);
    return GranularityForError(worst);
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
        // Non-blocking only guards the open against a FIFO put in a file's place.
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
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

CopyOutcome DataCopier::Copy(int in, int out, std::uint64_t expectedSize, Devices devices,
                             const ChunkHandler& onChunk) {
    auto known = methods_.find(devices);
    Method method = known == methods_.end() ? Method::CopyFileRange : known->second;
    if (expectedSize > chunkBytes_) {
        ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    CopyOutcome outcome;
    for (;;) {
        const Method before = method;
        const ssize_t copied = CopyChunk(method, in, out, outcome.bytes, expectedSize);
        if (method != before) {
            methods_[devices] = method;
        }
        if (copied < 0) {
            outcome.error = static_cast<int>(-copied);
            return outcome;
        }
        if (copied == 0) {
            return outcome;
        }
        const auto bytes = static_cast<std::uint64_t>(copied);
        if (bytes >= chunkBytes_) {
            ::sync_file_range(out, static_cast<off_t>(outcome.bytes), copied,
                              SYNC_FILE_RANGE_WRITE);
        }
        outcome.bytes += bytes;
        if (!onChunk(bytes)) {
            outcome.cancelled = true;
            return outcome;
        }
    }
}

// One chunk by the best method that works; falls back a step when the kernel cannot do it.
// Returns the bytes copied, 0 at the end of the input, or -errno.
ssize_t DataCopier::CopyChunk(Method& method, int in, int out, std::uint64_t copied,
                              std::uint64_t expectedSize) {
    for (;;) {
        ssize_t result = 0;
        switch (method) {
        case Method::CopyFileRange:
            result = ::copy_file_range(in, nullptr, out, nullptr, chunkBytes_, 0);
            // Some filesystems report an end early; reading settles it.
            if (result == 0 && copied < expectedSize) {
                method = Method::ReadWrite;
                continue;
            }
            break;
        case Method::SendFile:
            result = ::sendfile(out, in, nullptr, chunkBytes_);
            break;
        case Method::ReadWrite:
            return ReadWriteChunk(in, out);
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

ssize_t DataCopier::ReadWriteChunk(int in, int out) {
    if (buffer_.empty()) {
        buffer_.resize(kReadWriteBuffer);
    }
    ssize_t got = 0;
    do {
        got = ::read(in, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return got < 0 ? -errno : 0;
    }
    for (ssize_t written = 0; written < got;) {
        const ssize_t put =
            ::write(out, buffer_.data() + written, static_cast<std::size_t>(got - written));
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
