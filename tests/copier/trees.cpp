#include "trees.h"

#include "copier/fileops.h"
#include "sandbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

namespace velcrest::test {

void MakeFile(const fs::path& path, const std::string& bytes, mode_t mode, timespec modified) {
    fs::create_directories(path.parent_path());
    WriteFileBytes(path, bytes);
    fs::permissions(path, static_cast<fs::perms>(mode));
    SetModified(path, modified);
}

void SetModified(const fs::path& path, timespec modified) {
    const timespec times[2] = {modified, modified};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set the time of " + path.string());
    }
}

struct stat LinkStat(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw std::runtime_error("no entry " + path.string());
    }
    return info;
}

std::string Bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

std::map<std::string, std::string> Listing(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        const std::string relative = fs::relative(it->path(), folder).string();
        if (it->is_symlink()) {
            entries[relative] = "link:" + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            entries[relative] = "folder";
        } else if (it->is_regular_file()) {
            entries[relative] = "file:" + ReadFileBytes(it->path());
        } else {
            entries[relative] = "special";
        }
    }
    return entries;
}

std::vector<std::string> TemporaryLeftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        if (copier::IsTemporaryName(it->path().filename().string())) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

fs::path WriteList(const fs::path& file, const std::vector<std::string>& folders) {
    std::string bytes;
    for (const std::string& folder : folders) {
        bytes += folder + "\r\n";
    }
    WriteFileBytes(file, bytes);
    return file;
}

std::vector<std::string> Recorder::Lines(copier::IssueKind kind) const {
    std::vector<std::string> lines;
    for (const copier::Issue& issue : issues) {
        if (issue.kind == kind) {
            lines.push_back(issue.path + ": " + issue.reason);
        }
    }
    return lines;
}

bool Recorder::Reported(copier::IssueKind kind, const std::string& path,
                        const std::string& reasonPart) const {
    for (const copier::Issue& issue : issues) {
        if (issue.kind == kind && issue.path == path &&
            issue.reason.find(reasonPart) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace velcrest::test
