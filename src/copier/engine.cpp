#include "copier/engine.h"

#include "copier/casefold.h"
#include "copier/decide.h"
#include "copier/fileops.h"
#include "copier/hashing.h"
#include "copier/listfile.h"
#include "copier/paths.h"
#include "copier/versionkeeper.h"
#include "copier/workerpool.h"
#include "job/exclusions.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <variant>
#include <vector>

namespace velcrest::copier {

namespace {

// Test reads a file's copy beside the file from this size on; below it, the hand-over would
// cost more than it saves.
constexpr std::uint64_t kHashAsideFrom = 512 * 1024;
constexpr std::uint64_t kCountsPerUpdate = 1024;

using SharedFolder = std::shared_ptr<const Folder>;

SharedFolder Shared(Folder folder) {
    return std::make_shared<const Folder>(std::move(folder));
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

std::string PlacementProblem(const SystemError& error) {
    switch (error.failure()) {
    case Failure::Exists:
        return "Another entry of that name appeared at the target during the copy";
    case Failure::IsFolder:
    case Failure::NotEmpty:
        return "A folder of the same name is in the way at the target";
    default:
        return "Cannot put the copy in place: " + error.Message();
    }
}

// A name at the target as one key: its folder's key and the name, folded where the target
// ignores letter case. Two names that the target takes for one get the same key.
std::uint64_t ChildKey(std::uint64_t folder, const std::string& name, bool fold) {
    return fold ? FoldedKey(name, folder) : XXH3_64bits_withSeed(name.data(), name.size(), folder);
}

// The system's refusals that may mean a name, not the folder it goes into.
bool IsNameError(const SystemError& error) {
    switch (error.failure()) {
    case Failure::NotFound:
    case Failure::NotPermitted:
    case Failure::NameNotAllowed:
    case Failure::NameNotEncodable:
    case Failure::NameTooLong:
        return true;
    default:
        return false;
    }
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

// The filesystems written to, each with what it keeps of a copy and the barrier that puts
// everything written to it on its device. The traits stay where they are for the whole job.
class TargetFilesystems {
public:
    // `readOnly` for a job that writes nothing: the traits are learnt without a probe, and
    // no barrier is needed.
    explicit TargetFilesystems(bool readOnly) : readOnly_(readOnly) {}

    // The traits of the folder's filesystem, probed on its first folder; `isNew` tells that.
    const TargetTraits& Track(const Folder& folder, std::uint64_t volume, bool& isNew) {
        auto found = filesystems_.find(volume);
        isNew = found == filesystems_.end();
        if (isNew && readOnly_) {
            found = filesystems_.emplace(volume, Filesystem{{}, LearnTarget(folder)}).first;
        } else if (isNew) {
            Filesystem filesystem{FilesystemBarrier(folder), ProbeTarget(folder)};
            filesystem.traits.flushEachFile = !filesystem.barrier->ReachesFiles();
            found = filesystems_.emplace(volume, std::move(filesystem)).first;
        }
        return found->second.traits;
    }
    // Returns nothing or the first error.
    SystemError FlushAll() const {
        SystemError first;
        for (const auto& [volume, filesystem] : filesystems_) {
            if (!filesystem.barrier) {
                continue;
            }
            if (const SystemError error = filesystem.barrier->Pass(); error && !first) {
                first = error;
            }
        }
        return first;
    }

private:
    struct Filesystem {
        std::optional<FilesystemBarrier> barrier;
        TargetTraits traits;
    };
    bool readOnly_;
    std::map<std::uint64_t, Filesystem> filesystems_;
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
            if (path.empty()) {
                path = **it;
            } else {
                AppendComponent(path, **it);
            }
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

// A listed folder of the versions folder's name would be copied into it, or over it.
bool IsVersionsFolderName(const std::string& name) {
    return name.size() == kVersionsFolder.size() &&
           std::equal(name.begin(), name.end(), kVersionsFolder.begin(), [](char a, char b) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
               return lower(a) == lower(b);
           });
}

// Why a job ends before it has dealt with every file, other than a cancel.
enum class Stop { None, TargetGone, TargetFull };

// One folder of the walk: the source folder being read and its counterpart at the target
// (written into by Copy and Move, compared with by Test).
struct Level {
    explicit Level(SharedFolder folder) : source(std::move(folder)) {}

    SharedFolder source;
    Status info;
    std::string name;           // in its parent; for a listed folder, its own path
    SharedFolder parentSource;  // where Move removes it from
    std::size_t pathLength = 0; // of the paths before this level was entered
    std::size_t targetPathLength = 0;
    std::uint64_t key = 0;
    std::uint32_t folder = FolderTable::kNone;
    SharedFolder target; // empty in Test when the copy has no such folder
    FileId targetId;
    bool created = false;
    const TargetTraits* traits = nullptr;
    // Set where two listed folders are copied into this folder: the other one.
    const std::string* sharesTargetWith = nullptr;
    bool sourceKeepsFileNumbers = true;
    // Where the target folds letter case: the source names it takes for one, and the names
    // its folder held before this job.
    CaseTwins twins;
    StoredNames stored;

    bool Folds() const { return traits != nullptr && traits->caseInsensitive; }
};

// A source entry whose copy is done, waiting for the flush that lets it be removed. It is
// known again by what survives the system letting go of a file: its name, kind, size and
// times, and its number only where the filesystem keeps that.
struct PendingRemoval {
    SharedFolder sourceFolder;
    std::string name;
    std::string path; // as the report names it
    bool folder = false;
    Status source;
    bool sourceKeepsFileNumbers = true;
    SharedFolder targetFolder{};
    std::string placedName{};
    FileId placed{};
    const TargetTraits* traits = nullptr;
    // The source folder's times before the move, given back after the removal: a move
    // interrupted now leaves the rest of the folder as it was, and a second run copies
    // the folder's time from it again.
    std::optional<std::array<FileTime, 2>> folderTimes;
};

std::array<FileTime, 2> TimesOf(const Status& status) {
    return {status.accessed, status.modified};
}

// The same file as far as its filesystem can tell: by its number where it keeps them.
bool SameFile(const Status& now, FileId then, bool keepsFileNumbers) {
    return now.id.volume == then.volume && (!keepsFileNumbers || now.id.index == then.index);
}

// What a file's copy, and Move's removal of its source, need of the folder it is in: kept
// apart from the walk, which goes on while the file is being copied.
struct FileHome {
    SharedFolder source;
    SharedFolder target;
    FileId targetId;
    const TargetTraits* traits = nullptr;
    std::uint64_t key = 0;
    std::uint32_t folder = FolderTable::kNone;
    bool folds = false;
    bool sourceKeepsFileNumbers = true;
    std::array<FileTime, 2> folderTimes{};
};

FileHome HomeOf(const Level& level) {
    return {level.source,       level.target, level.targetId, level.traits,
            level.key,          level.folder, level.Folds(),  level.sourceKeepsFileNumbers,
            TimesOf(level.info)};
}

// A file or link to copy as the walk decided, and what became of it.
struct EntryCopy {
    FileHome home;
    std::string name;
    std::string path;
    Status source{};
    File in{};
    Placement placement = Placement::NoReplace;
    // The permissions it is written with.
    std::uint32_t permissions = 0;
    std::string tempName{};
    // What became of it: cancelled, failed (`problem`, with the system's `error` where there
    // is one), or placed under `placed`.
    std::uint64_t counted = 0;
    bool cancelled = false;
    std::string problem{};
    SystemError error{};
    std::string placed{};
    FileId placedId{};

    std::uint64_t BytesLeft() const {
        const std::uint64_t size = source.type == EntryType::File ? source.size : 0;
        return size - std::min(size, counted);
    }
};

// A folder the walk has left: finished (its times and mode set, Move's removal queued) once
// every file handed to the workers before it is settled, its own among them.
struct FolderEnd {
    Level level;
    std::string path;
    std::optional<std::array<FileTime, 2>> parentTimes;
    bool remove = false; // Move takes the emptied folder away
};

// A file of a Test: its copy is opened and both are read by a worker.
struct EntryTest {
    SharedFolder target; // the copy's folder; none when the folder has no copy
    std::string name;
    std::string path;
    File in{};
    std::uint64_t size = 0;
    // What reading them found: how reading the source ended (with the system's `problem`),
    // its hash, and why the copy differs (empty when it does not; nothing when it was not
    // read to its end).
    std::uint64_t counted = 0;
    HashEnd end = HashEnd::Stopped;
    std::string problem{};
    XXH128_hash_t original{};
    std::optional<std::string> difference{};
};

// What the walk hands over to the workers, in its order.
using Handed = std::variant<EntryCopy, EntryTest, FolderEnd>;

// Files copied at once onto a share unless the job says: there each file waits for the
// server several times, and eight measured twice as fast as one.
constexpr unsigned kShareWorkers = 8;

class JobRunner {
public:
    JobRunner(const Job& job, Control& control, ProgressBoard& board, Observer& observer,
              const EngineOptions& options)
        : job_(job), control_(control), board_(board), observer_(observer), options_(options),
          copier_(options.chunkBytes), destination_(job.target), filesystems_(job.preview),
          maxDepth_(MaxDepth()), started_(LocalTimeNow()) {}

    Summary Run() {
        std::vector<Source> sources = ReadSources();
        sources_ = &sources;
        if (!sources.empty() && ReadExclusions() && OpenTarget()) {
            StartWorkers();
            // A preview goes through each tree once: it has nothing to show progress of.
            if (!Previewing()) {
                Count(sources);
            }
            SetPhase(Phase::Working);
            for (const Source& source : sources) {
                if (!Proceed()) {
                    break;
                }
                listed_ = &source;
                Walk(source);
                SettleAll();
                if (removeBetweenFolders_) {
                    FlushRemovals();
                }
            }
            // Success is said only once everything written is on the device.
            if (!FlushRemovals() && !Testing() && !Previewing()) {
                FlushTarget();
            }
            RemoveOldVersions();
        }
        summary_.kept = keeper_ ? keeper_->kept() : 0;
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
    // The files being read and written, and the folders whose end waits for their files,
    // each of them held open by the workers' queue.
    static constexpr std::size_t kSpareHandles = 64 + 4 * std::size_t{kMaxWorkers};

    // How deep the walk may go before it runs out of handles.
    static std::size_t MaxDepth() {
        const std::size_t available = OpenFilesAtMost();
        if (available == SIZE_MAX) {
            return SIZE_MAX;
        }
        const std::size_t reserved = kHeldFolders * 2 + kSpareHandles;
        return available > reserved + 2 ? (available - reserved) / 2 : 1;
    }

    bool Testing() const { return job_.operation == Operation::Test; }
    bool Moving() const { return job_.operation == Operation::Move; }
    bool Restoring() const { return job_.operation == Operation::Restore; }
    bool Previewing() const { return job_.preview; }

    // --- reporting and progress ---

    // A failure may be the first sign that the target is gone: then one message says so in
    // place of this and every failure that would follow.
    // Every file before this one is settled first, so that failures come in the walk's
    // order whatever order the workers finish in.
    void Report(IssueKind kind, const std::string& path, const std::string& reason,
                bool unchanged = false) {
        SettleAll();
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
        if (!target_) {
            return false;
        }
        const SystemError why = FilesystemGone(target_, destination_, targetVolume_);
        if (why) {
            StopJob(Stop::TargetGone,
                    "The target is gone (the drive was unplugged or unmounted): " + why.Message());
        }
        return static_cast<bool>(why);
    }

    // A file that found no room: when not a block more fits, no other file will either.
    void StopWhenFull(const SystemError& error, const Folder& folder) {
        if (error.Is(Failure::NoSpace) && stop_ == Stop::None && !TakesData(folder)) {
            StopJob(Stop::TargetFull, "The target is full");
        }
    }

    // Ends the walk where it is, with one message naming the target and how far the job got.
    void StopJob(Stop stop, const std::string& why) {
        stop_ = stop;
        stopping_ = true;
        const Progress progress = board_.Snapshot();
        Record(IssueKind::Failed, destination_,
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

    // On any thread.
    bool Proceed() {
        return !stopping_.load() && control_.Checkpoint([&](bool paused) {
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
            if (!IsFullPath(line)) {
                Report(IssueKind::Failed, line,
                       "Not a full path: the list names each folder by its full path");
                continue;
            }
            std::string name = LastComponent(line);
            if (name.empty()) {
                Report(IssueKind::Failed, line, "The path has no folder name to copy it under");
                continue;
            }
            if (IsVersionsFolderName(name)) {
                Report(IssueKind::Failed, line,
                       "\"" + std::string(kVersionsFolder) +
                           "\" is the name of the folder that keeps replaced files at the "
                           "target; a listed folder of that name is not copied");
                continue;
            }
            if (!seen.insert(NormalPath(line)).second) {
                Report(IssueKind::Skipped, line, "Listed more than once; taken once");
                continue;
            }
            sources.push_back({std::move(line), std::move(name)});
        }
        if (Restoring()) {
            sourceKeepsPermissions_ = CopiesKeepPermissions();
            return FromTheirCopies(std::move(sources));
        }
        return Moving() ? MovedOnce(std::move(sources)) : sources;
    }

    // Restore copies each listed folder's copy on the target back into the folder that holds
    // the listed ones, which must be one folder.
    std::vector<Source> FromTheirCopies(std::vector<Source> listed) {
        std::vector<Source> copies;
        for (Source& source : listed) {
            const std::string parent = ParentPath(WithoutTrailingSeparators(source.path));
            if (copies.empty()) {
                destination_ = parent;
            } else if (NormalPath(parent) != NormalPath(destination_)) {
                Report(IssueKind::Failed, source.path,
                       "Not in " + destination_ +
                           ", which holds the folders listed before: a restore brings back "
                           "folders of one folder");
                continue;
            }
            std::string copy = CopiesRoot();
            AppendComponent(copy, source.name);
            copies.push_back({std::move(copy), std::move(source.name)});
        }
        return copies;
    }

    // Whether the copies a restore reads keep permissions: those on FAT or exFAT are what the
    // drive gives every file, and mean nothing for the root.
    bool CopiesKeepPermissions() const {
        SystemError error;
        const Folder copies = Folder::Open(CopiesRoot(), error);
        return error || LearnTarget(copies).keepsPermissions;
    }

    // The permissions a copy or a restored file gets: the source's; for a restore from copies
    // that keep none, those of the file it replaces, else those of any new file.
    std::uint32_t PermissionsFrom(const Status& source,
                                  std::optional<std::uint32_t> replaced = std::nullopt) const {
        if (sourceKeepsPermissions_) {
            return source.permissions;
        }
        return replaced.value_or(NewEntryPermissions(source.type));
    }

    // Where a restore finds the folders' copies: the target, or one of its dated folders of
    // kept versions.
    std::string CopiesRoot() const {
        std::string root = WithoutTrailingSeparators(job_.target);
        if (!job_.fromVersion.empty()) {
            AppendComponent(root, std::string(kVersionsFolder));
            AppendComponent(root, job_.fromVersion);
        }
        return root;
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
            const std::string inside = real + PreferredSeparator();
            const auto after = taken.lower_bound(inside);
            removeBetweenFolders_ |= after != taken.end() && after->first.starts_with(inside);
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
            std::string parent = ParentPath(path);
            if (parent == path) {
                return std::nullopt;
            }
            path = std::move(parent);
        }
    }

    // The patterns of what the job leaves out; false, with the reason said, when the file of
    // them cannot be read: a job told to leave things out copies nothing without them.
    bool ReadExclusions() {
        if (job_.excludeFile.empty()) {
            return true;
        }
        try {
            exclusions_ = Exclusions(ReadPatternFile(job_.excludeFile));
        } catch (const ListFileError& error) {
            Report(IssueKind::Failed, job_.excludeFile, error.what());
            return false;
        }
        return true;
    }

    // Whether the exclusions leave out the entry; `relative` is its path from the listed
    // folder.
    bool Excluded(std::string_view relative, const Entry& entry) const {
        return !exclusions_.empty() &&
               exclusions_.Excludes(relative, entry.type == EntryType::Directory);
    }

    bool OpenTarget() {
        SystemError error;
        target_ = Folder::Open(destination_, error);
        Status info;
        if (!error) {
            error = target_.GetStatus(info);
        }
        if (error) {
            target_ = Folder();
            Report(IssueKind::Failed, destination_,
                   "Cannot open the target folder: " + error.Message());
            return false;
        }
        targetVolume_ = info.id.volume;
        NoteVersionsFolder();
        // A restore writes into the root, where no versions folder belongs.
        if (job_.keepVersions && !Testing() && !Previewing() && !Restoring()) {
            keeper_.emplace(target_, started_, job_.versionLimits);
        }
        if (!Testing() && !Previewing()) {
            // Another copier writing here now would lose its temporary files to a clean-up.
            writerLock_ = std::make_unique<WriterLock>(target_);
            cleanStale_ = writerLock_->held();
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
        // Each folder with the length of its path from the listed folder, for the exclusions.
        std::vector<std::pair<Folder, std::size_t>> stack;
        std::string relative;
        SystemError ignored;
        for (const Source& source : sources) {
            stack.emplace_back(Folder::Open(source.path, ignored), 0);
            while (!stack.empty() && !control_.Cancelled()) {
                Entry entry;
                const auto& [folder, length] = stack.back();
                if (!folder || !folder.Next(entry)) {
                    stack.pop_back();
                    continue;
                }
                relative.resize(length);
                if (!exclusions_.empty()) {
                    AppendRelative(relative, entry.name);
                }
                if (Excluded(relative, entry)) {
                    continue;
                }
                if (entry.type != EntryType::Directory) {
                    CountEntry(folder, entry);
                } else if (stack.size() < maxDepth_) {
                    Folder child = folder.OpenFolder(entry.name, ignored);
                    stack.emplace_back(std::move(child), relative.size());
                }
            }
            stack.clear();
        }
        PublishCount();
    }

    static void AppendRelative(std::string& relative, const std::string& name) {
        if (!relative.empty()) {
            relative += '/';
        }
        relative += name;
    }

    void CountEntry(const Folder& folder, const Entry& entry) {
        Status info;
        if (entry.type == EntryType::File && entry.sizeKnown) {
            countedBytes_ += entry.size;
        } else if (entry.type == EntryType::File && !folder.StatusOf(entry.name, info)) {
            countedBytes_ += info.size;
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

    std::string PathIn(const std::string& folder, const std::string& name) const {
        std::string path = folder;
        AppendComponent(path, name);
        return path;
    }

    // Depth first, with the folders on a stack of their own: a tree thousands of folders
    // deep needs memory for its depth, not stack.
    void Walk(const Source& source) {
        SystemError error;
        Folder folder = Folder::Open(source.path, error);
        if (!folder) {
            if (MovedBefore(source, error)) {
                Report(IssueKind::Skipped, source.path,
                       "It is no longer in the source; its copy is at the target (an earlier run "
                       "moved it)");
                return;
            }
            Report(IssueKind::Failed, source.path, "Cannot open the folder: " + error.Message());
            return;
        }
        path_ = WithoutTrailingSeparators(source.path);
        targetPath_ = WithoutTrailingSeparators(destination_);
        listedParent_ = ParentPath(path_);
        const std::size_t listedLength = path_.size();
        Enter(std::move(folder), source.name, true);
        while (!stack_.empty()) {
            Entry entry;
            if (!Proceed() || !stack_.back().source->Next(entry)) {
                Leave();
                continue;
            }
            const std::string path = PathIn(path_, entry.name);
            if (Excluded(std::string_view(path).substr(listedLength + 1), entry)) {
                LeaveOut(entry, path);
                continue;
            }
            if (IsCaseTwin(entry, path)) {
                continue;
            }
            switch (entry.type) {
            case EntryType::Directory:
                EnterSubfolder(entry.name, path);
                break;
            case EntryType::File:
                Testing()      ? TestFile(entry.name, path)
                : Previewing() ? PreviewEntry(entry.name, path)
                               : CopyFile(entry.name, path);
                break;
            case EntryType::Link:
                Testing()      ? TestLink(entry.name, path)
                : Previewing() ? PreviewEntry(entry.name, path)
                               : CopyLink(entry.name, path);
                break;
            case EntryType::Special:
                SkipSpecial(path);
                break;
            }
        }
    }

    // A Move that ended after a listed folder went wholly to the target leaves the folder's
    // copy and no source.
    bool MovedBefore(const Source& source, const SystemError& error) const {
        Status copy;
        return Moving() && error.Is(Failure::NotFound) && !target_.StatusOf(source.name, copy) &&
               copy.type == EntryType::Directory;
    }

    // Of names that the target takes for one, all but one fail, on every run alike.
    bool IsCaseTwin(const Entry& entry, const std::string& path) {
        const std::optional<std::string> kept = stack_.back().twins.KeptInsteadOf(entry.name);
        if (!kept) {
            return false;
        }
        const std::string reason = "It would replace " + PathIn(targetPath_, *kept) +
                                   ", the copy of " + PathIn(path_, *kept) +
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
        SystemError error;
        Folder folder = stack_.back().source->OpenFolder(name, error);
        if (!folder) {
            Report(IssueKind::Failed, path, "Cannot open the folder: " + error.Message());
            return;
        }
        Enter(std::move(folder), name, false);
    }

    // Pushes the folder onto the walk, with its counterpart at the target; reports why not.
    void Enter(Folder folder, const std::string& name, bool listed) {
        const std::size_t pathLength = listed ? 0 : path_.size();
        const std::size_t targetPathLength = listed ? 0 : targetPath_.size();
        if (!listed) {
            AppendComponent(path_, name);
        }
        AppendComponent(targetPath_, name);
        Level level(Shared(std::move(folder)));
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
        if (const SystemError error = level.source->GetStatus(level.info)) {
            Report(IssueKind::Failed, path_, "Cannot read the folder: " + error.Message());
            return false;
        }
        if (!listed && level.info.id == destinationRoot_) {
            Report(IssueKind::Skipped, path_,
                   "The folder is being copied into this one; it is not copied into itself");
            return false;
        }
        if (!listed && versionsFolder_ && level.info.id == *versionsFolder_) {
            Report(IssueKind::Skipped, path_,
                   "The folder keeps the files replaced at the target; it is not copied");
            return false;
        }
        if (stack_.size() >= maxDepth_) {
            Report(IssueKind::Failed, path_,
                   "The folder lies more than " + std::to_string(maxDepth_) +
                       " levels deep, more than the copier can hold open");
            return false;
        }
        const Level* parent = stack_.empty() ? nullptr : &stack_.back();
        level.parentSource = parent != nullptr ? parent->source : nullptr;
        level.folder =
            folders_.Add(parent != nullptr ? parent->folder : FolderTable::kNone, level.name);
        if (Testing()) {
            OpenComparedFolder(level, parent, name);
            return true;
        }
        if (parent != nullptr && !parent->target) {
            // A preview's folder that the job would create holds nothing yet.
            TakeAbsentFolder(level, parent, name);
        } else if (!OpenDestinationFolder(parent != nullptr ? *parent->target : target_, name,
                                          level, parent)) {
            return false;
        }
        if (level.targetId == level.info.id) {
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
            RemoveStaleTemporaries(*level.target);
        }
        if (Moving()) {
            level.sourceKeepsFileNumbers = KeepsFileNumbers(*level.source);
        }
        if (level.Folds()) {
            level.twins = CaseTwins::Of(*level.source);
            if (!level.created) {
                level.stored = StoredNames::Of(*level.target);
            }
        }
        return true;
    }

    // Done with the folder on top: its copy gets the folder's permissions and times, Move
    // queues it for removal, Test lists what only the copy has.
    void Leave() {
        Level& level = stack_.back();
        const SystemError readError = level.source->ReadingError();
        if (readError) {
            Report(IssueKind::Failed, path_, "Cannot read the folder: " + readError.Message());
        }
        const bool whole = !control_.Cancelled() && stop_ == Stop::None && !readError;
        const std::size_t pathLength = level.pathLength;
        const std::size_t targetPathLength = level.targetPathLength;
        if (Testing()) {
            if (whole && level.target) {
                ReportExtras(level);
            }
        } else if (!Previewing()) {
            FolderEnd end{std::move(level), path_, std::nullopt, Moving() && whole};
            if (stack_.size() > 1) {
                end.parentTimes = TimesOf(stack_[stack_.size() - 2].info);
            }
            if (pool_ && !pool_->Empty()) {
                HandToWorkers(std::move(end));
            } else {
                FinishFolder(end);
            }
        }
        path_.resize(pathLength);
        targetPath_.resize(targetPathLength);
        stack_.pop_back();
    }

    void FinishFolder(FolderEnd& end) {
        if (!FinishedByEarlierMove(end.level)) {
            KeepFolderMetadata(end.level);
        }
        if (end.remove) {
            QueueFolderRemoval(end);
        }
    }

    // --- copy and move ---

    // Creates the folder at the target, or opens the one there, never through a link.
    bool OpenDestinationFolder(const Folder& parentFolder, const std::string& name, Level& level,
                               const Level* parent) {
        std::string placed = name;
        if (!MakeDestinationFolder(parentFolder, name, placed, level.created, parent)) {
            return false;
        }
        if (Previewing() && level.created) {
            if (parent == nullptr) {
                bool isNew = false;
                level.traits = &filesystems_.Track(target_, targetVolume_, isNew);
            }
            TakeAbsentFolder(level, parent, placed);
            return true;
        }
        SystemError error;
        Folder folder = parentFolder.OpenFolder(placed, error);
        Status info;
        if (!error) {
            error = folder.GetStatus(info);
        }
        if (error) {
            Report(IssueKind::Failed, path_,
                   "Cannot open the folder at the target: " + error.Message());
            return false;
        }
        level.targetId = info.id;
        bool isNew = false;
        level.traits = &filesystems_.Track(folder, info.id.volume, isNew);
        if (isNew) {
            NoteTraits(*level.traits);
        }
        level.target = Shared(std::move(folder));
        const bool fold = parent != nullptr ? parent->Folds() : level.Folds();
        level.key = ChildKey(parent != nullptr ? parent->key : 0, placed, fold);
        return true;
    }

    // A preview's folder at the target that the job would create: its files are all new.
    static void TakeAbsentFolder(Level& level, const Level* parent, const std::string& name) {
        level.created = true;
        if (parent != nullptr) {
            level.traits = parent->traits;
        }
        level.key = ChildKey(parent != nullptr ? parent->key : 0, name,
                             parent != nullptr ? parent->Folds() : level.Folds());
    }

    // A preview makes nothing: where the name is free, the folder would be made.
    SystemError MakeFolderOrSeeFree(const Folder& parentFolder, const std::string& name) const {
        if (!Previewing()) {
            return parentFolder.MakeFolder(name);
        }
        Status existing;
        const SystemError error = parentFolder.StatusOf(name, existing);
        return error.Is(Failure::NotFound) ? SystemError()
               : error                     ? error
                                           : SystemError(Failure::Exists, 0);
    }

    bool MakeDestinationFolder(const Folder& parentFolder, const std::string& name,
                               std::string& placed, bool& created, const Level* parent) {
        // Open to its owner alone until its contents are in; its own permissions come last.
        const SystemError error = MakeFolderOrSeeFree(parentFolder, name);
        created = !error;
        if (created) {
            return true;
        }
        if (!error.Is(Failure::Exists)) {
            Report(IssueKind::Failed, path_,
                   RefusedName(parentFolder, name, error,
                               "Cannot create the folder at the target: " + error.Message()));
            StopWhenFull(error, parentFolder);
            return false;
        }
        Status existing;
        if (!parentFolder.StatusOf(name, existing) && existing.type == EntryType::Directory) {
            return true;
        }
        if (parent != nullptr) {
            if (const auto earlier = claims_.Find(ChildKey(parent->key, name, parent->Folds()))) {
                Report(IssueKind::Failed, path_, CollisionReason(*parent, name, *earlier));
                return false;
            }
        }
        return MakeFolderBesideEntry(parentFolder, name, placed, created);
    }

    // A file or link holds the folder's name at the target.
    bool MakeFolderBesideEntry(const Folder& parentFolder, const std::string& name,
                               std::string& placed, bool& created) {
        // A new name is chosen with no file's copy under way.
        SettleAll();
        const bool madeBeside = job_.existing == ExistingMode::RenameDestination ||
                                job_.existing == ExistingMode::RenameCopied;
        if (Previewing() && madeBeside) {
            created = true;
            return true;
        }
        SystemError error;
        switch (job_.existing) {
        case ExistingMode::SkipAll:
            Report(IssueKind::Skipped, path_, "A file of the same name exists at the target");
            return false;
        case ExistingMode::RenameDestination: {
            std::string aside;
            error = MoveAside(parentFolder, name, aside);
            if (!error) {
                error = parentFolder.MakeFolder(name);
            }
            created = !error;
            break;
        }
        case ExistingMode::RenameCopied:
            for (unsigned number = 2; !created && number < 10000; ++number) {
                placed = NumberedName(name, number);
                error = parentFolder.MakeFolder(placed);
                created = !error;
                if (!created && !error.Is(Failure::Exists)) {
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
                   "Cannot create the folder at the target: " + error.Message());
        }
        return created;
    }

    // What an interrupted run left: the hidden files it was writing.
    static void RemoveStaleTemporaries(const Folder& folder) {
        SystemError error;
        const Folder reading = folder.Reopen(error);
        Entry entry;
        while (reading && reading.Next(entry)) {
            if (entry.type != EntryType::Directory && IsTemporaryName(entry.name)) {
                folder.Remove(entry.name);
            }
        }
    }

    // An interrupted Move may have removed files from the source folder after it gave the
    // copy the folder's permissions and time: the source's time is then that of the
    // removals. A copy that has its final permissions (not those of a folder being filled)
    // keeps the time it got.
    bool FinishedByEarlierMove(const Level& level) const {
        Status copy;
        return Moving() && !level.created &&
               (level.traits == nullptr || level.traits->keepsPermissions) &&
               !level.target->GetStatus(copy) && HasFinalPermissions(copy, level.info) &&
               level.info.modified.Seconds() > copy.modified.Seconds();
    }

    void KeepFolderMetadata(const Level& level) const {
        // Best effort: FAT and some network filesystems keep no permissions. A folder that
        // was there keeps its own when the source's mean nothing.
        const Folder& folder = *level.target;
        if ((level.traits == nullptr || level.traits->keepsPermissions) &&
            (sourceKeepsPermissions_ || level.created)) {
            folder.KeepPermissions(PermissionsFrom(level.info));
        }
        folder.SetTimes(level.info.accessed, level.info.modified);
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
            SystemError error;
            const Folder listing = Folder::Open(folder, error);
            Entry entry;
            while (listing && listing.Next(entry)) {
                if (FoldedKey(entry.name) == key) {
                    earlierName = entry.name;
                    break;
                }
            }
        }
        const std::string source = PathIn(folder, earlierName);
        return "It would replace " + PathIn(targetPath_, name) +
               (earlier.placed ? ", copied from " + source + " by this job"
                               : ", the copy of " + source) +
               "; the source is kept";
    }

    // Refuses a name this job already gave another source in this run, unless the copy takes
    // a free name; otherwise the name is this entry's from now on.
    bool CollidesWithClaim(const Level& level, const std::string& name, const std::string& path,
                           std::uint64_t size, Decision& decision) {
        const std::uint64_t key = ChildKey(level.key, name, level.Folds());
        auto earlier = claims_.Find(key);
        if (earlier) {
            // Whether the earlier one was placed is known once it is settled.
            SettleAll();
            earlier = claims_.Find(key);
        }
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
    std::string RefusedName(const Folder& folder, const std::string& name, const SystemError& error,
                            const std::string& otherwise) const {
        Status existing;
        if (!IsNameError(error) || !folder.StatusOf(name, existing) || !TakesNewFiles(folder)) {
            return otherwise;
        }
        if (error.Is(Failure::NameTooLong)) {
            return "The name is too long for the target's filesystem";
        }
        return "The target's filesystem does not allow this name" +
               (error.Is(Failure::NameNotEncodable) ? std::string(" (it is not valid UTF-8)")
                                                    : WhatTheNameHolds(name));
    }

    Decision Decide(const Level& level, const std::string& name, const Status& source) const {
        // A folder made by this job holds only what the job put there.
        if (level.created) {
            return Write(Placement::NoReplace);
        }
        const Folder& folder = *level.target;
        TakenName taken;
        if (const SystemError error = folder.StatusOf(name, taken.status)) {
            return error.Is(Failure::NotFound)
                       ? Write(Placement::NoReplace)
                       : Fail("Cannot look at the target: " + error.Message());
        }
        taken.path = PathIn(targetPath_, name);
        if (level.Folds() && level.stored.HoldsInOtherCase(name)) {
            taken.storedName = StoredNames::StoredNameOf(folder, name);
        }
        Decision decision = DecideForTakenName(taken, source,
                                               {.mode = job_.existing,
                                                .moving = Moving(),
                                                .restoring = Restoring(),
                                                .traits = level.traits,
                                                .sharesTargetWith = level.sharesTargetWith});
        if (decision.placement == Placement::Replace) {
            decision.replacedPermissions = taken.status.permissions;
        }
        return decision;
    }

    // Carries out a decision not to write; false when the file is to be written.
    bool SettledWithoutWriting(const Decision& decision, const Level& level,
                               const std::string& name, const std::string& path,
                               const Status& source) {
        const std::uint64_t size = source.type == EntryType::File ? source.size : 0;
        if (decision.completesMove && Previewing()) {
            FinishFile(size);
            PlanRemoval(path);
        } else if (decision.completesMove) {
            FinishFile(size);
            QueueFileRemoval(HomeOf(level), name, path, source, name, decision.existing);
        } else if (decision.action == Decision::Action::Skip) {
            SkipFile(path, size, decision.reason, decision.unchanged);
        } else if (decision.action == Decision::Action::Fail) {
            FailFile(path, size, decision.reason);
        }
        return decision.completesMove || decision.action != Decision::Action::Write;
    }

    // Starts on a file: opens it and reads its details, or reports why it cannot be read
    // and gives a closed file.
    File OpenSourceFile(const std::string& name, const std::string& path, Status& source) {
        StartFile(path);
        SystemError error;
        File in = stack_.back().source->OpenForReading(name, error);
        if (!error) {
            error = in.GetStatus(source);
        }
        if (error) {
            FailFile(path, 0, "Cannot open the file: " + error.Message());
            return {};
        }
        if (source.type != EntryType::File) {
            SkipFile(path, 0, "Not a file, folder or link (a device, socket or pipe); skipped");
            return {};
        }
        return in;
    }

    // What the job does with a file or link: how it is written, or nothing once it is
    // settled without writing (skipped, failed, or a Move's copy found in place).
    std::optional<Decision> DecideEntry(const Level& level, const std::string& name,
                                        const std::string& path, const Status& source) {
        const std::uint64_t size = source.type == EntryType::File ? source.size : 0;
        Decision decision;
        if (CollidesWithClaim(level, name, path, size, decision)) {
            return std::nullopt;
        }
        if (size > level.traits->maxFileSize) {
            FailFile(path, size,
                     "Too large for the target: its FAT32 filesystem holds files of up to "
                     "4 GiB less one byte");
            return std::nullopt;
        }
        if (decision.placement != Placement::FreeName) {
            decision = Decide(level, name, source);
        }
        if (SettledWithoutWriting(decision, level, name, path, source)) {
            return std::nullopt;
        }
        return decision;
    }

    // --- preview ---

    // Tells what the job would do with the file or link, from its details alone.
    void PreviewEntry(const std::string& name, const std::string& path) {
        const Level& level = stack_.back();
        Status source;
        if (const SystemError error = level.source->StatusOf(name, source)) {
            StartFile(path);
            FailFile(path, 0, "Cannot look at the file: " + error.Message());
            return;
        }
        if (source.type != EntryType::File && source.type != EntryType::Link) {
            SkipSpecial(path);
            return;
        }
        StartFile(path);
        const std::optional<Decision> decision = DecideEntry(level, name, path, source);
        if (!decision) {
            return;
        }
        const std::uint64_t size = source.type == EntryType::File ? source.size : 0;
        Plan(PlannedActionOf(decision->placement), path, size);
        claims_.Placed(ChildKey(level.key, name, level.Folds()), level.folder);
        FinishFile(size);
        if (Moving()) {
            PlanRemoval(path);
        } else {
            ++summary_.done;
        }
    }

    static PlannedAction PlannedActionOf(Placement placement) {
        switch (placement) {
        case Placement::NoReplace:
            return PlannedAction::Add;
        case Placement::Replace:
            return PlannedAction::Replace;
        case Placement::FreeName:
        case Placement::RenameAside:
            break;
        }
        return PlannedAction::Rename;
    }

    void LeaveOut(const Entry& entry, const std::string& path) {
        ++summary_.excluded;
        if (Previewing()) {
            Plan(PlannedAction::Exclude,
                 entry.type == EntryType::Directory ? path + PreferredSeparator() : path, 0);
        }
    }

    // Move counts a file as done when its source goes.
    void PlanRemoval(const std::string& path) {
        Plan(PlannedAction::RemoveSource, path, 0);
        ++summary_.done;
    }

    void Plan(PlannedAction action, const std::string& path, std::uint64_t bytes) {
        std::size_t from = listedParent_.size();
        while (from < path.size() && IsSeparator(path[from])) {
            ++from;
        }
        observer_.OnPlanned({action, path, path.substr(from), bytes});
    }

    void CopyFile(const std::string& name, const std::string& path) {
        const Level& level = stack_.back();
        EntryCopy copy{.home = HomeOf(level), .name = name, .path = path};
        copy.in = OpenSourceFile(name, path, copy.source);
        if (!copy.in) {
            return;
        }
        const std::optional<Decision> decision = DecideEntry(level, name, path, copy.source);
        if (!decision) {
            return;
        }
        copy.placement = decision->placement;
        copy.permissions = PermissionsFrom(copy.source, decision->replacedPermissions);
        if (pool_ && PlacedAlone(copy.placement)) {
            HandToWorkers(std::move(copy));
            return;
        }
        // A new name is chosen, and a replaced file kept, with no other copy under way.
        SettleAll();
        if (WriteTemp(copy, copier_)) {
            KeepAndPlace(copy);
        }
        Settle(copy);
    }

    // A placement that takes no name but the file's own: it cannot meet another file's.
    bool PlacedAlone(Placement placement) const {
        return !KeepsReplaced(placement) &&
               (placement == Placement::NoReplace || placement == Placement::Replace);
    }

    // On any thread: the copy written under a temporary name, checked and closed. False, with
    // the temporary file gone, when it was not.
    bool WriteTemp(EntryCopy& copy, DataCopier& copier) {
        const Folder& folder = *copy.home.target;
        TempFile temp;
        if (const SystemError error = CreateTempFile(folder, copy.permissions, temp)) {
            copy.problem = "Cannot write at the target: " + error.Message();
            copy.error = error;
            return false;
        }
        const CopyOutcome outcome = copier.Copy(
            copy.in, temp.file, copy.source, copy.home.targetId.volume, [&](std::uint64_t bytes) {
                copy.counted += bytes;
                AddBytes(bytes);
                return Proceed();
            });
        copy.cancelled = outcome.cancelled;
        if (outcome.error) {
            copy.problem = CopyProblem(outcome.error);
            copy.error = outcome.error;
        } else if (!outcome.cancelled) {
            copy.problem =
                CompleteTempFile(copy.in, temp.file, copy.source, copy.permissions, outcome,
                                 *copy.home.traits, KeepsReplaced(copy.placement), copy.placedId);
        }
        copy.in.Close();
        if (outcome.cancelled || !copy.problem.empty()) {
            temp.file.Close();
            folder.Remove(temp.name);
            return false;
        }
        copy.tempName = temp.name;
        return true;
    }

    static std::string CopyProblem(const SystemError& error) {
        if (error.Is(Failure::TooLarge)) {
            return "Too large for the target's filesystem: " + error.Message();
        }
        return "Cannot copy the data: " + error.Message();
    }

    // Checks the copy, gives it the source's permissions and times, and closes it (flushed
    // first where the barrier does not reach it, or where the file it replaces is to be kept:
    // that one leaves its name only once its successor is on the device). Returns what went
    // wrong, or nothing; `placed` gets the copy's identity for Move.
    std::string CompleteTempFile(const File& in, File& temp, const Status& source,
                                 std::uint32_t permissions, const CopyOutcome& outcome,
                                 const TargetTraits& traits, bool flush, FileId& placed) const {
        Status after;
        if (!outcome.complete || in.GetStatus(after) || !SameStatus(after, source)) {
            return "The file changed while it was being copied; it is not copied";
        }
        if (traits.keepsPermissions) {
            const SystemError error = temp.KeepPermissions(permissions);
            if (error && !error.Is(Failure::NotPermitted) && !error.Is(Failure::Unsupported)) {
                return "Cannot set the copy's permissions: " + error.Message();
            }
        }
        if (const SystemError error = temp.SetTimes(source.accessed, source.modified)) {
            return "Cannot set the copy's modification time: " + error.Message();
        }
        if (Moving()) {
            Status written;
            if (temp.GetStatus(written) || !StoredAs(written, source, traits)) {
                return "The copy does not match the source in size and modification time";
            }
            placed = written.id;
        }
        if (traits.flushEachFile || flush) {
            if (const SystemError error = temp.Flush()) {
                return "Cannot write at the target: " + error.Message();
            }
        }
        // Network filesystems report write errors as late as the close.
        if (const SystemError error = temp.Close()) {
            return "Cannot write at the target: " + error.Message();
        }
        return {};
    }

    void CopyLink(const std::string& name, const std::string& path) {
        const Level& level = stack_.back();
        StartFile(path);
        EntryCopy copy{.home = HomeOf(level), .name = name, .path = path};
        std::string text;
        SystemError error = level.source->StatusOf(name, copy.source);
        if (!error) {
            error = level.source->ReadLink(name, text);
        }
        if (error) {
            FailFile(path, 0, "Cannot read the link: " + error.Message());
            return;
        }
        const std::optional<Decision> decision = DecideEntry(level, name, path, copy.source);
        if (!decision) {
            return;
        }
        copy.placement = decision->placement;
        if (!PlacedAlone(copy.placement)) {
            SettleAll();
        }
        const Folder& folder = *level.target;
        if (const SystemError created = CreateTempLink(folder, text, copy.tempName)) {
            FailFile(path, 0, "Cannot create the link at the target: " + created.Message());
            StopWhenFull(created, folder);
            return;
        }
        Status made;
        error = folder.SetTimesOf(copy.tempName, copy.source.accessed, copy.source.modified);
        if (!error) {
            error = folder.StatusOf(copy.tempName, made);
        }
        if (error) {
            folder.Remove(copy.tempName);
            FailFile(path, 0, "Cannot set the link's modification time: " + error.Message());
            return;
        }
        copy.placedId = made.id;
        KeepAndPlace(copy);
        Settle(copy);
    }

    // On the walk's thread: the file it replaces kept where the job keeps them, then the
    // copy put in its place.
    void KeepAndPlace(EntryCopy& copy) {
        if (!KeepsReplaced(copy.placement)) {
            PlaceTemp(copy);
            return;
        }
        const Folder& folder = *copy.home.target;
        bool kept = false;
        if (std::string problem = KeepReplaced(stack_.back(), copy.name, kept); !problem.empty()) {
            folder.Remove(copy.tempName);
            copy.problem = std::move(problem);
            return;
        }
        // The name is free now; whatever takes it meanwhile is not replaced.
        copy.placement = Placement::NoReplace;
        if (!PlaceTemp(copy) && kept) {
            keeper_->GiveBack(folder, copy.name);
        }
    }

    // On any thread: renames the finished temporary entry into place. False, with the entry
    // gone and the reason said, when it cannot.
    bool PlaceTemp(EntryCopy& copy) const {
        const Folder& folder = *copy.home.target;
        if (const SystemError error =
                PlaceEntry(folder, copy.tempName, copy.name, copy.placement, copy.placed)) {
            folder.Remove(copy.tempName);
            copy.problem = RefusedName(folder, copy.name, error, PlacementProblem(error));
            copy.error = error;
            return false;
        }
        if (!copy.home.traits->renameKeepsTimes) {
            folder.SetTimesOf(copy.placed, copy.source.accessed, copy.source.modified);
        }
        return true;
    }

    // On the walk's thread, in the walk's order: counts the copy and reports what became of it.
    void Settle(const EntryCopy& copy) {
        if (copy.cancelled) {
            return;
        }
        if (!copy.problem.empty()) {
            FailFile(copy.path, copy.BytesLeft(), copy.problem);
            StopWhenFull(copy.error, *copy.home.target);
            return;
        }
        claims_.Placed(ChildKey(copy.home.key, copy.placed, copy.home.folds), copy.home.folder);
        FinishFile(copy.BytesLeft());
        if (Moving()) {
            QueueFileRemoval(copy.home, copy.name, copy.path, copy.source, copy.placed,
                             copy.placedId);
        } else {
            ++summary_.done;
        }
    }

    // --- workers ---

    struct Worker {
        explicit Worker(std::size_t chunkBytes) : copier(chunkBytes) {}
        DataCopier copier;
        FileHasher hasher;
    };
    using Pool = WorkerPool<Handed, Worker>;

    // Files go to workers where the job writes and more than one is wanted: as the job
    // says, or as many as pay on the target.
    void StartWorkers() {
        if (Previewing()) {
            return;
        }
        const unsigned workers = job_.workers != 0              ? job_.workers
                                 : OnNetworkFilesystem(target_) ? kShareWorkers
                                                                : LocalDiskWorkers();
        if (workers < 2) {
            return;
        }
        pool_ = std::make_unique<Pool>(
            workers, 2 * std::size_t{workers},
            [chunk = options_.chunkBytes] { return std::make_unique<Worker>(chunk); },
            [this](Handed& handed, Worker& worker) {
                if (auto* copy = std::get_if<EntryCopy>(&handed)) {
                    if (WriteTemp(*copy, worker.copier)) {
                        PlaceTemp(*copy);
                    }
                } else if (auto* test = std::get_if<EntryTest>(&handed)) {
                    ReadBoth(*test, worker.hasher, nullptr);
                }
            });
    }

    void HandToWorkers(Handed handed) {
        while (pool_->Full()) {
            SettleOldest();
        }
        pool_->Hand(std::move(handed));
    }

    void SettleOldest() {
        Handed handed = pool_->TakeOldest();
        settling_ = true;
        if (auto* copy = std::get_if<EntryCopy>(&handed)) {
            Settle(*copy);
        } else if (auto* test = std::get_if<EntryTest>(&handed)) {
            SettleTest(*test);
        } else {
            FinishFolder(std::get<FolderEnd>(handed));
        }
        settling_ = false;
    }

    // Waits for every file handed to the workers and settles each, in the walk's order.
    void SettleAll() {
        if (!pool_ || settling_) {
            return;
        }
        while (!pool_->Empty()) {
            SettleOldest();
        }
    }

    // --- keeping replaced files ---

    bool KeepsReplaced(Placement placement) const {
        return keeper_ && placement == Placement::Replace;
    }

    // Moves the entry that `name` holds at the target into the run's versions folder; `kept`
    // tells whether there was one. Returns why it could not be kept, or nothing.
    std::string KeepReplaced(const Level& level, const std::string& name, bool& kept) {
        const Folder& folder = *level.target;
        Status old;
        if (const SystemError error = folder.StatusOf(name, old)) {
            return error.Is(Failure::NotFound) ? std::string()
                                               : "Cannot look at the target: " + error.Message();
        }
        const SystemError error =
            keeper_->Keep(folder, name, VersionFolders(), old, level.traits->renameKeepsTimes);
        if (error) {
            StopWhenFull(error, folder);
            return "The file it would replace cannot be kept in \"" + std::string(kVersionsFolder) +
                   "\": " + error.Message() + "; it is not replaced";
        }
        kept = true;
        if (!versionsFolder_) {
            NoteVersionsFolder();
        }
        return {};
    }

    // The folders at the target from the listed folder's copy down to the one on top of the
    // walk.
    std::vector<std::string> VersionFolders() const {
        std::vector<std::string> names{listed_->name};
        for (std::size_t at = 1; at < stack_.size(); ++at) {
            names.push_back(stack_[at].name);
        }
        return names;
    }

    // Knows the versions folder at the target, so that no walk enters it.
    void NoteVersionsFolder() {
        Status info;
        if (!target_.StatusOf(std::string(kVersionsFolder), info) &&
            info.type == EntryType::Directory) {
            versionsFolder_ = info.id;
        }
    }

    // Once the job's copies are on the device, the versions beyond the limits go, and their
    // going is put on the device too; a folder that cannot go is said, and fails nothing.
    void RemoveOldVersions() {
        if (!keeper_ || stop_ == Stop::TargetGone || control_.Cancelled()) {
            return;
        }
        std::vector<std::string> problems;
        if (keeper_->RemoveBeyondLimits(job_.target, problems)) {
            if (const SystemError error = filesystems_.FlushAll()) {
                problems.push_back("Writing the removal of old versions out to the target "
                                   "failed: " +
                                   error.Message());
            }
        }
        for (const std::string& problem : problems) {
            observer_.OnNote(problem);
        }
    }

    // --- removing moved sources ---

    void QueueFileRemoval(const FileHome& home, const std::string& name, const std::string& path,
                          const Status& source, const std::string& placedName, FileId placed) {
        Queue({.sourceFolder = home.source,
               .name = name,
               .path = path,
               .source = source,
               .sourceKeepsFileNumbers = home.sourceKeepsFileNumbers,
               .targetFolder = home.target,
               .placedName = placedName,
               .placed = placed,
               .traits = home.traits,
               .folderTimes = home.folderTimes});
    }

    void QueueFolderRemoval(FolderEnd& end) {
        Level& level = end.level;
        if (!level.parentSource) {
            // A listed link to a folder stays, and so does the folder it leads to: only their
            // content was listed.
            if (IsLinkPath(end.path)) {
                return;
            }
            // A listed folder goes from the folder above it.
            SystemError ignored;
            level.parentSource = Shared(Folder::Open(ParentPath(level.name), ignored));
            level.name = LastComponent(level.name);
        }
        // The walk lets go of the folder now: a folder held open cannot be removed everywhere.
        level.source.reset();
        Queue({.sourceFolder = level.parentSource,
               .name = level.name,
               .path = end.path,
               .folder = true,
               .source = level.info,
               .folderTimes = end.parentTimes});
    }

    void Queue(PendingRemoval removal) {
        if (pending_.empty() || pending_.back().sourceFolder != removal.sourceFolder) {
            ++heldFolders_;
        }
        pendingBytes_ += removal.folder ? 0 : removal.source.size;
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
        const SystemError error =
            stop_ == Stop::TargetGone ? SystemError() : filesystems_.FlushAll();
        for (PendingRemoval& removal : pending_) {
            if (stop_ == Stop::TargetGone) {
                break;
            }
            if (!error) {
                RemoveSource(removal);
                // At once, so that a kill between the two is as unlikely as can be.
                if (removal.folderTimes && removal.sourceFolder) {
                    removal.sourceFolder->SetTimes((*removal.folderTimes)[0],
                                                   (*removal.folderTimes)[1]);
                }
            } else if (!removal.folder) {
                Report(IssueKind::Failed, removal.path,
                       "Not removed from the source: writing the copy out to the target "
                       "failed: " +
                           error.Message());
            }
            // Each folder goes as soon as nothing holds it any more: a folder still open
            // cannot be removed on every system.
            removal.sourceFolder.reset();
            removal.targetFolder.reset();
        }
        pending_.clear();
        pendingBytes_ = 0;
        heldFolders_ = 0;
        return true;
    }

    void RemoveSource(const PendingRemoval& removal) {
        if (!removal.sourceFolder || !*removal.sourceFolder) {
            return;
        }
        const Folder& folder = *removal.sourceFolder;
        if (removal.folder) {
            // Only a folder emptied by the move goes; one that kept anything stays quietly.
            const SystemError error = folder.RemoveFolder(removal.name);
            if (error && !error.Is(Failure::NotEmpty) && !error.Is(Failure::Exists) &&
                !error.Is(Failure::NotFound)) {
                Report(IssueKind::Failed, removal.path,
                       "Cannot remove the emptied source folder: " + error.Message());
            }
            return;
        }
        Status now;
        if (folder.StatusOf(removal.name, now) ||
            !SameFile(now, removal.source.id, removal.sourceKeepsFileNumbers) ||
            !SameStatus(now, removal.source)) {
            Report(IssueKind::Failed, removal.path,
                   "The source changed after it was copied; it was not removed");
            return;
        }
        Status copy;
        if (removal.targetFolder->StatusOf(removal.placedName, copy) ||
            !SameFile(copy, removal.placed, removal.traits->keepsFileNumbers) ||
            !StoredAs(copy, removal.source, *removal.traits)) {
            Report(IssueKind::Failed, removal.path,
                   "The copy at the target is no longer the one made from it; the source was "
                   "not removed");
            return;
        }
        if (const SystemError error = folder.Remove(removal.name)) {
            Report(IssueKind::Failed, removal.path,
                   "Cannot remove the source file: " + error.Message());
            return;
        }
        ++summary_.done;
    }

    void FlushTarget() {
        if (stop_ == Stop::TargetGone) {
            return;
        }
        SetPhase(Phase::Flushing);
        if (const SystemError error = filesystems_.FlushAll()) {
            Report(IssueKind::Failed, destination_,
                   "Writing the copies out to the target failed: " + error.Message());
        }
    }

    // --- test ---

    // Opens the copy of the folder at the target; a folder without one is reported once,
    // and its files are still read.
    void OpenComparedFolder(Level& level, const Level* parent, const std::string& name) {
        if (parent != nullptr && !parent->target) {
            return;
        }
        const Folder& parentFolder = parent != nullptr ? *parent->target : target_;
        SystemError error;
        Folder folder = parentFolder.OpenFolder(name, error);
        if (!folder) {
            Report(IssueKind::Failed, path_,
                   error.Is(Failure::NotFound)
                       ? std::string("Missing at the target")
                       : "Cannot open its copy at the target: " + error.Message());
            return;
        }
        level.target = Shared(std::move(folder));
    }

    // A file's copy at the target, as far as it could be looked at before reading it.
    struct CopyToCompare {
        bool expected = false;  // the folder has a copy, so the file should have one too
        std::string difference; // why it differs without reading it
        File file;              // open when its content is to be compared
    };

    // On any thread: the copy of the file in `target`, the copy's folder (none when the
    // folder has no copy).
    static CopyToCompare OpenCopy(const SharedFolder& target, const std::string& name,
                                  std::uint64_t size) {
        CopyToCompare copy;
        if (!target) {
            return copy;
        }
        copy.expected = true;
        SystemError error;
        File file = target->OpenForReading(name, error);
        Status info;
        if (error) {
            copy.difference = error.Is(Failure::NotFound) ? "Missing at the target"
                              : error.Is(Failure::IsLink)
                                  ? "At the target it is a link, not a file"
                                  : "Cannot open its copy at the target: " + error.Message();
        } else if (file.GetStatus(info) || info.type != EntryType::File) {
            copy.difference = "At the target it is not a file";
        } else if (info.size != size) {
            copy.difference = "The copy differs from the source";
        } else {
            copy.file = std::move(file);
        }
        return copy;
    }

    // With workers, each reads a file and its copy; without, the walk reads the file while
    // a thread aside reads a large copy.
    void TestFile(const std::string& name, const std::string& path) {
        EntryTest test{.target = stack_.back().target, .name = name, .path = path};
        Status source;
        test.in = OpenSourceFile(name, path, source);
        if (!test.in) {
            return;
        }
        test.size = source.size;
        if (pool_) {
            HandToWorkers(std::move(test));
            return;
        }
        ReadBoth(test, hasher_, &hashAside_);
        SettleTest(test);
    }

    // On any thread: reads the file into its hash and compares its copy with it.
    void ReadBoth(EntryTest& test, FileHasher& hasher, HashAside* aside) {
        CopyToCompare copy = OpenCopy(test.target, test.name, test.size);
        const bool hashedAside = aside != nullptr && copy.file && test.size >= kHashAsideFrom;
        if (hashedAside) {
            aside->Start(std::move(copy.file), test.size);
        }
        test.end = hasher.Hash(
            test.in, test.size, [this] { return Proceed(); },
            [&](std::uint64_t bytes) {
                test.counted += bytes;
                AddBytes(bytes);
            },
            test.original, test.problem);
        test.in.Close();
        if (test.end != HashEnd::Done) {
            if (hashedAside) {
                aside->Abandon();
            }
            return;
        }
        if (copy.expected) {
            test.difference =
                CompareCopy(copy, test.size, test.original, hashedAside ? aside : nullptr, hasher);
        }
    }

    // On the walk's thread, in the walk's order: counts the file and reports what was found.
    void SettleTest(const EntryTest& test) {
        const std::uint64_t left = test.size - std::min(test.size, test.counted);
        if (test.end == HashEnd::Failed) {
            FailFile(test.path, left, "Cannot read the file: " + test.problem);
        }
        if (test.end != HashEnd::Done) {
            return;
        }
        observer_.OnChecksum(test.path, HexDigest(test.original));
        FinishFile(left);
        // A comparison the job was cancelled in, or before it was told, counts neither way.
        if (control_.Cancelled()) {
            return;
        }
        if (test.difference && !test.difference->empty()) {
            Report(IssueKind::Failed, test.path, *test.difference);
        } else if (test.difference) {
            ++summary_.done;
        }
    }

    // Why the copy differs from a source of that hash; empty when it does not; nothing when
    // the job was cancelled before the copy was read to its end. A copy read aside is waited
    // for; any other is read with `hasher`.
    std::optional<std::string> CompareCopy(const CopyToCompare& copy, std::uint64_t size,
                                           const XXH128_hash_t& original, HashAside* aside,
                                           FileHasher& hasher) {
        if (!copy.difference.empty()) {
            return copy.difference;
        }
        XXH128_hash_t copied{};
        std::string problem;
        const HashEnd end = aside != nullptr ? aside->Finish(copied, problem)
                                             : hasher.Hash(
                                                   copy.file, size, [this] { return Proceed(); },
                                                   {}, copied, problem);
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
        if (const SystemError error = level.source->ReadLink(name, text)) {
            Report(IssueKind::Failed, path, "Cannot read the link: " + error.Message());
            return;
        }
        if (!level.target) {
            return;
        }
        std::string copied;
        if (const SystemError error = level.target->ReadLink(name, copied)) {
            Report(IssueKind::Failed, path,
                   error.Is(Failure::NotFound) ? std::string("Missing at the target")
                   : error.Is(Failure::NotLink)
                       ? std::string("At the target it is not a link")
                       : "Cannot read its copy at the target: " + error.Message());
        } else if (copied != text) {
            Report(IssueKind::Failed, path, "The copy differs from the source");
        } else {
            ++summary_.done;
        }
    }

    // Lists each entry of the copy that the source folder does not have.
    void ReportExtras(const Level& level) {
        SystemError error;
        const Folder copy = level.target->Reopen(error);
        Entry entry;
        Status info;
        while (copy && copy.Next(entry)) {
            if (level.source->StatusOf(entry.name, info).Is(Failure::NotFound)) {
                Report(IssueKind::Failed, PathIn(targetPath_, entry.name),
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

    // Where the job writes: the target, or for Restore the folder that holds the listed ones.
    std::string destination_;
    Folder target_;
    std::uint64_t targetVolume_ = 0;
    std::unique_ptr<WriterLock> writerLock_;
    TargetFilesystems filesystems_;
    Stop stop_ = Stop::None;
    std::atomic<bool> stopping_{false}; // stop_ is set, as the workers see it
    bool removeBetweenFolders_ = false;
    std::vector<Source>* sources_ = nullptr;
    const Source* listed_ = nullptr;
    bool sharedTargetsMarked_ = false;
    FileId destinationRoot_;
    const std::size_t maxDepth_;
    bool cleanStale_ = false;
    bool permissionsNoted_ = false;
    bool sourceKeepsPermissions_ = true;
    const LocalTime started_;
    Exclusions exclusions_;
    std::optional<VersionKeeper> keeper_;
    std::optional<FileId> versionsFolder_;

    std::vector<Level> stack_;
    std::string path_;
    std::string targetPath_;
    std::string listedParent_;
    FolderTable folders_;
    ClaimedNames claims_;

    std::uint64_t countedFiles_ = 0;
    std::uint64_t countedBytes_ = 0;

    std::vector<PendingRemoval> pending_;
    std::uint64_t pendingBytes_ = 0;
    std::size_t heldFolders_ = 0;

    FileHasher hasher_;
    HashAside hashAside_{control_};

    bool settling_ = false;
    // Last: its threads end before anything they use goes.
    std::unique_ptr<Pool> pool_;
};

} // namespace

Summary RunJob(const Job& job, Control& control, ProgressBoard& board, Observer& observer,
               const EngineOptions& options) {
    return JobRunner(job, control, board, observer, options).Run();
}

} // namespace velcrest::copier
