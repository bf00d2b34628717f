#include "copier/engine.h"

#include "copier/directory.h"
#include "copier/fileops.h"
#include "copier/listfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace velcrest::copier {

namespace {

constexpr std::size_t kReadBuffer = 1024 * 1024;
constexpr std::uint64_t kCountsPerUpdate = 1024;
// Ownership is not copied, so neither are set-user-ID, set-group-ID and sticky bits: a copy
// made by root must not turn someone's program into one that runs as root.
constexpr mode_t kKeptPermissions = 0777;

std::string Message(int error) {
    return std::strerror(error);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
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
    std::string reason;
};

Decision Write(Placement placement) {
    return {Decision::Action::Write, placement, {}};
}
Decision Skip(std::string reason) {
    return {Decision::Action::Skip, Placement::NoReplace, std::move(reason)};
}
Decision Fail(std::string reason) {
    return {Decision::Action::Fail, Placement::NoReplace, std::move(reason)};
}

// What the existing-file switch makes of an entry already at the target.
Decision DecideForExisting(ExistingMode mode, const struct stat& existing,
                           const struct stat& source, TimeGranularity granularity) {
    const bool folderInTheWay = S_ISDIR(existing.st_mode);
    const char* const kFolderInTheWay = "A folder of the same name is in the way at the target";
    switch (mode) {
    case ExistingMode::SkipAll:
        return Skip(folderInTheWay ? "A folder of the same name exists at the target"
                                   : "It exists at the target");
    case ExistingMode::OverwriteAll:
        return folderInTheWay ? Fail(kFolderInTheWay) : Write(Placement::Replace);
    case ExistingMode::OverwriteOlder:
        if (folderInTheWay) {
            return Fail(kFolderInTheWay);
        }
        return OlderThan(existing.st_mtim, source.st_mtim, granularity)
                   ? Write(Placement::Replace)
                   : Skip("The file at the target is as new or newer");
    case ExistingMode::OverwriteDiffSize:
        if (folderInTheWay) {
            return Fail(kFolderInTheWay);
        }
        return existing.st_size != source.st_size
                   ? Write(Placement::Replace)
                   : Skip("The file at the target has the same size");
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

// The filesystems written to, each with an open folder to flush it through.
class TargetFilesystems {
public:
    void Track(int dirFd, dev_t device) {
        if (!folders_.contains(device)) {
            folders_.emplace(device,
                             UniqueFd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
        }
    }
    // Returns 0 or the first error.
    int FlushAll() const {
        int first = 0;
        for (const auto& [device, folder] : folders_) {
            if (folder && ::syncfs(folder.get()) != 0 && first == 0) {
                first = errno;
            }
        }
        return first;
    }

private:
    std::map<dev_t, UniqueFd> folders_;
};

struct Source {
    std::string path;
    std::string name;
};

// A folder at the target, open for writing into.
struct DestinationFolder {
    UniqueFd fd;
    FileId id;
    bool created = false;
};

// A source entry whose copy is done, waiting for the flush that lets it be removed.
struct PendingRemoval {
    std::string path;
    bool folder = false;
    FileId id;
    off_t size = 0;
    timespec modified{};
};

struct HashStateDeleter {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

class JobRunner {
public:
    JobRunner(const Job& job, Control& control, ProgressBoard& board, Observer& observer,
              const EngineOptions& options)
        : job_(job), control_(control), board_(board), observer_(observer), options_(options),
          copier_(options.chunkBytes), umask_(CurrentUmask()) {}

    Summary Run() {
        const std::vector<Source> sources = ReadSources();
        if (!sources.empty() && (Testing() || OpenTarget())) {
            Count(sources);
            SetPhase(Phase::Working);
            for (const Source& source : sources) {
                if (!Proceed()) {
                    break;
                }
                Process(source);
            }
            FlushRemovals();
            if (job_.operation == Operation::Copy) {
                FlushTarget();
            }
        }
        summary_.cancelled = control_.Cancelled();
        SetPhase(Phase::Finished);
        return summary_;
    }

private:
    static mode_t CurrentUmask() {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }

    bool Testing() const { return job_.operation == Operation::Test; }
    bool Moving() const { return job_.operation == Operation::Move; }

    // --- reporting and progress ---

    void Report(IssueKind kind, const std::string& path, const std::string& reason) {
        (kind == IssueKind::Failed ? summary_.failed : summary_.skipped) += 1;
        board_.Update([&](Progress& progress) {
            (kind == IssueKind::Failed ? progress.failed : progress.skipped) += 1;
        });
        observer_.OnIssue({kind, path, reason});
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

    void SkipFile(const std::string& path, std::uint64_t bytesLeft, const std::string& reason) {
        Report(IssueKind::Skipped, path, reason);
        FinishFile(bytesLeft);
    }

    void SkipSpecial(const std::string& path) {
        SkipFile(path, 0, "Not a file, folder or link (a device, socket or pipe); skipped");
    }

    void Succeeded(const std::string& path, const struct stat& source, bool folder) {
        if (Moving()) {
            QueueRemoval(path, source, folder);
        } else if (!folder) {
            ++summary_.done;
        }
    }

    bool Proceed() {
        return control_.Checkpoint([&](bool paused) {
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
        return sources;
    }

    bool OpenTarget() {
        targetFd_.reset(::open(job_.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        if (!targetFd_ || ::fstat(targetFd_.get(), &info) != 0) {
            Report(IssueKind::Failed, job_.target,
                   "Cannot open the target folder: " + Message(errno));
            return false;
        }
        filesystems_.Track(targetFd_.get(), info.st_dev);
        granularity_ = ProbeTimeGranularity(targetFd_.get());
        return true;
    }

    static UniqueFd OpenListedFolder(const std::string& path) {
        return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    // --- counting ---

    void Count(const std::vector<Source>& sources) {
        for (const Source& source : sources) {
            Directory folder(OpenListedFolder(source.path));
            if (folder.ok()) {
                CountTree(folder);
            }
        }
        PublishCount();
    }

    void CountTree(Directory& folder) {
        Entry entry;
        while (!control_.Cancelled() && folder.Next(entry)) {
            if (entry.type == EntryType::Directory) {
                Directory child(Directory::OpenChild(folder.fd(), entry.name));
                if (child.ok()) {
                    CountTree(child);
                }
                continue;
            }
            struct stat info {};
            if (entry.type == EntryType::File &&
                ::fstatat(folder.fd(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                countedBytes_ += static_cast<std::uint64_t>(info.st_size);
            }
            if (++countedFiles_ % kCountsPerUpdate == 0) {
                PublishCount();
            }
        }
    }

    void PublishCount() {
        board_.Update([&](Progress& progress) {
            progress.filesTotal = countedFiles_;
            progress.bytesTotal = countedBytes_;
        });
    }

    // --- walking ---

    void Process(const Source& source) {
        UniqueFd fd = OpenListedFolder(source.path);
        if (!fd) {
            Report(IssueKind::Failed, source.path, "Cannot open the folder: " + Message(errno));
        } else if (Testing()) {
            TestFolder(std::move(fd), source.path);
        } else {
            CopyFolder(std::move(fd), source.path, targetFd_.get(), source.name, true);
        }
    }

    // Calls visit(entry, path) for each entry of the folder until the end or a cancel, and
    // reports a folder that could not be read to its end.
    template <typename Visit> void VisitEntries(UniqueFd fd, const std::string& path, Visit visit) {
        Directory folder(std::move(fd));
        Entry entry;
        while (folder.ok() && Proceed() && folder.Next(entry)) {
            visit(folder, entry, JoinPath(path, entry.name));
        }
        if (folder.error() != 0) {
            Report(IssueKind::Failed, path, "Cannot read the folder: " + Message(folder.error()));
        }
    }

    // Opens a subfolder for reading, reporting it when it cannot be opened.
    UniqueFd OpenSubfolder(const Directory& parent, const Entry& entry, const std::string& path) {
        UniqueFd fd = Directory::OpenChild(parent.fd(), entry.name);
        if (!fd) {
            Report(IssueKind::Failed, path, "Cannot open the folder: " + Message(errno));
        }
        return fd;
    }

    // --- copy and move ---

    void CopyFolder(UniqueFd fd, const std::string& path, int parentFd, const std::string& name,
                    bool listed) {
        struct stat source {};
        if (::fstat(fd.get(), &source) != 0) {
            Report(IssueKind::Failed, path, "Cannot read the folder: " + Message(errno));
            return;
        }
        if (!listed && FileId::Of(source) == destinationRoot_) {
            Report(IssueKind::Skipped, path,
                   "The folder is being copied into this one; it is not copied into itself");
            return;
        }
        DestinationFolder destination;
        if (!OpenDestinationFolder(parentFd, name, path, destination)) {
            return;
        }
        if (destination.id == FileId::Of(source)) {
            Report(IssueKind::Failed, path, "The folder and its copy would be the same folder");
            return;
        }
        if (listed) {
            destinationRoot_ = destination.id;
        }
        VisitEntries(std::move(fd), path,
                     [&](const Directory& folder, const Entry& entry, const std::string& child) {
                         CopyEntry(folder, entry, child, destination);
                     });
        if (destination.created) {
            KeepFolderMetadata(destination.fd.get(), source);
        }
        Succeeded(path, source, true);
    }

    void CopyEntry(const Directory& folder, const Entry& entry, const std::string& path,
                   const DestinationFolder& destination) {
        switch (entry.type) {
        case EntryType::Directory:
            if (UniqueFd child = OpenSubfolder(folder, entry, path)) {
                CopyFolder(std::move(child), path, destination.fd.get(), entry.name, false);
            }
            break;
        case EntryType::File:
            CopyFile(folder.fd(), entry.name, path, destination);
            break;
        case EntryType::Link:
            CopyLink(folder.fd(), entry.name, path, destination);
            break;
        case EntryType::Special:
            StartFile(path);
            SkipSpecial(path);
            break;
        }
    }

    // Creates the folder at the target, or opens the one there, never through a link.
    bool OpenDestinationFolder(int parentFd, const std::string& name, const std::string& path,
                               DestinationFolder& destination) {
        std::string placed = name;
        if (!MakeDestinationFolder(parentFd, name, path, placed, destination.created)) {
            return false;
        }
        destination.fd = Directory::OpenChild(parentFd, placed);
        struct stat info {};
        if (!destination.fd || ::fstat(destination.fd.get(), &info) != 0) {
            Report(IssueKind::Failed, path,
                   "Cannot open the folder at the target: " + Message(errno));
            return false;
        }
        destination.id = FileId::Of(info);
        filesystems_.Track(destination.fd.get(), info.st_dev);
        return true;
    }

    bool MakeDestinationFolder(int parentFd, const std::string& name, const std::string& path,
                               std::string& placed, bool& created) {
        // Owner-only until its contents are in; its own permissions come last.
        created = ::mkdirat(parentFd, name.c_str(), 0700) == 0;
        if (created) {
            return true;
        }
        if (errno != EEXIST) {
            Report(IssueKind::Failed, path,
                   "Cannot create the folder at the target: " + Message(errno));
            return false;
        }
        struct stat existing {};
        if (::fstatat(parentFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(existing.st_mode)) {
            return true;
        }
        return MakeFolderBesideEntry(parentFd, name, path, placed, created);
    }

    // A file or link holds the folder's name at the target.
    bool MakeFolderBesideEntry(int parentFd, const std::string& name, const std::string& path,
                               std::string& placed, bool& created) {
        int error = 0;
        switch (job_.existing) {
        case ExistingMode::SkipAll:
            Report(IssueKind::Skipped, path, "A file of the same name exists at the target");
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
            Report(IssueKind::Failed, path, "A file of the same name is in the way at the target");
            return false;
        }
        if (!created) {
            Report(IssueKind::Failed, path,
                   "Cannot create the folder at the target: " + Message(error ? error : errno));
        }
        return created;
    }

    static void KeepFolderMetadata(int fd, const struct stat& source) {
        // Best effort: FAT and some network filesystems keep no permissions.
        ::fchmod(fd, source.st_mode & kKeptPermissions);
        const timespec times[2] = {source.st_atim, source.st_mtim};
        ::futimens(fd, times);
    }

    Decision Decide(const DestinationFolder& destination, const std::string& name,
                    const struct stat& source) const {
        // A folder made by this job holds only what the job put there.
        if (destination.created) {
            return Write(Placement::NoReplace);
        }
        struct stat existing {};
        if (::fstatat(destination.fd.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            return DecideForExisting(job_.existing, existing, source, granularity_);
        }
        if (errno == ENOENT) {
            return Write(Placement::NoReplace);
        }
        return Fail("Cannot look at the target: " + Message(errno));
    }

    // Carries out a decision not to write; false when the file is to be written.
    bool SettledWithoutWriting(const Decision& decision, const std::string& path,
                               std::uint64_t size) {
        if (decision.action == Decision::Action::Skip) {
            SkipFile(path, size, decision.reason);
        } else if (decision.action == Decision::Action::Fail) {
            FailFile(path, size, decision.reason);
        }
        return decision.action != Decision::Action::Write;
    }

    // Starts on a file: opens it and reads its details, or reports why it cannot be read
    // and gives an empty descriptor.
    UniqueFd OpenSourceFile(int folderFd, const std::string& name, const std::string& path,
                            struct stat& source) {
        StartFile(path);
        UniqueFd in = OpenForReading(folderFd, name, noAtime_);
        if (!in || ::fstat(in.get(), &source) != 0) {
            FailFile(path, 0, "Cannot open the file: " + Message(errno));
            return {};
        }
        if (!S_ISREG(source.st_mode)) {
            SkipSpecial(path);
            return {};
        }
        return in;
    }

    void CopyFile(int folderFd, const std::string& name, const std::string& path,
                  const DestinationFolder& destination) {
        struct stat source {};
        const UniqueFd in = OpenSourceFile(folderFd, name, path, source);
        if (!in) {
            return;
        }
        const auto size = static_cast<std::uint64_t>(source.st_size);
        const Decision decision = Decide(destination, name, source);
        if (SettledWithoutWriting(decision, path, size)) {
            return;
        }
        TempFile temp;
        const mode_t mode = (source.st_mode & kKeptPermissions) | S_IRUSR | S_IWUSR;
        if (const int error = CreateTempFile(destination.fd.get(), temp, mode); error != 0) {
            FailFile(path, size, "Cannot write at the target: " + Message(error));
            return;
        }
        std::uint64_t counted = 0;
        const CopyOutcome outcome =
            copier_.Copy(in.get(), temp.fd.get(), size, {source.st_dev, destination.id.device},
                         [&](std::uint64_t bytes) {
                             counted += bytes;
                             AddBytes(bytes);
                             return Proceed();
                         });
        std::string problem;
        if (outcome.error != 0) {
            problem = "Cannot copy the data: " + Message(outcome.error);
        } else if (!outcome.cancelled) {
            problem = CompleteTempFile(in.get(), temp.fd, source, outcome.bytes);
        }
        if (outcome.cancelled || !problem.empty()) {
            temp.fd.reset();
            ::unlinkat(destination.fd.get(), temp.name.c_str(), 0);
            if (!problem.empty()) {
                FailFile(path, size - std::min(size, counted), problem);
            }
            return;
        }
        PlaceCopy(destination, temp.name, name, decision.placement, path, source,
                  size - std::min(size, counted));
    }

    // Checks the copy, gives it the source's permissions and times and closes it. Returns
    // what went wrong, or nothing.
    std::string CompleteTempFile(int in, UniqueFd& temp, const struct stat& source,
                                 std::uint64_t copied) const {
        struct stat after {};
        if (::fstat(in, &after) != 0 || after.st_size != source.st_size ||
            !SameInstant(after.st_mtim, source.st_mtim) ||
            copied != static_cast<std::uint64_t>(source.st_size)) {
            return "The file changed while it was being copied";
        }
        // Created with these permissions, unless the umask took some away.
        const mode_t wanted = source.st_mode & kKeptPermissions;
        if (((wanted | S_IRUSR | S_IWUSR) & ~umask_) != wanted &&
            ::fchmod(temp.get(), wanted) != 0 && errno != EPERM && errno != EOPNOTSUPP) {
            return "Cannot set the copy's permissions: " + Message(errno);
        }
        const timespec times[2] = {source.st_atim, source.st_mtim};
        if (::futimens(temp.get(), times) != 0) {
            return "Cannot set the copy's modification time: " + Message(errno);
        }
        if (Moving() && !StoredAsSource(temp.get(), source)) {
            return "The copy does not match the source in size and modification time";
        }
        // Network filesystems report write errors as late as the close.
        if (::close(temp.release()) != 0) {
            return "Cannot write at the target: " + Message(errno);
        }
        return {};
    }

    // What the target filesystem stored, to the granularity of its times. Move relies on it
    // before it removes a source.
    bool StoredAsSource(int fd, const struct stat& source) const {
        struct stat written {};
        return ::fstat(fd, &written) == 0 && written.st_size == source.st_size &&
               SameTime(written.st_mtim, source.st_mtim, granularity_);
    }

    void CopyLink(int folderFd, const std::string& name, const std::string& path,
                  const DestinationFolder& destination) {
        StartFile(path);
        struct stat source {};
        std::string text;
        if (::fstatat(folderFd, name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(source.st_mode) ||
            !ReadLinkText(folderFd, name, static_cast<std::size_t>(source.st_size), text)) {
            FailFile(path, 0, "Cannot read the link: " + Message(errno ? errno : EINVAL));
            return;
        }
        const Decision decision = Decide(destination, name, source);
        if (SettledWithoutWriting(decision, path, 0)) {
            return;
        }
        std::string tempName;
        if (const int error = CreateTempSymlink(destination.fd.get(), text, tempName); error != 0) {
            FailFile(path, 0, "Cannot create the link at the target: " + Message(error));
            return;
        }
        const timespec times[2] = {source.st_atim, source.st_mtim};
        if (::utimensat(destination.fd.get(), tempName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            ::unlinkat(destination.fd.get(), tempName.c_str(), 0);
            FailFile(path, 0, "Cannot set the link's modification time: " + Message(error));
            return;
        }
        PlaceCopy(destination, tempName, name, decision.placement, path, source, 0);
    }

    void PlaceCopy(const DestinationFolder& destination, const std::string& tempName,
                   const std::string& name, Placement placement, const std::string& path,
                   const struct stat& source, std::uint64_t bytesLeft) {
        std::string placed;
        if (const int error = PlaceEntry(destination.fd.get(), tempName, name, placement, placed);
            error != 0) {
            ::unlinkat(destination.fd.get(), tempName.c_str(), 0);
            FailFile(path, bytesLeft, PlacementProblem(error));
            return;
        }
        FinishFile(bytesLeft);
        Succeeded(path, source, false);
    }

    // --- removing moved sources ---

    void QueueRemoval(const std::string& path, const struct stat& source, bool folder) {
        pending_.push_back({path, folder, FileId::Of(source), source.st_size, source.st_mtim});
        pendingBytes_ += folder ? 0 : static_cast<std::uint64_t>(source.st_size);
        if (pending_.size() >= options_.moveBatchEntries ||
            pendingBytes_ >= options_.moveBatchBytes) {
            FlushRemovals();
        }
    }

    // Flushes the target, then removes the sources whose copies are now on it.
    void FlushRemovals() {
        if (pending_.empty()) {
            return;
        }
        const int error = filesystems_.FlushAll();
        for (const PendingRemoval& removal : pending_) {
            if (error == 0) {
                RemoveSource(removal);
            } else if (!removal.folder) {
                Report(IssueKind::Failed, removal.path,
                       "Not removed from the source: writing the copy out to the target "
                       "failed: " +
                           Message(error));
            }
        }
        pending_.clear();
        pendingBytes_ = 0;
    }

    void RemoveSource(const PendingRemoval& removal) {
        if (removal.folder) {
            // Only a folder emptied by the move goes; one that kept anything stays quietly.
            if (::rmdir(removal.path.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST &&
                errno != ENOENT) {
                Report(IssueKind::Failed, removal.path,
                       "Cannot remove the emptied source folder: " + Message(errno));
            }
            return;
        }
        struct stat now {};
        if (::lstat(removal.path.c_str(), &now) != 0 || FileId::Of(now) != removal.id ||
            now.st_size != removal.size || !SameInstant(now.st_mtim, removal.modified)) {
            Report(IssueKind::Failed, removal.path,
                   "The source changed after it was copied; it was not removed");
            return;
        }
        if (::unlink(removal.path.c_str()) != 0) {
            Report(IssueKind::Failed, removal.path,
                   "Cannot remove the source file: " + Message(errno));
            return;
        }
        ++summary_.done;
    }

    void FlushTarget() {
        SetPhase(Phase::Flushing);
        if (const int error = filesystems_.FlushAll(); error != 0) {
            Report(IssueKind::Failed, job_.target,
                   "Writing the copies out to the target failed: " + Message(error));
        }
    }

    // --- test ---

    void TestFolder(UniqueFd fd, const std::string& path) {
        VisitEntries(std::move(fd), path,
                     [&](const Directory& folder, const Entry& entry, const std::string& child) {
                         TestEntry(folder, entry, child);
                     });
    }

    void TestEntry(const Directory& folder, const Entry& entry, const std::string& path) {
        switch (entry.type) {
        case EntryType::Directory:
            if (UniqueFd child = OpenSubfolder(folder, entry, path)) {
                TestFolder(std::move(child), path);
            }
            break;
        case EntryType::File:
            TestFile(folder.fd(), entry.name, path);
            break;
        case EntryType::Link:
            // A link has nothing of its own to read, and is not followed.
            StartFile(path);
            FinishFile(0);
            ++summary_.done;
            break;
        case EntryType::Special:
            StartFile(path);
            SkipSpecial(path);
            break;
        }
    }

    void TestFile(int folderFd, const std::string& name, const std::string& path) {
        struct stat source {};
        const UniqueFd in = OpenSourceFile(folderFd, name, path, source);
        if (!in) {
            return;
        }
        ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        const auto size = static_cast<std::uint64_t>(source.st_size);
        if (!hashState_) {
            hashState_.reset(XXH3_createState());
            buffer_.resize(kReadBuffer);
        }
        XXH3_128bits_reset(hashState_.get());
        std::uint64_t counted = 0;
        for (;;) {
            if (!Proceed()) {
                return;
            }
            const ssize_t got = ::read(in.get(), buffer_.data(), buffer_.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                FailFile(path, size - std::min(size, counted),
                         "Cannot read the file: " + Message(errno));
                return;
            }
            if (got == 0) {
                break;
            }
            XXH3_128bits_update(hashState_.get(), buffer_.data(), static_cast<std::size_t>(got));
            counted += static_cast<std::uint64_t>(got);
            AddBytes(static_cast<std::uint64_t>(got));
        }
        observer_.OnChecksum(path, HexDigest(XXH3_128bits_digest(hashState_.get())));
        FinishFile(size - std::min(size, counted));
        ++summary_.done;
    }

    const Job& job_;
    Control& control_;
    ProgressBoard& board_;
    Observer& observer_;
    const EngineOptions& options_;
    DataCopier copier_;
    Summary summary_;

    UniqueFd targetFd_;
    TargetFilesystems filesystems_;
    TimeGranularity granularity_;
    FileId destinationRoot_;
    const mode_t umask_;
    bool noAtime_ = true;

    std::uint64_t countedFiles_ = 0;
    std::uint64_t countedBytes_ = 0;

    std::vector<PendingRemoval> pending_;
    std::uint64_t pendingBytes_ = 0;

    std::unique_ptr<XXH3_state_t, HashStateDeleter> hashState_;
    std::vector<char> buffer_;
};

} // namespace

Summary RunJob(const Job& job, Control& control, ProgressBoard& board, Observer& observer,
               const EngineOptions& options) {
    return JobRunner(job, control, board, observer, options).Run();
}

} // namespace velcrest::copier
