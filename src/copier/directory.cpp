#include "copier/directory.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace velcrest::copier {

namespace {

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

Directory::Directory(UniqueFd fd) {
    if (fd) {
        dir_ = ::fdopendir(fd.get());
        if (dir_ != nullptr) {
            fd.release();
        } else {
            error_ = errno;
        }
    }
}

Directory::~Directory() {
    if (dir_ != nullptr) {
        ::closedir(dir_);
    }
}

UniqueFd Directory::OpenChild(int parentFd, const std::string& name) {
    return UniqueFd(
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

int Directory::fd() const {
    return ::dirfd(dir_);
}

bool Directory::Next(Entry& entry) {
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir_);
        if (item == nullptr) {
            error_ = errno;
            return false;
        }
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
