#pragma once

#include <string>

namespace velcrest {

// Small file services shared by the stores that keep state in files of their own.

// The folder part of a path: "." when it has none, "/" for a file in the root.
std::string FolderOf(const std::string& path);

// Creates the folder and its missing parents (mode 0700). True when it exists afterwards.
bool MakeFolders(const std::string& folder);

// Reads the whole file into `bytes`. Returns 0, or the errno of the failure.
int ReadWholeFile(const std::string& path, std::string& bytes);

// Replaces the file by one holding `bytes` (mode 0600): written to a temporary file in the
// same folder, flushed and renamed over the old one, so that a reader or a crash sees the
// old or the new file, never a torn one. False when it could not be done.
bool ReplaceFile(const std::string& path, const std::string& bytes);

// Holds an exclusive advisory lock on `path` + ".lock" for as long as it lives, so that
// writers of one file take turns.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// The user's base folder named by the XDG variable when it holds an absolute path, else
// the home folder joined with `homeRelative` (".config", ".local/state").
std::string UserBaseFolder(const char* xdgVariable, const char* homeRelative);

} // namespace velcrest
