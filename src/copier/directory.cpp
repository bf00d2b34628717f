/*
 * Reads a folder with getdents64 into one buffer: Next hands out its records one by one and calls
 * Refill when they run out. The read position belongs to the open folder, not to this object, so
 * two Directory objects sharing a descriptor would each see only part of the entries.
 */
#include "copier/directory.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace velcrest::copier {

namespace {

// Enough for a few hundred names a call; a deep walk holds one per level.
constexpr std::size_t kBufferBytes = 16 * 1024;

// DT_UNKNOWN would come out as Special here, so Next asks fstatat about such an entry instead.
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

} // namespace

EntryType TypeOfMode(mode_t mode) {
    if (S_ISDIR(mode)) {
        return EntryType::Directory;
    }
    if (S_ISREG(mode)) {
        return EntryType::File;
    }
    return S_ISLNK(mode) ? EntryType::Link : EntryType::Special;
}

UniqueFd Directory::OpenChild(int parentFd, const std::string& name) {
    return UniqueFd(
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool Directory::Refill() {
    if (!buffer_) {
        buffer_.reset(new char[kBufferBytes]);
    }
    ssize_t got = 0;
    do {
        got = ::getdents64(fd(), buffer_.get(), kBufferBytes);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // At the end error_ is 0; an error is kept, and Next then returns false without reading
        // again.
        error_ = got < 0 ? errno : 0;
        return false;
    }
    filled_ = static_cast<std::size_t>(got);
    next_ = 0;
    return true;
}

bool Directory::Next(Entry& entry) {
    for (;;) {
        // ok() comes first because Refill uses the descriptor.
        if (!ok() || error_ != 0 || (next_ >= filled_ && !Refill())) {
            return false;
        }
        const auto* item = reinterpret_cast<const dirent64*>(buffer_.get() + next_);
        // Records differ in length: lengths of 24 and 32 take next_ from 0 to 24 to 56. Stepping
        // on before the checks lets the loop continue past the two dot entries.
        next_ += item->d_reclen;
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) {
            continue;
        }
        entry.name = item->d_name;
        if (item->d_type != DT_UNKNOWN) {
            entry.type = TypeOfDirent(item->d_type);
            return true;
        }
        struct stat info {};
        if (::fstatat(fd(), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since it was listed; the caller meets the same when it opens it.
            entry.type = EntryType::File;
            return true;
        }
        entry.type = TypeOfMode(info.st_mode);
        return true;
    }
}

} // namespace velcrest::copier
