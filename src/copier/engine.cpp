#include "copier/engine.h"

#include "copier/casefold.h"
#include "copier/directory.h"
#include "copier/fileops.h"
#include "copier/hashing.h"
#include "copier/listfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace velcrest::copier {

namespace {

// Test reads a file's copy beside the file from this size on; below it, the hand-over would
// cost more than it saves.
constexpr std::uint64_t kHashAsideFrom = 512 * 1024;
constexpr std::uint64_t kCountsPerUpdate = 1024;
// Ownership is not copied, so neither are set-user-ID, set-group-ID and sticky bits: a copy
// made by root must not turn someone's program into one that runs as root.
constexpr mode_t kKeptPermissions = 0777;

std::string Message(int error) {
    return std::strerror(error);
}

// The name a listed folder is copied under: its last component.
std::string FolderName(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::string name = path.substr(path.rfind('/') + 1);
    return name == "." || name == ".." ? std::string() : name;
}

std::string NormalPath(const std::string& path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

bool SameInstant(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string HexDigest(const XXH128_hash_t& hash) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : canonical.digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

struct Decision {
    enum class Action { Write, Skip, Fail };
    Action action = Action::Write;
    Placement placement = Placement::NoReplace;
    std::string reason{};
    // A skip because the target holds a copy like the source: said in the summary only.
    bool unchanged = false;
    // Move finds the copy already in place: the source only has to go.
    bool completesMove = false;
    FileId existing{};
};

Decision Write(Placement placement) {
    return {.action = Decision::Action::Write, .placement = placement};
}
Decision Skip(std::string reason, bool unchanged = false) {
    return {.action = Decision::Action::Skip, .reason = std::move(reason), .unchanged = unchanged};
}
Decision Fail(std::string reason) {
    return {.action = Decision::Action::Fail, .reason = std::move(reason)};
}

// What Move asks of a copy before it removes the source, and what makes a copy unchanged:
// the same kind, size and modification time, to the granularity of the target's times.
bool StoredAs(const struct stat& copy, const struct stat& source, const TargetTraits& traits) {
    return (copy.st_mode & S_IFMT) == (source.st_mode & S_IFMT) && copy.st_size == source.st_size &&
           SameTime(copy.st_mtim, source.st_mtim, traits.granularity);
}

// What the existing-file switch makes of an entry already at the target.
Decision DecideForExisting(ExistingMode mode, const struct stat& existing,
                           const struct stat& source, const TargetTraits& traits) {
    const bool folderInTheWay = S_ISDIR(existing.st_mode);
    const bool unchanged = StoredAs(existing, source, traits);
    const char* const kFolderInTheWay = "A folder of the same name is in the way at the target";
    switch (mode) {
    case ExistingMode::SkipAll:
        return folderInTheWay ? Skip("A folder of the same name exists at the target")
                              : Skip("It exists at the target", unchanged);
    case ExistingMode::OverwriteAll:
        return folderInTheWay ? Fail(kFolderInTheWay) : Write(Placement::Replace);
    case ExistingMode::OverwriteOlder:
        if (folderInTheWay) {
            return Fail(kFolderInTheWay);
        }
        return OlderThan(existing.st_mtim, source.st_mtim, traits.granularity)
                   ? Write(Placement::Replace)
                   : Skip("The file at the target is as new or newer", unchanged);
    case ExistingMode::OverwriteDiffSize:
        if (folderInTheWay) {
            return Fail(kFolderInTheWay);
        }
        return existing.st_size != source.st_size
                   ? Write(Placement::Replace)
                   : Skip("The file at the target has the same size", unchanged);
    case ExistingMode::RenameCopied:
        return Write(Placement::FreeName);
    case ExistingMode::RenameDestination:
        return Write(Placement::RenameAside);
    }
    return Fail("Unknown existing-file mode");
}

std::string PlacementProblem(int error) {
    switch (error) {
    case EEXIST:
        return "Another entry of that name appeared at the target during the copy";
    case EISDIR:
    case ENOTEMPTY:
        return "A folder of the same name is in the way at the target";
    default:
        return "Cannot put the copy in place: " + Message(error);
    }
}

bool SameStatus(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && SameInstant(a.st_mtim, b.st_mtim) &&
           SameInstant(a.st_ctim, b.st_ctim);
}

// A name at the target as one key: its folder's key and the name, folded where the target
// ignores letter case. Two names that the target takes for one get the same key.
std::uint64_t ChildKey(std::uint64_t folder, const std::string& name, bool fold) {
    return fold ? FoldedKey(name, folder) : XXH3_64bits_withSeed(name.data(), name.size(), folder);
}

// The system's refusals that mean a name, not the folder it goes into.
bool IsNameError(int error) {
    return error == ENOENT || error == EPERM || error == EINVAL || error == EILSEQ ||
           error == ENAMETOOLONG;
}

// What in a name the filesystems of Windows (FAT, exFAT, NTFS) refuse, or FAT drivers that
// know no Unicode, as the reason's end; empty when nothing of the kind is in it.
std::string WhatTheNameHolds(const std::string& name) {
    static constexpr std::string_view kRefused = "\"*:<>?\\|";
    if (const std::size_t at = name.find_first_of(kRefused); at != std::string::npos) {
        return std::string(" (it holds '") + name[at] + "')";
    }
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (control) {
        return " (it holds a control character)";
    }
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return " (it holds characters beyond ASCII)";
    }
    return {};
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? resolved : std::string();
}

bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The filesystems written to, each with what it keeps of a copy and the barrier that puts
// everything written to it on its device. The traits stay where they are for the whole job.
class TargetFilesystems {
public:
    // The traits of the folder's filesystem, probed on its first folder; `isNew` tells that.
    const TargetTraits& Track(int dirFd, dev_t device, bool& isNew) {
        auto found = filesystems_.find(device);
        isNew = found == filesystems_.end();
        if (isNew) {
            Filesystem filesystem{FilesystemBarrier(UniqueFd(
                                      ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))),
                                  ProbeTarget(dirFd)};
            found = filesystems_.emplace(device, std::move(filesystem)).first;
        }
        return found->second.traits;
    }
    // Returns 0 or the first error.
    int FlushAll() const {
        int first = 0;
        for (const auto& [device, filesystem] : filesystems_) {
            if (const int error = filesystem.barrier.Pass(); error != 0 && first == 0) {
                first = error;
            }
        }
        return first;
    }

private:
    struct Filesystem {
        FilesystemBarrier barrier;
        TargetTraits traits;
    };
    std::map<dev_t, Filesystem> filesystems_;
};

// The names at the target that this job has given to a source, placed or found in place, so
// that no later entry of the same job takes one of them: the key of each name and the
// source folder it belongs to. A few dozen bytes an entry.
class ClaimedNames {
public:
    struct Owner {
        std::uint32_t sourceFolder = 0;
        bool placed = false; // written by this job, not found in place
    };

