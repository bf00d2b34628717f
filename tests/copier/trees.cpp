#include "trees.h"

#include "copier/fileops.h"
#include "sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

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

namespace {

int OpenFolderAt(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(std::string("cannot open the folder ") + name);
    }
    return fd;
}

// Descends the chain of "d" folders below `root`; calls visit(fd) for each folder, deepest
// last, then closes them all.
template <typename Visit> std::size_t DescendDeepTree(const fs::path& root, Visit visit) {
    std::vector<int> chain{OpenFolderAt(AT_FDCWD, root.c_str())};
    struct stat info {};
    while (::fstatat(chain.back(), "d", &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
        chain.push_back(OpenFolderAt(chain.back(), "d"));
    }
    visit(chain);
    for (const int fd : chain) {
        ::close(fd);
    }
    return chain.size() - 1;
}

} // namespace

void MakeDeepTree(const fs::path& root, std::size_t depth, const std::string& bytes) {
    fs::create_directories(root);
    int folder = OpenFolderAt(AT_FDCWD, root.c_str());
    for (std::size_t level = 0; level < depth; ++level) {
        if (::mkdirat(folder, "d", 0755) != 0) {
            throw std::runtime_error("cannot make a deep folder");
        }
        const int child = OpenFolderAt(folder, "d");
        ::close(folder);
        folder = child;
    }
    const int file = ::openat(folder, "bottom", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool written = file >= 0 && ::write(file, bytes.data(), bytes.size()) ==
                                          static_cast<ssize_t>(bytes.size());
    ::close(file);
    ::close(folder);
    if (!written) {
        throw std::runtime_error("cannot write the deep file");
    }
}

std::pair<std::size_t, std::string> DeepTreeExtent(const fs::path& root) {
    std::string bytes;
    const std::size_t depth = DescendDeepTree(root, [&](const std::vector<int>& chain) {
        const int file = ::openat(chain.back(), "bottom", O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t got = 0; file >= 0 && (got = ::read(file, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        if (file >= 0) {
            ::close(file);
        }
    });
    return {depth, bytes};
}

void RemoveDeepTree(const fs::path& root) {
    if (!fs::exists(root)) {
        return;
    }
    DescendDeepTree(root, [](const std::vector<int>& chain) {
        ::unlinkat(chain.back(), "bottom", 0);
        for (std::size_t level = chain.size() - 1; level > 0; --level) {
            ::unlinkat(chain[level - 1], "d", AT_REMOVEDIR);
        }
    });
    fs::remove_all(root);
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
