#pragma once

#include "copier/fd.h"

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>

namespace velcrest::copier {

// The identity of a file on this machine.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;

    static FileId Of(const struct stat& info) { return {info.st_dev, info.st_ino}; }
    bool operator==(const FileId&) const = default;
};

enum class EntryType { Directory, File, Link, Special };

struct Entry {
    std::string name;
    EntryType type = EntryType::Special;
};

EntryType TypeOfMode(mode_t mode);

// A folder descriptor that work queued for later (removing a moved source) can keep open
// after the walk has left the folder.
using SharedFd = std::shared_ptr<const UniqueFd>;

// An open folder read one batch of entries at a time, so that memory does not grow with its
// size.
class Directory {
public:
    // Takes the descriptor of an open folder; check ok() afterwards.
    explicit Directory(SharedFd fd) : fd_(std::move(fd)) {}

    // Opens the folder `name` in `parentFd` without following a link.
    static UniqueFd OpenChild(int parentFd, const std::string& name);

    bool ok() const { return fd_ && *fd_; }
    int fd() const { return fd_->get(); }
    const SharedFd& shared() const { return fd_; }
    // The next entry but "." and ".."; false at the end or on an error (see error()).
    bool Next(Entry& entry);
    int error() const { return error_; }

private:
    bool Refill();

    SharedFd fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t filled_ = 0;
    std::size_t next_ = 0;
    int error_ = 0;
};

} // namespace velcrest::copier