    // The first claim of a name stays; placing it marks it placed.
    void Claim(std::uint64_t key, std::uint32_t sourceFolder) {
        claims_.try_emplace(key, Owner{sourceFolder, false});
    }
    void Placed(std::uint64_t key, std::uint32_t sourceFolder) {
        claims_.insert_or_assign(key, Owner{sourceFolder, true});
    }
    std::optional<Owner> Find(std::uint64_t key) const {
        const auto found = claims_.find(key);
        return found == claims_.end() ? std::nullopt : std::optional(found->second);
    }

private:
    std::unordered_map<std::uint64_t, Owner> claims_;
};

// The source folders walked, each by its parent and its name, so that a source can be named
// again without keeping every path.
class FolderTable {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    std::uint32_t Add(std::uint32_t parent, std::string name) {
        folders_.push_back({parent, std::move(name)});
        return static_cast<std::uint32_t>(folders_.size() - 1);
    }
    std::string PathOf(std::uint32_t index) const {
        std::vector<const std::string*> names;
        for (; index != kNone; index = folders_[index].parent) {
            names.push_back(&folders_[index].name);
        }
        std::string path;
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            path += (path.empty() ? "" : "/") + **it;
        }
        return path;
    }

private:
    struct Folder {
        std::uint32_t parent;
        std::string name;
    };
    std::vector<Folder> folders_;
};

struct Source {
    std::string path;
    std::string name;
    // Another listed folder whose copy is the same folder at the target, if any.
    std::string sharesTargetWith{};
};

// Why a job ends before it has dealt with every file, other than a cancel.
enum class Stop { None, TargetGone, TargetFull };

// One folder of the walk: the source folder being read and its counterpart at the target
// (written into by Copy and Move, compared with by Test).
struct Level {
    explicit Level(SharedFd fd) : source(std::move(fd)) {}

    Directory source;
    struct stat info {};
    std::string name;           // in its parent; for a listed folder, its own path
    SharedFd parentSource;      // where Move removes it from
    std::size_t pathLength = 0; // of the paths before this level was entered
    std::size_t targetPathLength = 0;
    std::uint64_t key = 0;
    std::uint32_t folder = FolderTable::kNone;
    SharedFd target; // empty in Test when the copy has no such folder
    FileId targetId;
    bool created = false;
    const TargetTraits* traits = nullptr;
    // Set where two listed folders are copied into this folder: the other one.
    const std::string* sharesTargetWith = nullptr;
    bool sourceKeepsInodeNumbers = true;
    // Where the target folds letter case: the source names it takes for one, and the names
    // its folder held before this job.
    CaseTwins twins;
    StoredNames stored;

    bool Folds() const { return traits != nullptr && traits->caseInsensitive; }
};

// A source entry whose copy is done, waiting for the flush that lets it be removed. It is
// known again by what survives the kernel letting go of a file: its name, kind, size and
// times, and its inode number only where the filesystem keeps that.
struct PendingRemoval {
    SharedFd sourceFolder;
    std::string name;
    std::string path; // as the report names it
    bool folder = false;
    struct stat source {};
    bool sourceKeepsInodeNumbers = true;
    SharedFd targetFolder{};
    std::string placedName{};
    FileId placed{};
    const TargetTraits* traits = nullptr;
    // The source folder's times before the move, given back after the removal: a move
    // interrupted now leaves the rest of the folder as it was, and a second run copies
    // the folder's time from it again.
    std::optional<std::array<timespec, 2>> folderTimes;
};

std::array<timespec, 2> TimesOf(const struct stat& info) {
    return {info.st_atim, info.st_mtim};
}

class JobRunner {
public:
    JobRunner(const Job& job, Control& control, ProgressBoard& board, Observer& observer,
              const EngineOptions& options)
        : job_(job), control_(control), board_(board), observer_(observer), options_(options),
          copier_(options.chunkBytes), umask_(CurrentUmask()), maxDepth_(MaxDepth()) {}

    Summary Run() {
        std::vector<Source> sources = ReadSources();
        sources_ = &sources;
        if (!sources.empty() && OpenTarget()) {
            Count(sources);
            SetPhase(Phase::Working);
            for (const Source& source : sources) {
                if (!Proceed()) {
                    break;
                }
                listed_ = &source;
                Walk(source);
                if (removeBetweenFolders_) {
                    FlushRemovals();
                }
            }
            // Success is said only once everything written is on the device.
            if (!FlushRemovals() && !Testing()) {
                FlushTarget();
            }
        }
        summary_.cancelled = control_.Cancelled();
        board_.Update([&](Progress& progress) {
            progress.stopped = summary_.cancelled || stop_ != Stop::None;
        });
        SetPhase(Phase::Finished);
        return summary_;
    }

private:
    // Folders held open at once: two for each level of the walk, a batch of Move's
    // removals, and a margin for the files in between.
    static constexpr std::size_t kHeldFolders = 256;
    static constexpr std::size_t kSpareDescriptors = 64;

    static mode_t CurrentUmask() {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }

