/*
 * Works out what a job would do to each listed folder, in file counts and bytes, by running the
 * copier engine with its preview flag set. The request's words and folders are checked first; what
 * passes goes to the engine in temporary list files, and an observer adds up what the engine
 * reports. That work happens on the calling thread; a wrapper moves it to a detached thread and
 * posts the outcome back, and the space check reduces the outcome to two byte counts. The thread
 * shares a small run object with the wrapper, through which a cancel reaches both the engine and
 * the callback.
 */
#include "job/jobPreview.h"

#include "copier/files.h"
#include "copier/options.h"
#include "copier/paths.h"
#include "job/restoreRequest.h"
#include "platform/listfile.h"
#include "platform/paths.h"
#include "ui/dialogs.h"

#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

namespace velcrest {

namespace {

// A list file (of folders, or of patterns) that lives as long as the engine reads it.
class PreviewList {
public:
    // If writing fails, the destructor does not run, because the object was never fully
    // constructed, so the file just created has to be deleted here.
    explicit PreviewList(const std::vector<std::string>& lines) : path_(CreateTempListFile()) {
        try {
            WriteListFile(path_, lines);
        } catch (...) {
            DeleteListFile(path_);
            throw;
        }
    }
    ~PreviewList() { DeleteListFile(path_); }
    // Each object deletes its file when it goes, so a copy would take the file away from the other
    // one.
    PreviewList(const PreviewList&) = delete;
    PreviewList& operator=(const PreviewList&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Counts each finding of the engine for the whole job and for the listed folder it lies in.
class Tally : public copier::Observer {
public:
    // Both arguments are held by reference and must outlive the tally. `folders` are the paths as
    // the engine reports them, and entry i must belong to `outcome.folders[i]`, since one index
    // serves both.
    Tally(PreviewOutcome& outcome, const std::vector<std::string>& folders)
        : outcome_(outcome), folders_(folders) {}

    void OnPlanned(const copier::PlannedFile& file) override {
        ForEachCount(file.path, [&](PreviewCounts& counts) { CountPlanned(counts, file); });
    }

    // An issue with a single file inside a listed folder is only counted. It also becomes a notice
    // when it concerns the listed folder itself or lies outside them all, unless it merely says
    // that something is unchanged.
    void OnIssue(const copier::Issue& issue) override {
        const std::size_t folder = FolderOf(issue.path);
        if (!issue.unchanged && (folder == kNone || folders_[folder] == issue.path)) {
            outcome_.notices.push_back(issue.path + ": " + issue.reason);
        }
        ForEachCount(issue.path, [&](PreviewCounts& counts) {
            if (issue.kind == copier::IssueKind::Failed) {
                ++counts.failed;
            } else if (issue.unchanged) {
                ++counts.unchanged;
            } else {
                ++counts.skipped;
            }
        });
    }

    void OnNote(const std::string& text) override { outcome_.notices.push_back(text); }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    static void CountPlanned(PreviewCounts& counts, const copier::PlannedFile& file) {
        switch (file.action) {
        case copier::PlannedAction::Add:
            ++counts.add;
            break;
        case copier::PlannedAction::Replace:
            ++counts.replace;
            break;
        case copier::PlannedAction::Rename:
            ++counts.rename;
            break;
        case copier::PlannedAction::RemoveSource:
            ++counts.removeFromSource;
            break;
        case copier::PlannedAction::Exclude:
            // Returning instead of breaking skips the addition of the bytes below.
            return; // left out: neither written nor counted
        }
        counts.bytes += file.bytes;
    }

    template <typename Count> void ForEachCount(const std::string& path, Count count) {
        count(outcome_.total);
        if (const std::size_t folder = FolderOf(path); folder != kNone) {
            count(outcome_.folders[folder]);
        }
    }

    // The listed folder that is the path or holds it.
    std::size_t FolderOf(const std::string& path) const {
        // The first match wins. The character after the prefix must be a separator: "/r/Docs2/a"
        // starts with "/r/Docs", but its next character is "2", so it is not counted there, while
        // "/r/Docs/a" is.
        for (std::size_t i = 0; i < folders_.size(); ++i) {
            const std::string& folder = folders_[i];
            if (path.starts_with(folder) &&
                (path.size() == folder.size() || copier::IsSeparator(path[folder.size()]))) {
                return i;
            }
        }
        return kNone;
    }

    PreviewOutcome& outcome_;
    const std::vector<std::string>& folders_;
};

struct PreviewedJob {
    copier::Operation operation = copier::Operation::Copy;
    copier::ExistingMode existing = copier::ExistingMode::OverwriteOlder;
};

// An unknown word gives no operation and so compares unequal, which makes it no restore.
bool IsRestore(const PreviewRequest& request) {
    return copier::OperationOfWord(request.operation) == copier::Operation::Restore;
}

// Copy, Move and Restore write; Test and words the copier does not know have nothing to
// preview.
std::optional<PreviewedJob> ReadWords(const PreviewRequest& request, PreviewOutcome& outcome) {
    const auto operation = copier::OperationOfWord(request.operation);
    const auto existing = copier::ExistingModeOfSwitch(request.existingFileSwitch);
    if (operation == copier::Operation::Test) {
        outcome.notices.emplace_back("Test writes nothing: there is nothing to preview");
    } else if (!operation) {
        outcome.notices.push_back("Unknown operation \"" + request.operation + "\"");
    }
    if (!existing) {
        outcome.notices.push_back("Unknown existing-file switch \"" + request.existingFileSwitch +
                                  "\"");
    }
    // Both words are looked at before this, so two mistakes give two notices. The test relies on
    // being called with an outcome that has no notices yet; past it, both values are present.
    if (!outcome.notices.empty()) {
        return std::nullopt;
    }
    return PreviewedJob{*operation, *existing};
}

// Whether the listed folder takes part, as the job finds it; a notice says why not.
bool TakesPart(const PreviewRequest& request, const std::string& name, const std::string& path,
               PreviewOutcome& outcome) {
    std::string reason =
        WhyLeftOut(name, path, IsRestore(request), request.target.root, request.fromVersion);
    if (reason.empty()) {
        return true;
    }
    outcome.notices.push_back(std::move(reason));
    return false;
}

// The listed folders' full paths, as the job would write them into its list; the others are
// told as the job tells them.
std::vector<std::string> ExistingFolders(const PreviewRequest& request, PreviewOutcome& outcome) {
    if (request.rootDirectory.empty()) {
        outcome.notices.emplace_back("Missing root directory assignment.");
        return {};
    }
    if (!DirectoryExists(request.rootDirectory)) {
        outcome.notices.push_back("Path \"" + request.rootDirectory + "\" does not exist");
        return {};
    }
    // No return is needed: the loop has nothing to do, and the empty result ends the preview in
    // the caller.
    if (request.names.empty()) {
        outcome.notices.emplace_back("You must define at least one Source Folder location");
    }
    std::vector<std::string> folders;
    for (const std::string& name : request.names) {
        std::string path = JoinPath(request.rootDirectory, name);
        if (!IsFolderName(name)) {
            outcome.notices.push_back("\"" + name +
                                      "\" is not the name of a folder in the root directory; "
                                      "skipped");
        } else if (TakesPart(request, name, path, outcome)) {
            // The two lists grow together, which keeps a folder's path and its counts at the same
            // index.
            outcome.folders.push_back({name});
            folders.push_back(std::move(path));
        }
    }
    return folders;
}

// For a restore, where each counted folder's copy lies.
std::vector<std::string> CopyFolders(const PreviewRequest& request, const PreviewOutcome& outcome) {
    // Built from the counted folders rather than the requested names, so that the indexes still
    // match when some names were left out.
    std::vector<std::string> copies;
    for (const PreviewCounts& folder : outcome.folders) {
        copies.push_back(
            RestoreSourceFolder(request.target.root, request.fromVersion, folder.folder));
    }
    return copies;
}

} // namespace

// Sums the numbers only; `folder` keeps its own name.
void PreviewCounts::Add(const PreviewCounts& other) {
    add += other.add;
    replace += other.replace;
    rename += other.rename;
    removeFromSource += other.removeFromSource;
    unchanged += other.unchanged;
    skipped += other.skipped;
    failed += other.failed;
    bytes += other.bytes;
}

// A job that needs exactly the free space fits.
PreviewFit PreviewOutcome::Fit() const {
    if (!space) {
        return PreviewFit::Unknown;
    }
    return total.bytes <= space->free ? PreviewFit::Fits : PreviewFit::DoesNotFit;
}

// The subtraction is unsigned and is made only when the bytes exceed the free space, so it cannot
// wrap. With 700 bytes to write and 500 free, 200 are missing.
std::uint64_t PreviewOutcome::Missing() const {
    return Fit() == PreviewFit::DoesNotFit ? total.bytes - space->free : 0;
}

PreviewOutcome PreviewJob(const PreviewRequest& request, copier::Control& control,
                          const JobPreview::Engine& engine) {
    PreviewOutcome outcome;
    const auto words = ReadWords(request, outcome);
    if (!words) {
        return outcome;
    }
    const std::vector<std::string> folders = ExistingFolders(request, outcome);
    // Leaves `complete` false and the space unread, so the fit is unknown.
    if (folders.empty()) {
        return outcome;
    }
    try {
        const PreviewList list(folders);
        copier::Job job{words->operation, list.path(), request.target.root, words->existing};
        job.preview = true;
        job.fromVersion = request.fromVersion;
        // Declared outside the `if` so that the pattern file still exists when the engine reads
        // it; it is deleted at the end of the `try` block.
        std::optional<PreviewList> patterns;
        if (!request.excludePatterns.empty()) {
            job.excludeFile = patterns.emplace(request.excludePatterns).path();
        }
        copier::ProgressBoard board;
        // The engine names files by where it reads them: for a restore, the copies.
        const std::vector<std::string> read =
            IsRestore(request) ? CopyFolders(request, outcome) : folders;
        Tally tally(outcome, read);
        // When the engine throws, `complete` stays false but the counts gathered so far remain,
        // and the drive's space is still read below. A fit can therefore rest on a partial total,
        // and callers must look at `complete` too.
        outcome.complete = engine(job, control, board, tally).Succeeded();
    } catch (const std::exception& error) {
        outcome.notices.emplace_back(error.what());
    }
    // A restore writes into the root, not onto the drive.
    if (!IsRestore(request)) {
        outcome.space = ReadDriveSpace(request.target);
    }
    return outcome;
}

// Owned jointly by the JobPreview and its thread. `control` asks the engine to stop; `abandoned`
// keeps an outcome already on its way from being delivered.
struct JobPreview::Run {
    copier::Control control;
    std::atomic<bool> abandoned{false};
};

JobPreview::JobPreview(UiThread& ui, Engine engine) : ui_(ui), engine_(std::move(engine)) {}

JobPreview::~JobPreview() {
    Cancel();
}

copier::Summary JobPreview::RunEngine(const copier::Job& job, copier::Control& control,
                                      copier::ProgressBoard& board, copier::Observer& observer) {
    return copier::RunJob(job, control, board, observer);
}

// An earlier preview is cancelled first, so only the latest one can call its `done`. The thread
// holds `ui` by reference, so the UiThread has to outlive it; the rest it owns or shares.
void JobPreview::Start(PreviewRequest request, Done done) {
    Cancel();
    run_ = std::make_shared<Run>();
    // Detached: a share that does not answer may hold the thread past this object's end; it
    // keeps what it works with.
    std::thread([run = run_, &ui = ui_, engine = engine_, request = std::move(request),
                 done = std::move(done)] {
        PreviewOutcome outcome;
        try {
            outcome = PreviewJob(request, run->control, engine);
        } catch (const std::exception& error) {
            // An exception leaving a thread's function would end the program, and PreviewJob
            // catches only those raised around the engine's run.
            outcome.notices.emplace_back(error.what());
        }
        ui.Post([run, done, outcome = std::move(outcome)] {
            // Checked at delivery rather than before posting, so a cancel made while the outcome
            // waits in the queue still counts.
            if (!run->abandoned) {
                done(outcome);
            }
        });
    }).detach();
}

// Resetting gives up this object's share only; the thread's own share keeps the Run alive until it
// has finished. Without a run this does nothing.
void JobPreview::Cancel() {
    if (run_) {
        run_->abandoned = true;
        run_->control.Cancel();
        run_.reset();
    }
}

JobSpaceCheck::JobSpaceCheck(UiThread& ui, JobPreview::Engine engine)
    : preview_(ui, std::move(engine)) {}

// Gives no answer in numbers when the preview was incomplete or the space is unknown. A restore
// always ends that way, since PreviewJob reads no drive space for it.
void JobSpaceCheck::Start(const PreviewRequest& request, Done done) {
    preview_.Start(request, [done = std::move(done)](const PreviewOutcome& outcome) {
        if (outcome.complete && outcome.space) {
            done(SpaceNeed{outcome.total.bytes, outcome.space->free});
        } else {
            done(std::nullopt);
        }
    });
}

} // namespace velcrest
