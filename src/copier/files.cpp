// What the file layer's types mean the same way on every system.
#include "copier/files.h"

#include <utility>

namespace velcrest::copier {

std::int64_t FileTime::Seconds() const {
    constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
    // Division rounds toward zero, so moments before 1970 need the correction: -1 ns gives
    // quotient 0 and remainder -1, hence second -1.
    const std::int64_t seconds = nanoseconds / kNanosPerSecond;
    return nanoseconds % kNanosPerSecond < 0 ? seconds - 1 : seconds;
}

// A closed file's handle is -1 on every system (INVALID_HANDLE_VALUE on Windows).
File::~File() {
    Close();
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
    // Without this test, assigning a file to itself would close its handle.
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

bool SameStatus(const Status& a, const Status& b) {
    return a.type == b.type && a.size == b.size && a.modified == b.modified &&
           a.changed == b.changed;
}

SystemError ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    SystemError error;
    const File file = OpenFile(path, error);
    Status status;
    if (error || (error = file.GetStatus(status))) {
        return error;
    }
    if (status.type != EntryType::File) {
        return {status.type == EntryType::Directory ? Failure::IsFolder : Failure::Unsupported, 0};
    }
    // Refuses early, before `bytes` is touched; the check in the loop catches a file that grows
    // while it is read.
    if (status.size > maxBytes) {
        return {Failure::TooLarge, 0};
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        std::size_t got = 0;
        // Reaching the end returns the empty error, which means success. A failure midway leaves
        // the part read so far in `bytes`.
        if ((error = file.Read(buffer, sizeof buffer, got)) || got == 0) {
            return error;
        }
        bytes.append(buffer, got);
        if (bytes.size() > maxBytes) {
            return {Failure::TooLarge, 0};
        }
    }
}

// Has to follow the system call directly, since another call in between could replace the thread's
// last error.
SystemError OrLast(bool succeeded) {
    return succeeded ? SystemError() : SystemError::Last();
}

} // namespace velcrest::copier