    // How deep the walk may go before it runs out of descriptors.
    static std::size_t MaxDepth() {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
            return SIZE_MAX;
        }
        const auto available = static_cast<std::size_t>(limit.rlim_cur);
        const std::size_t reserved = kHeldFolders * 2 + kSpareDescriptors;
        return available > reserved + 2 ? (available - reserved) / 2 : 1;
    }

    bool Testing() const { return job_.operation == Operation::Test; }
    bool Moving() const { return job_.operation == Operation::Move; }

    // --- reporting and progress ---

    // A failure may be the first sign that the target is gone: then one message says so in
    // place of this and every failure that would follow.
    void Report(IssueKind kind, const std::string& path, const std::string& reason,
                bool unchanged = false) {
        if (kind == IssueKind::Failed && (stop_ == Stop::TargetGone || TargetLost())) {
            return;
        }
        Record(kind, path, reason, unchanged);
    }

    void Record(IssueKind kind, const std::string& path, const std::string& reason,
                bool unchanged) {
        (kind == IssueKind::Failed ? summary_.failed : summary_.skipped) += 1;
        summary_.unchanged += unchanged ? 1 : 0;
        board_.Update([&](Progress& progress) {
            (kind == IssueKind::Failed ? progress.failed : progress.skipped) += 1;
        });
        observer_.OnIssue({kind, path, reason, unchanged});
    }

    // --- a target that is gone or full ---

    // True, once said, when the target is no longer there.
    bool TargetLost() {
        if (!targetFd_) {
            return false;
        }
        const int why = FilesystemGone(targetFd_.get(), job_.target, targetDevice_);
        if (why != 0) {
            StopJob(Stop::TargetGone,
                    "The target is gone (the drive was unplugged or unmounted): " + Message(why));
        }
        return why != 0;
    }

    // A file that found no room: when not a block more fits, no other file will either.
    void StopWhenFull(int error, int dirFd) {
        if ((error == ENOSPC || error == EDQUOT) && stop_ == Stop::None && !TakesData(dirFd)) {
            StopJob(Stop::TargetFull, "The target is full");
        }
    }

    // Ends the walk where it is, with one message naming the target and how far the job got.
    void StopJob(Stop stop, const std::string& why) {
        stop_ = stop;
        const Progress progress = board_.Snapshot();
        Record(IssueKind::Failed, job_.target,
               why + "; the job stopped after " + FormatCount(progress.filesDone) + " of " +
                   FormatCount(progress.filesTotal) + " files",
               false);
    }

    void SetPhase(Phase phase) {
        board_.Update([&](Progress& progress) {
            progress.phase = phase;
            if (phase == Phase::Finished) {
                progress.currentFile.clear();
            }
        });
    }

    void StartFile(const std::string& path) {
        observer_.OnFileStarted(path);
        board_.Update([&](Progress& progress) { progress.currentFile = path; });
    }

    void AddBytes(std::uint64_t bytes) {
        board_.Update([&](Progress& progress) { progress.bytesDone += bytes; });
    }

    // Counts a file as dealt with; `bytesLeft` is what of its size was not counted yet.
    void FinishFile(std::uint64_t bytesLeft) {
        board_.Update([&](Progress& progress) {
            progress.filesDone += 1;
            progress.bytesDone += bytesLeft;
        });
    }

    void FailFile(const std::string& path, std::uint64_t bytesLeft, const std::string& reason) {
        Report(IssueKind::Failed, path, reason);
        FinishFile(bytesLeft);
    }

    void SkipFile(const std::string& path, std::uint64_t bytesLeft, const std::string& reason,
                  bool unchanged = false) {
        Report(IssueKind::Skipped, path, reason, unchanged);
        FinishFile(bytesLeft);
    }

    void SkipSpecial(const std::string& path) {
        StartFile(path);
        SkipFile(path, 0, "Not a file, folder or link (a device, socket or pipe); skipped");
    }

    bool Proceed() {
        return stop_ == Stop::None && control_.Checkpoint([&](bool paused) {
            board_.Update([&](Progress& progress) { progress.paused = paused; });
        });
    }

    // --- the list and the target ---

    std::vector<Source> ReadSources() {
        std::vector<std::string> lines;
        try {
            lines = ReadListFile(job_.listFile);
        } catch (const ListFileError& error) {
            Report(IssueKind::Failed, job_.listFile, error.what());
            return {};
        }
        if (lines.empty()) {
            Report(IssueKind::Failed, job_.listFile, "The list file names no folder");
        }
        std::set<std::string> seen;
        std::vector<Source> sources;
        for (std::string& line : lines) {
            if (const std::size_t nul = line.find('\0'); nul != std::string::npos) {
                Report(IssueKind::Failed, line.substr(0, nul),
                       "The listed path holds a NUL character");
                continue;
            }
            if (line.front() != '/') {
                Report(IssueKind::Failed, line,
                       "Not a full path: the list names each folder by its full path");
                continue;
            }
            std::string name = FolderName(line);
            if (name.empty()) {
                Report(IssueKind::Failed, line, "The path has no folder name to copy it under");
                continue;
            }
            if (!seen.insert(NormalPath(line)).second) {
                Report(IssueKind::Skipped, line, "Listed more than once; taken once");
                continue;
            }
            sources.push_back({std::move(line), std::move(name)});
        }
        return Moving() ? MovedOnce(std::move(sources)) : sources;
    }

    // Move takes each folder once, however the list leads to it (a link to a listed folder,
    // a folder inside another listed one): its files cannot go twice. A listed folder that
    // holds one listed before it is walked after that one's sources are gone.
    std::vector<Source> MovedOnce(std::vector<Source> sources) {
        std::map<std::string, std::string> taken; // real path, as listed
        std::vector<Source> kept;
        for (Source& source : sources) {
            const std::string real = RealPath(source.path);
            if (real.empty()) {
                kept.push_back(std::move(source));
                continue;
            }
            if (const auto earlier = EnclosingFolder(taken, real)) {
                Report(IssueKind::Skipped, source.path,
                       earlier->first == real
                           ? "It is " + earlier->second + ", listed before; it is moved once"
                           : "It lies in " + earlier->second +
                                 ", listed before, and is moved "
                                 "with it");
                continue;
            }
            const auto after = taken.lower_bound(real + "/");
            removeBetweenFolders_ |= after != taken.end() && after->first.starts_with(real + "/");
            taken.emplace(real, source.path);
            kept.push_back(std::move(source));
        }
        return kept;
    }

    // The folder of `taken` that is `path` or holds it.
    static std::optional<std::pair<std::string, std::string>>
    EnclosingFolder(const std::map<std::string, std::string>& taken, std::string path) {
        for (;;) {
            if (const auto found = taken.find(path); found != taken.end()) {
                return *found;
            }
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos || path == "/") {
                return std::nullopt;
            }
            path.resize(std::max<std::size_t>(slash, 1));
        }
    }

    bool OpenTarget() {
        targetFd_.reset(::open(job_.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        if (!targetFd_ || ::fstat(targetFd_.get(), &info) != 0) {
            const int error = errno;
            targetFd_.reset();
            Report(IssueKind::Failed, job_.target,
                   "Cannot open the target folder: " + Message(error));
            return false;
        }
        targetDevice_ = info.st_dev;
        if (!Testing()) {
            // Another copier writing here now would lose its temporary files to a clean-up.
            cleanStale_ = ::flock(targetFd_.get(), LOCK_EX | LOCK_NB) == 0;
        }
        return true;
    }

    // Listed folders of one name, or of names the target takes for one ("Photos" and "photos"
    // on a FAT stick), are copied into one folder there. Known once the target's filesystem
    // is, with the first listed folder's copy.
    void MarkSharedTargets(bool fold) {
        std::unordered_map<std::uint64_t, Source*> first;
        for (Source& source : *sources_) {
            const auto [found, alone] = first.try_emplace(ChildKey(0, source.name, fold), &source);
            if (!alone) {
                source.sharesTargetWith = found->second->path;
                found->second->sharesTargetWith = source.path;
            }
        }
        sharedTargetsMarked_ = true;
    }

    static UniqueFd OpenListedFolder(const std::string& path) {
        return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    // Notes once that the target keeps no permissions; the copies then have its own.
    void NoteTraits(const TargetTraits& traits) {
        if (!traits.keepsPermissions && !permissionsNoted_) {
            permissionsNoted_ = true;
            observer_.OnNote("The target keeps no Unix permissions (as FAT and exFAT do); the "
                             "copies have the permissions it gives them");
        }
    }

    // --- counting ---

    void Count(const std::vector<Source>& sources) {
        std::vector<Directory> stack;
        for (const Source& source : sources) {
            stack.emplace_back(std::make_shared<const UniqueFd>(OpenListedFolder(source.path)));
            while (!stack.empty() && !control_.Cancelled()) {
                Entry entry;
                Directory& folder = stack.back();
                if (!folder.Next(entry)) {
                    stack.pop_back();
                } else if (entry.type == EntryType::Directory) {
                    if (stack.size() < maxDepth_) {
                        UniqueFd child = Directory::OpenChild(folder.fd(), entry.name);
                        stack.emplace_back(std::make_shared<const UniqueFd>(std::move(child)));
                    }
                } else {
                    CountEntry(folder, entry);
                }
            }
            stack.clear();
        }
        PublishCount();
    }

    void CountEntry(const Directory& folder, const Entry& entry) {
        struct stat info {};
        if (entry.type == EntryType::File &&
            ::fstatat(folder.fd(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            countedBytes_ += static_cast<std::uint64_t>(info.st_size);
        }
        if (++countedFiles_ % kCountsPerUpdate == 0) {
            PublishCount();
        }
    }

    void PublishCount() {
        board_.Update([&](Progress& progress) {
            progress.filesTotal = countedFiles_;
            progress.bytesTotal = countedBytes_;
        });
    }

    // --- walking ---

    // Depth first, with the folders on a stack of their own: a tree thousands of folders
    // deep needs memory for its depth, not stack.
    void Walk(const Source& source) {
        UniqueFd fd = OpenListedFolder(source.path);
        if (!fd) {
            const int error = errno;
            if (MovedBefore(source, error)) {
                Report(IssueKind::Skipped, source.path,
                       "It is no longer in the source; its copy is at the target (an earlier run "
                       "moved it)");
                return;
            }
            Report(IssueKind::Failed, source.path, "Cannot open the folder: " + Message(error));
            return;
        }
        path_ = WithoutTrailingSlashes(source.path);
        targetPath_ = WithoutTrailingSlashes(job_.target);
        Enter(std::move(fd), source.name, true);
        while (!stack_.empty()) {
            Entry entry;
            if (!Proceed() || !stack_.back().source.Next(entry)) {
                Leave();
                continue;
            }
            const std::string path = path_ + "/" + entry.name;
            if (IsCaseTwin(entry, path)) {
                continue;
            }
            switch (entry.type) {
            case EntryType::Directory:
                EnterSubfolder(entry.name, path);
                break;
            case EntryType::File:
                Testing() ? TestFile(entry.name, path) : CopyFile(entry.name, path);
                break;
            case EntryType::Link:
                Testing() ? TestLink(entry.name, path) : CopyLink(entry.name, path);
                break;
            case EntryType::Special:
                SkipSpecial(path);
                break;
            }
        }
    }

    // A Move that ended after a listed folder went wholly to the target leaves the folder's
    // copy and no source.
    bool MovedBefore(const Source& source, int error) const {
        struct stat copy {};
        return Moving() && error == ENOENT &&
               ::fstatat(targetFd_.get(), source.name.c_str(), &copy, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(copy.st_mode);
    }

    // Of names that the target takes for one, all but one fail, on every run alike.
    bool IsCaseTwin(const Entry& entry, const std::string& path) {
        const std::optional<std::string> kept = stack_.back().twins.KeptInsteadOf(entry.name);
        if (!kept) {
            return false;
        }
        const std::string reason = "It would replace " + targetPath_ + "/" + *kept +
                                   ", the copy of " + path_ + "/" + *kept +
                                   ": the target's filesystem takes the two names for one (they "
                                   "differ only in letter case); the source is kept";
        if (entry.type == EntryType::Directory) {
            Report(IssueKind::Failed, path, reason);
        } else {
            StartFile(path);
            FailFile(path, 0, reason);
        }
        return true;
    }

    void EnterSubfolder(const std::string& name, const std::string& path) {
        UniqueFd fd = Directory::OpenChild(stack_.back().source.fd(), name);
        if (!fd) {
            Report(IssueKind::Failed, path, "Cannot open the folder: " + Message(errno));
            return;
        }
        Enter(std::move(fd), name, false);
    }

    // Pushes the folder onto the walk, with its counterpart at the target; reports why not.
    void Enter(UniqueFd fd, const std::string& name, bool listed) {
        const std::size_t pathLength = listed ? 0 : path_.size();
        const std::size_t targetPathLength = listed ? 0 : targetPath_.size();
        if (!listed) {
            path_ += "/" + name;
        }
        targetPath_ += "/" + name;
        Level level(std::make_shared<const UniqueFd>(std::move(fd)));
        level.name = listed ? path_ : name;
        level.pathLength = pathLength;
        level.targetPathLength = targetPathLength;
        if (PrepareLevel(level, name, listed)) {
            stack_.push_back(std::move(level));
            return;
        }
        if (!listed) {
            path_.resize(pathLength);
        }
        targetPath_.resize(targetPathLength);
    }

    bool PrepareLevel(Level& level, const std::string& name, bool listed) {
        if (::fstat(level.source.fd(), &level.info) != 0) {
            Report(IssueKind::Failed, path_, "Cannot read the folder: " + Message(errno));
            return false;
        }
        if (!listed && FileId::Of(level.info) == destinationRoot_) {
            Report(IssueKind::Skipped, path_,
                   "The folder is being copied into this one; it is not copied into itself");
            return false;
        }
        if (stack_.size() >= maxDepth_) {
            Report(IssueKind::Failed, path_,
                   "The folder lies more than " + std::to_string(maxDepth_) +
                       " levels deep, more than the copier can hold open");
            return false;
        }
        const Level* parent = stack_.empty() ? nullptr : &stack_.back();
        level.parentSource = parent != nullptr ? parent->source.shared() : nullptr;
        level.folder =
            folders_.Add(parent != nullptr ? parent->folder : FolderTable::kNone, level.name);
        if (Testing()) {
            OpenComparedFolder(level, parent, name);
            return true;
        }
        const int parentFd = parent != nullptr ? parent->target->get() : targetFd_.get();
        if (!OpenDestinationFolder(parentFd, name, level, parent)) {
            return false;
        }
        if (level.targetId == FileId::Of(level.info)) {
            Report(IssueKind::Failed, path_, "The folder and its copy would be the same folder");
            return false;
        }
        if (listed) {
            destinationRoot_ = level.targetId;
            if (!sharedTargetsMarked_) {
                MarkSharedTargets(level.Folds());
            }
        }
        if (parent != nullptr) {
            level.sharesTargetWith = parent->sharesTargetWith;
        } else if (!listed_->sharesTargetWith.empty()) {
            level.sharesTargetWith = &listed_->sharesTargetWith;
        }
        if (!level.created && cleanStale_) {
            RemoveStaleTemporaries(level.target->get());
        }
        if (Moving()) {
            level.sourceKeepsInodeNumbers = KeepsInodeNumbers(level.source.fd());
        }
        if (level.Folds()) {
            level.twins = CaseTwins::Of(level.source.fd());
            if (!level.created) {
                level.stored = StoredNames::Of(level.target->get());
            }
        }
        return true;
    }

    // Done with the folder on top: its copy gets the folder's mode and times, Move queues it
    // for removal, Test lists what only the copy has.
    void Leave() {
        Level& level = stack_.back();
        if (level.source.error() != 0) {
            Report(IssueKind::Failed, path_,
                   "Cannot read the folder: " + Message(level.source.error()));
        }
        const bool whole =
            !control_.Cancelled() && stop_ == Stop::None && level.source.error() == 0;
        if (Testing()) {
            if (whole && level.target) {
                ReportExtras(level);
            }
        } else {
            if (!FinishedByEarlierMove(level)) {
                KeepFolderMetadata(level);
            }
            if (Moving() && whole) {
                QueueFolderRemoval(level);
            }
        }
        path_.resize(level.pathLength);
        targetPath_.resize(level.targetPathLength);
        stack_.pop_back();
    }

    // --- copy and move ---

    // Creates the folder at the target, or opens the one there, never through a link.
    bool OpenDestinationFolder(int parentFd, const std::string& name, Level& level,
                               const Level* parent) {
        std::string placed = name;
        if (!MakeDestinationFolder(parentFd, name, placed, level.created, parent)) {
            return false;
        }
        UniqueFd fd = Directory::OpenChild(parentFd, placed);
        struct stat info {};
        if (!fd || ::fstat(fd.get(), &info) != 0) {
            Report(IssueKind::Failed, path_,
                   "Cannot open the folder at the target: " + Message(errno));
            return false;
        }
        level.targetId = FileId::Of(info);
        bool isNew = false;
        level.traits = &filesystems_.Track(fd.get(), info.st_dev, isNew);
        if (isNew) {
            NoteTraits(*level.traits);
        }
        level.target = std::make_shared<const UniqueFd>(std::move(fd));
        const bool fold = parent != nullptr ? parent->Folds() : level.Folds();
        level.key = ChildKey(parent != nullptr ? parent->key : 0, placed, fold);
        return true;
    }

    bool MakeDestinationFolder(int parentFd, const std::string& name, std::string& placed,
                               bool& created, const Level* parent) {
        // Owner-only until its contents are in; its own permissions come last.
        created = ::mkdirat(parentFd, name.c_str(), 0700) == 0;
        if (created) {
            return true;
        }
        if (const int error = errno; error != EEXIST) {
            Report(IssueKind::Failed, path_,
                   RefusedName(parentFd, name, error,
                               "Cannot create the folder at the target: " + Message(error)));
            StopWhenFull(error, parentFd);
            return false;
        }
        struct stat existing {};
        if (::fstatat(parentFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(existing.st_mode)) {
            return true;
        }
        if (parent != nullptr) {
            if (const auto earlier = claims_.Find(ChildKey(parent->key, name, parent->Folds()))) {
                Report(IssueKind::Failed, path_, CollisionReason(*parent, name, *earlier));
                return false;
            }
        }
        return MakeFolderBesideEntry(parentFd, name, placed, created);
    }

    // A file or link holds the folder's name at the target.
    bool MakeFolderBesideEntry(int parentFd, const std::string& name, std::string& placed,
                               bool& created) {
        int error = 0;
        switch (job_.existing) {
        case ExistingMode::SkipAll:
            Report(IssueKind::Skipped, path_, "A file of the same name exists at the target");
            return false;
        case ExistingMode::RenameDestination: {
            std::string aside;
            error = MoveAside(parentFd, name, aside);
            created = error == 0 && ::mkdirat(parentFd, name.c_str(), 0700) == 0;
            break;
        }
        case ExistingMode::RenameCopied:
            for (unsigned number = 2; !created && number < 10000; ++number) {
                placed = NumberedName(name, number);
                created = ::mkdirat(parentFd, placed.c_str(), 0700) == 0;
                if (!created && errno != EEXIST) {
                    break;
                }
            }
            break;
        default:
            Report(IssueKind::Failed, path_, "A file of the same name is in the way at the target");
            return false;
        }
        if (!created) {
            Report(IssueKind::Failed, path_,
                   "Cannot create the folder at the target: " + Message(error ? error : errno));
        }
        return created;
    }

    // What an interrupted run left: the hidden files it was writing.
    static void RemoveStaleTemporaries(int dirFd) {
        Directory folder(std::make_shared<const UniqueFd>(
            ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
        Entry entry;
        while (folder.Next(entry)) {
            if (entry.type != EntryType::Directory && IsTemporaryName(entry.name)) {
                ::unlinkat(dirFd, entry.name.c_str(), 0);
            }
        }
    }

    // An interrupted Move may have removed files from the source folder after it gave the
    // copy the folder's mode and time: the source's time is then that of the removals. A
    // copy that has its final mode (not the owner-only mode of a folder being filled) keeps
    // the time it got.
    bool FinishedByEarlierMove(const Level& level) const {
        struct stat copy {};
        return Moving() && !level.created &&
               (level.traits == nullptr || level.traits->keepsPermissions) &&
               ::fstat(level.target->get(), &copy) == 0 &&
               (copy.st_mode & kKeptPermissions) == (level.info.st_mode & kKeptPermissions) &&
               (level.info.st_mode & kKeptPermissions) != 0700 &&
               level.info.st_mtim.tv_sec > copy.st_mtim.tv_sec;
    }

    static void KeepFolderMetadata(const Level& level) {
        // Best effort: FAT and some network filesystems keep no permissions.
        const int fd = level.target->get();
        if (level.traits == nullptr || level.traits->keepsPermissions) {
            ::fchmod(fd, level.info.st_mode & kKeptPermissions);
        }
        const timespec times[2] = {level.info.st_atim, level.info.st_mtim};
        ::futimens(fd, times);
    }

    // "It would replace <copy>, copied from <source> by this job": names the source that
    // the name belongs to. Where the target ignores case, the source's name may differ in
    // case.
    std::string CollisionReason(const Level& level, const std::string& name,
                                const ClaimedNames::Owner& earlier) const {
        const std::string folder = folders_.PathOf(earlier.sourceFolder);
        std::string earlierName = name;
        if (level.Folds()) {
            const std::uint64_t key = FoldedKey(name);
            Directory listing(std::make_shared<const UniqueFd>(OpenListedFolder(folder)));
            Entry entry;
            while (listing.Next(entry)) {
                if (FoldedKey(entry.name) == key) {
                    earlierName = entry.name;
                    break;
                }
            }
        }
        const std::string source = folder + "/" + earlierName;
        return "It would replace " + targetPath_ + "/" + name +
               (earlier.placed ? ", copied from " + source + " by this job"
                               : ", the copy of " + source) +
               "; the source is kept";
    }

    // Refuses a name this job already gave another source in this run, unless the copy takes
    // a free name; otherwise the name is this entry's from now on.
    bool CollidesWithClaim(const Level& level, const std::string& name, const std::string& path,
                           std::uint64_t size, Decision& decision) {
        const std::uint64_t key = ChildKey(level.key, name, level.Folds());
        const auto earlier = claims_.Find(key);
        if (!earlier) {
            claims_.Claim(key, level.folder);
            return false;
        }
        if (job_.existing == ExistingMode::RenameCopied) {
            decision = Write(Placement::FreeName);
            return false;
        }
        FailFile(path, size, CollisionReason(level, name, *earlier));
        return true;
    }

    // Said plainly when what the target refused is the name: it holds no entry of that name
    // and takes other new files.
    std::string RefusedName(int dirFd, const std::string& name, int error,
                            const std::string& otherwise) const {
        struct stat existing {};
        if (!IsNameError(error) ||
            ::fstatat(dirFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 ||
            !TakesNewFiles(dirFd)) {
            return otherwise;
        }
        if (error == ENAMETOOLONG) {
            return "The name is too long for the target's filesystem";
        }
        return "The target's filesystem does not allow this name" +
               (error == EILSEQ ? std::string(" (it is not valid UTF-8)") : WhatTheNameHolds(name));
    }

    Decision Decide(const Level& level, const std::string& name, const struct stat& source) const {
        // A folder made by this job holds only what the job put there.
        if (level.created) {
            return Write(Placement::NoReplace);
        }
        struct stat existing {};
        const int dirFd = level.target->get();
        if (::fstatat(dirFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            const bool same = StoredAs(existing, source, *level.traits);
            // Under another letter case it is another file's copy, unless it is like this one.
            if (level.Folds() && !S_ISDIR(existing.st_mode) && !same &&
                level.stored.HoldsInOtherCase(name)) {
                return Fail("The target holds " + targetPath_ + "/" +
                            StoredNames::StoredNameOf(dirFd, name) +
                            ", which its filesystem takes for this name (they differ only in "
                            "letter case) but which is not this file's copy; it is not replaced");
            }
            // In a folder two listed folders are copied into, it may be the other one's copy,
            // its only one once moved: which source it came from is not written anywhere.
            if (level.sharesTargetWith != nullptr && !S_ISDIR(existing.st_mode) && !same) {
                return Fail("The target holds " + targetPath_ + "/" + name +
                            ", which may be the copy of a file of " + *level.sharesTargetWith +
                            " (copied into the same folder at the target); it is not replaced");
            }
            // An interrupted Move left this copy in place: its source can go now.
            if (Moving() && same) {
                Decision complete = Skip({});
                complete.completesMove = true;
                complete.existing = FileId::Of(existing);
                return complete;
            }
            return DecideForExisting(job_.existing, existing, source, *level.traits);
        }
        if (errno == ENOENT) {
            return Write(Placement::NoReplace);
        }
        return Fail("Cannot look at the target: " + Message(errno));
    }

    // Carries out a decision not to write; false when the file is to be written.
    bool SettledWithoutWriting(const Decision& decision, const Level& level,
                               const std::string& name, const std::string& path,
                               const struct stat& source) {
        const auto size = S_ISREG(source.st_mode) ? static_cast<std::uint64_t>(source.st_size) : 0;
        if (decision.completesMove) {
            FinishFile(size);
            QueueFileRemoval(level, name, path, source, name, decision.existing);
        } else if (decision.action == Decision::Action::Skip) {
            SkipFile(path, size, decision.reason, decision.unchanged);
        } else if (decision.action == Decision::Action::Fail) {
            FailFile(path, size, decision.reason);
        }
        return decision.completesMove || decision.action != Decision::Action::Write;
    }

    // Starts on a file: opens it and reads its details, or reports why it cannot be read
    // and gives an empty descriptor.
    UniqueFd OpenSourceFile(const std::string& name, const std::string& path, struct stat& source) {
        StartFile(path);
        UniqueFd in = OpenForReading(stack_.back().source.fd(), name, noAtime_);
        if (!in || ::fstat(in.get(), &source) != 0) {
            FailFile(path, 0, "Cannot open the file: " + Message(errno));
            return {};
        }
        if (!S_ISREG(source.st_mode)) {
            SkipFile(path, 0, "Not a file, folder or link (a device, socket or pipe); skipped");
            return {};
        }
        return in;
    }

    void CopyFile(const std::string& name, const std::string& path) {
        const Level& level = stack_.back();
        struct stat source {};
        const UniqueFd in = OpenSourceFile(name, path, source);
        if (!in) {
            return;
        }
        const auto size = static_cast<std::uint64_t>(source.st_size);
        Decision decision;
        if (CollidesWithClaim(level, name, path, size, decision)) {
            return;
        }
        if (size > level.traits->maxFileSize) {
            FailFile(path, size,
                     "Too large for the target: its FAT32 filesystem holds files of up to "
                     "4 GiB less one byte");
            return;
        }
        if (decision.placement != Placement::FreeName) {
            decision = Decide(level, name, source);
        }
        if (SettledWithoutWriting(decision, level, name, path, source)) {
            return;
        }
        TempFile temp;
        const mode_t mode = (source.st_mode & kKeptPermissions) | S_IRUSR | S_IWUSR;
        if (const int error = CreateTempFile(level.target->get(), temp, mode); error != 0) {
            FailFile(path, size, "Cannot write at the target: " + Message(error));
            StopWhenFull(error, level.target->get());
            return;
        }
        std::uint64_t counted = 0;
        const CopyOutcome outcome =
            copier_.Copy(in.get(), temp.fd.get(), source, {source.st_dev, level.targetId.device},
                         [&](std::uint64_t bytes) {
                             counted += bytes;
                             AddBytes(bytes);
                             return Proceed();
                         });
        std::string problem;
        FileId placed;
        if (outcome.error != 0) {
            problem = CopyProblem(outcome.error);
        } else if (!outcome.cancelled) {
            problem = CompleteTempFile(in.get(), temp.fd, source, outcome, *level.traits, placed);
        }
        const std::uint64_t left = size - std::min(size, counted);
        if (outcome.cancelled || !problem.empty()) {
            temp.fd.reset();
            ::unlinkat(level.target->get(), temp.name.c_str(), 0);
            if (!problem.empty()) {
                FailFile(path, left, problem);
                StopWhenFull(outcome.error, level.target->get());
            }
            return;
        }
        PlaceCopy(temp.name, name, decision.placement, path, source, left, placed);
    }

    static std::string CopyProblem(int error) {
        if (error == EFBIG) {
            return "Too large for the target's filesystem: " + Message(error);
        }
        return "Cannot copy the data: " + Message(error);
    }

    // Checks the copy, gives it the source's permissions and times and closes it. Returns
    // what went wrong, or nothing; `placed` gets the copy's identity for Move.
    std::string CompleteTempFile(int in, UniqueFd& temp, const struct stat& source,
                                 const CopyOutcome& outcome, const TargetTraits& traits,
                                 FileId& placed) const {
        struct stat after {};
        if (!outcome.complete || ::fstat(in, &after) != 0 || !SameStatus(after, source)) {
            return "The file changed while it was being copied; it is not copied";
        }
        // Created with these permissions, unless the umask took some away.
        const mode_t wanted = source.st_mode & kKeptPermissions;
        if (traits.keepsPermissions && ((wanted | S_IRUSR | S_IWUSR) & ~umask_) != wanted &&
            ::fchmod(temp.get(), wanted) != 0 && errno != EPERM && errno != EOPNOTSUPP &&
            errno != ENOSYS) {
            return "Cannot set the copy's permissions: " + Message(errno);
        }
        const timespec times[2] = {source.st_atim, source.st_mtim};
        if (::futimens(temp.get(), times) != 0) {
            return "Cannot set the copy's modification time: " + Message(errno);
        }
        if (Moving()) {
            struct stat written {};
            if (::fstat(temp.get(), &written) != 0 || !StoredAs(written, source, traits)) {
                return "The copy does not match the source in size and modification time";
            }
            placed = FileId::Of(written);
        }
        // Network filesystems report write errors as late as the close.
        if (::close(temp.release()) != 0) {
            return "Cannot write at the target: " + Message(errno);
        }
        return {};
    }

    void CopyLink(const std::string& name, const std::string& path) {
        const Level& level = stack_.back();
        StartFile(path);
        struct stat source {};
        std::string text;
        if (::fstatat(level.source.fd(), name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(source.st_mode) ||
            !ReadLinkText(level.source.fd(), name, static_cast<std::size_t>(source.st_size),
                          text)) {
            FailFile(path, 0, "Cannot read the link: " + Message(errno ? errno : EINVAL));
            return;
        }
        Decision decision;
        if (CollidesWithClaim(level, name, path, 0, decision)) {
            return;
        }
        if (decision.placement != Placement::FreeName) {
            decision = Decide(level, name, source);
        }
        if (SettledWithoutWriting(decision, level, name, path, source)) {
            return;
        }
        const int dirFd = level.target->get();
        std::string tempName;
        if (const int error = CreateTempSymlink(dirFd, text, tempName); error != 0) {
            FailFile(path, 0, "Cannot create the link at the target: " + Message(error));
            StopWhenFull(error, dirFd);
            return;
        }
        const timespec times[2] = {source.st_atim, source.st_mtim};
        struct stat made {};
        if (::utimensat(dirFd, tempName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::fstatat(dirFd, tempName.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            ::unlinkat(dirFd, tempName.c_str(), 0);
            FailFile(path, 0, "Cannot set the link's modification time: " + Message(error));
            return;
        }
        PlaceCopy(tempName, name, decision.placement, path, source, 0, FileId::Of(made));
    }

    void PlaceCopy(const std::string& tempName, const std::string& name, Placement placement,
                   const std::string& path, const struct stat& source, std::uint64_t bytesLeft,
                   FileId placedId) {
        const Level& level = stack_.back();
        std::string placed;
        const int dirFd = level.target->get();
        if (const int error = PlaceEntry(dirFd, tempName, name, placement, placed); error != 0) {
            ::unlinkat(dirFd, tempName.c_str(), 0);
            FailFile(path, bytesLeft, RefusedName(dirFd, name, error, PlacementProblem(error)));
            StopWhenFull(error, dirFd);
            return;
        }
        if (!level.traits->renameKeepsTimes) {
            const timespec times[2] = {source.st_atim, source.st_mtim};
            ::utimensat(dirFd, placed.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        claims_.Placed(ChildKey(level.key, placed, level.Folds()), level.folder);
        FinishFile(bytesLeft);
        if (Moving()) {
            QueueFileRemoval(level, name, path, source, placed, placedId);
        } else {
            ++summary_.done;
        }
    }

    // --- removing moved sources ---

    void QueueFileRemoval(const Level& level, const std::string& name, const std::string& path,
                          const struct stat& source, const std::string& placedName, FileId placed) {
        Queue({.sourceFolder = level.source.shared(),
               .name = name,
               .path = path,
               .source = source,
               .sourceKeepsInodeNumbers = level.sourceKeepsInodeNumbers,
               .targetFolder = level.target,
               .placedName = placedName,
               .placed = placed,
               .traits = level.traits,
               .folderTimes = TimesOf(level.info)});
    }

    void QueueFolderRemoval(Level& level) {
        std::optional<std::array<timespec, 2>> parentTimes;
        if (stack_.size() > 1) {
            parentTimes = TimesOf(stack_[stack_.size() - 2].info);
        }
        if (!level.parentSource) {
            // A listed link to a folder stays, and so does the folder it leads to: only their
            // content was listed.
            if (IsLink(path_)) {
                return;
            }
            // A listed folder goes from the folder above it.
            const std::filesystem::path path(level.name);
            level.parentSource =
                std::make_shared<const UniqueFd>(OpenListedFolder(path.parent_path().string()));
            level.name = path.filename().string();
        }
        Queue({.sourceFolder = level.parentSource,
               .name = level.name,
               .path = path_,
               .folder = true,
               .source = level.info,
               .folderTimes = parentTimes});
    }

    void Queue(PendingRemoval removal) {
        if (pending_.empty() || pending_.back().sourceFolder != removal.sourceFolder) {
            ++heldFolders_;
        }
        pendingBytes_ += removal.folder ? 0 : static_cast<std::uint64_t>(removal.source.st_size);
        pending_.push_back(std::move(removal));
        if (pending_.size() >= options_.moveBatchEntries ||
            pendingBytes_ >= options_.moveBatchBytes || heldFolders_ >= kHeldFolders) {
            FlushRemovals();
        }
    }

    // Puts the target on its device, then removes the sources whose copies are now there.
    // Returns whether there was anything to remove.
    bool FlushRemovals() {
        if (pending_.empty()) {
            return false;
        }
        // A target that is gone took the copies with it: their sources stay.
        const int error = stop_ == Stop::TargetGone ? 0 : filesystems_.FlushAll();
        for (const PendingRemoval& removal : pending_) {
            if (stop_ == Stop::TargetGone) {
                break;
            }
            if (error == 0) {
                RemoveSource(removal);
                // At once, so that a kill between the two is as unlikely as can be.
                if (removal.folderTimes) {
                    ::futimens(removal.sourceFolder->get(), removal.folderTimes->data());
                }
            } else if (!removal.folder) {
                Report(IssueKind::Failed, removal.path,
                       "Not removed from the source: writing the copy out to the target "
                       "failed: " +
                           Message(error));
            }
        }
        pending_.clear();
        pendingBytes_ = 0;
        heldFolders_ = 0;
        return true;
    }

    void RemoveSource(const PendingRemoval& removal) {
        const int folderFd = removal.sourceFolder->get();
        const char* name = removal.name.c_str();
        if (removal.folder) {
            // Only a folder emptied by the move goes; one that kept anything stays quietly.
            if (::unlinkat(folderFd, name, AT_REMOVEDIR) != 0 && errno != ENOTEMPTY &&
                errno != EEXIST && errno != ENOENT) {
                Report(IssueKind::Failed, removal.path,
                       "Cannot remove the emptied source folder: " + Message(errno));
            }
            return;
        }
        struct stat now {};
        if (::fstatat(folderFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            !SameFile(now, removal.source, removal.sourceKeepsInodeNumbers) ||
            !SameStatus(now, removal.source)) {
            Report(IssueKind::Failed, removal.path,
                   "The source changed after it was copied; it was not removed");
            return;
        }
        struct stat copy {};
        if (::fstatat(removal.targetFolder->get(), removal.placedName.c_str(), &copy,
                      AT_SYMLINK_NOFOLLOW) != 0 ||
            !SameFile(copy, removal.placed, removal.traits->keepsInodeNumbers) ||
            !StoredAs(copy, removal.source, *removal.traits)) {
            Report(IssueKind::Failed, removal.path,
                   "The copy at the target is no longer the one made from it; the source was "
                   "not removed");
            return;
        }
        if (::unlinkat(folderFd, name, 0) != 0) {
            Report(IssueKind::Failed, removal.path,
                   "Cannot remove the source file: " + Message(errno));
            return;
        }
        ++summary_.done;
    }

    // The same file as far as its filesystem can tell: by inode where it keeps them.
    static bool SameFile(const struct stat& now, FileId then, bool keepsInodeNumbers) {
        return now.st_dev == then.device && (!keepsInodeNumbers || now.st_ino == then.inode);
    }
    static bool SameFile(const struct stat& now, const struct stat& then, bool keepsInodeNumbers) {
        return SameFile(now, FileId::Of(then), keepsInodeNumbers);
    }

    void FlushTarget() {
        if (stop_ == Stop::TargetGone) {
            return;
        }
        SetPhase(Phase::Flushing);
        if (const int error = filesystems_.FlushAll(); error != 0) {
            Report(IssueKind::Failed, job_.target,
                   "Writing the copies out to the target failed: " + Message(error));
        }
    }

    // --- test ---

    // Opens the copy of the folder at the target; a folder without one is reported once,
    // and its files are still read.
    void OpenComparedFolder(Level& level, const Level* parent, const std::string& name) {
        const int parentFd =
            parent != nullptr ? (parent->target ? parent->target->get() : -1) : targetFd_.get();
        if (parentFd < 0) {
            return;
        }
        UniqueFd fd = Directory::OpenChild(parentFd, name);
        if (!fd) {
            Report(IssueKind::Failed, path_,
                   errno == ENOENT ? std::string("Missing at the target")
                                   : "Cannot open its copy at the target: " + Message(errno));
            return;
        }
        level.target = std::make_shared<const UniqueFd>(std::move(fd));
    }

    // A file's copy at the target, as far as it could be looked at before reading it.
    struct CopyToCompare {
        bool expected = false;  // the folder has a copy, so the file should have one too
        std::string difference; // why it differs without reading it
        UniqueFd fd;            // open when its content is to be compared
    };

    CopyToCompare OpenCopy(const std::string& name, std::uint64_t size) {
        CopyToCompare copy;
        const Level& level = stack_.back();
        if (!level.target) {
            return copy;
        }
        copy.expected = true;
        UniqueFd fd = OpenForReading(level.target->get(), name, noAtime_);
        struct stat info {};
        if (!fd) {
            copy.difference = errno == ENOENT ? "Missing at the target"
                              : errno == ELOOP
                                  ? "At the target it is a link, not a file"
                                  : "Cannot open its copy at the target: " + Message(errno);
        } else if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            copy.difference = "At the target it is not a file";
        } else if (static_cast<std::uint64_t>(info.st_size) != size) {
            copy.difference = "The copy differs from the source";
        } else {
            copy.fd = std::move(fd);
        }
        return copy;
    }

    void TestFile(const std::string& name, const std::string& path) {
        struct stat source {};
        const UniqueFd in = OpenSourceFile(name, path, source);
        if (!in) {
            return;
        }
        const auto size = static_cast<std::uint64_t>(source.st_size);
        CopyToCompare copy = OpenCopy(name, size);
        const bool aside = copy.fd && size >= kHashAsideFrom;
        if (aside) {
            hashAside_.Start(std::move(copy.fd), size);
        }
        std::uint64_t counted = 0;
        XXH128_hash_t original{};
        std::string problem;
        const HashEnd end = hasher_.Hash(
            in.get(), size, [this] { return Proceed(); },
            [&](std::uint64_t bytes) {
                counted += bytes;
                AddBytes(bytes);
            },
            original, problem);
        if (end != HashEnd::Done) {
            if (aside) {
                hashAside_.Abandon();
            }
            if (end == HashEnd::Failed) {
                FailFile(path, size - std::min(size, counted), "Cannot read the file: " + problem);
            }
            return;
        }
        observer_.OnChecksum(path, HexDigest(original));
        FinishFile(size - std::min(size, counted));
        if (!copy.expected) {
            return; // the folder's missing copy is reported once, for the folder
        }
        const std::optional<std::string> difference = CompareCopy(copy, size, original, aside);
        if (difference && !difference->empty()) {
            Report(IssueKind::Failed, path, *difference);
        } else if (difference) {
            ++summary_.done;
        }
    }

    // Why the copy differs from a source of that hash; empty when it does not; nothing when
    // the job was cancelled before the copy was read to its end.
    std::optional<std::string> CompareCopy(const CopyToCompare& copy, std::uint64_t size,
                                           const XXH128_hash_t& original, bool aside) {
        if (!copy.difference.empty()) {
            return copy.difference;
        }
        XXH128_hash_t copied{};
        std::string problem;
        const HashEnd end =
            aside ? hashAside_.Finish(copied, problem)
                  : hasher_.Hash(
                        copy.fd.get(), size, [this] { return Proceed(); }, {}, copied, problem);
        if (end == HashEnd::Stopped) {
            return std::nullopt;
        }
        if (end == HashEnd::Failed) {
            return "Cannot read its copy: " + problem;
        }
        return XXH128_isEqual(original, copied) ? std::string()
                                                : "The copy differs from the source";
    }

    void TestLink(const std::string& name, const std::string& path) {
        // A link has nothing of its own to read, and is not followed; its text is compared.
        const Level& level = stack_.back();
        StartFile(path);
        FinishFile(0);
        std::string text;
        if (!ReadLinkText(level.source.fd(), name, 256, text)) {
            Report(IssueKind::Failed, path, "Cannot read the link: " + Message(errno));
            return;
        }
        if (!level.target) {
            return;
        }
        std::string copied;
        if (!ReadLinkText(level.target->get(), name, text.size(), copied)) {
            Report(IssueKind::Failed, path,
                   errno == ENOENT   ? std::string("Missing at the target")
                   : errno == EINVAL ? std::string("At the target it is not a link")
                                     : "Cannot read its copy at the target: " + Message(errno));
        } else if (copied != text) {
            Report(IssueKind::Failed, path, "The copy differs from the source");
        } else {
            ++summary_.done;
        }
    }

    // Lists each entry of the copy that the source folder does not have.
    void ReportExtras(const Level& level) {
        Directory copy(std::make_shared<const UniqueFd>(
            ::openat(level.target->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
        Entry entry;
        struct stat info {};
        while (copy.Next(entry)) {
            if (::fstatat(level.source.fd(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
                errno == ENOENT) {
                Report(IssueKind::Failed, targetPath_ + "/" + entry.name,
                       "Only at the target, not in the source");
            }
        }
    }

    const Job& job_;
    Control& control_;
    ProgressBoard& board_;
    Observer& observer_;
    const EngineOptions& options_;
    DataCopier copier_;
    Summary summary_;

    UniqueFd targetFd_;
    dev_t targetDevice_ = 0;
    TargetFilesystems filesystems_;
    Stop stop_ = Stop::None;
    bool removeBetweenFolders_ = false;
    std::vector<Source>* sources_ = nullptr;
    const Source* listed_ = nullptr;
    bool sharedTargetsMarked_ = false;
    FileId destinationRoot_;
    const mode_t umask_;
    const std::size_t maxDepth_;
    bool noAtime_ = true;
    bool cleanStale_ = false;
    bool permissionsNoted_ = false;

    std::vector<Level> stack_;
    std::string path_;
    std::string targetPath_;
    FolderTable folders_;
    ClaimedNames claims_;

    std::uint64_t countedFiles_ = 0;
    std::uint64_t countedBytes_ = 0;

    std::vector<PendingRemoval> pending_;
    std::uint64_t pendingBytes_ = 0;
    std::size_t heldFolders_ = 0;

    FileHasher hasher_;
    HashAside hashAside_{control_};
};

} // namespace

Summary RunJob(const Job& job, Control& control, ProgressBoard& board, Observer& observer,
               const EngineOptions& options) {
    return JobRunner(job, control, board, observer, options).Run();
}

} // namespace velcrest::copier
