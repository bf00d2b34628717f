#pragma once

#include "copier/fd.h"

#include <dirent.h>
#include <sys/stat.h>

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

// An open folder read one entry at a time, so that memory does not grow with its size.
class Directory {
public:
    // Takes the descriptor of an open folder; check ok() afterwards.
    explicit Directory(UniqueFd fd);
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // Opens the folder `name` in `parentFd` without following a link.
    static UniqueFd OpenChild(int parentFd, const std::string& name);

    bool ok() const { return dir_ != nullptr; }
    int fd() const;
    // The next entry but "." and ".."; false at the end or on an error (see error()).
    bool Next(Entry& entry);
    int error() const { return error_; }

private:
    DIR* dir_ = nullptr;
    int error_ = 0;
};

} // namespace velcrest::copier
