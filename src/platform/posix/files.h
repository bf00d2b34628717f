#pragma once

#include <string>
#include <sys/stat.h>

namespace velcrest {

// Small file services shared by the stores that keep state in files of their own. Those that
// can fail return 0 or the errno of the failure.

// The folder part of a path: "." when it has none, "/" for a file in the root.
std::string FolderOf(const std::string& path);

// Creates the folder and its missing parents (mode 0700). True when it exists afterwards.
bool MakeFolders(const std::string& folder);

// Reads the whole file into `bytes`; with `opened`, also the file's status as it was opened.
int ReadWholeFile(const std::string& path, std::string& bytes, struct stat* opened = nullptr);

// The file that `path` names in the end: where its chain of symbolic links leads, relative
// links taken from their own folders, or the path itself when it is no link.
int FinalTarget(const std::string& path, std::string& target);

// Replaces the file that `path` names by one holding `bytes` (mode 0600): written to a
// temporary file in the same folder, flushed and renamed over the old one, so that a reader
// or a crash sees the old or the new file, never a torn one. A symbolic link stays: the file
// it leads to is replaced.
int ReplaceFile(const std::string& path, const std::string& bytes);

// Renames the file unless `to` exists already (EEXIST then).
int RenameWithoutReplacing(const std::string& from, const std::string& to);

// Renames a damaged file beside itself with the local date and time,
// "name.damaged-2026-12-14-103400" (with "-2", "-3"… when that name is taken), never
// replacing anything; the new name goes to `aside`. Returns 0, or the errno of the failure.
int SetFileAside(const std::string& file, std::string& aside);

// Holds an exclusive advisory lock on `path` + ".lock" for as long as it lives, so that
// writers of one file take turns.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Why the lock is not held.
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

// The user's base folder named by the XDG variable when it holds an absolute path, else
// the home folder joined with `homeRelative` (".config", ".local/state").
std::string UserBaseFolder(const char* xdgVariable, const char* homeRelative);

} // namespace velcrest
