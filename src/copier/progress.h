#pragma once

#include "copier/options.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace velcrest::copier {

enum class Phase { Counting, Working, Flushing, Finished };

// Where a job stands. Files and bytes count what has been dealt with, whether copied,
// skipped or failed, so that the totals are reached at the end.
struct Progress {
    Phase phase = Phase::Counting;
    std::uint64_t filesTotal = 0;
    std::uint64_t filesDone = 0;
    std::uint64_t bytesTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t failed = 0;
    std::uint64_t skipped = 0;
    std::string currentFile;
    bool paused = false;
    bool stopped = false; // ended before the end: the bar stays where the job got to
};

// The job's progress, written by the job's thread and read by whoever shows it.
class ProgressBoard {
public:
    Progress Snapshot() const {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    template <typename Change> void Update(Change change) {
        std::lock_guard lock(mutex_);
        change(progress_);
    }

private:
    mutable std::mutex mutex_;
    Progress progress_;
};

// Pause and cancel requests from the user (any thread) or a signal handler.
class Control {
public:
    void Pause();
    void Resume();
    void Cancel();
    // Only sets a flag: safe inside a signal handler.
    void CancelFromSignal() noexcept;

    bool Cancelled() const { return cancel_.load(); }
    bool CancelledBySignal() const { return bySignal_.load(); }
    bool Paused() const { return pause_.load(); }

    // Waits while paused, calling onPause(true/false) around the wait. False once cancelled.
    template <typename OnPause> bool Checkpoint(OnPause onPause) {
        if (pause_.load() && !cancel_.load()) {
            onPause(true);
            WaitWhilePaused();
            onPause(false);
        }
        return !cancel_.load();
    }

private:
    void WaitWhilePaused();

    std::atomic<bool> cancel_{false};
    std::atomic<bool> bySignal_{false};
    std::atomic<bool> pause_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

enum class IssueKind { Failed, Skipped };

// A file or folder that was not dealt with as asked, and why.
struct Issue {
    IssueKind kind = IssueKind::Failed;
    std::string path;
    std::string reason;
    // Skipped since its copy at the target is like it: counted, not named, on the terminal.
    bool unchanged = false;
};

// What a preview finds that the job would do to a file.
enum class PlannedAction {
    Add,          // a new file at the target
    Replace,      // over the file of that name there
    Rename,       // beside the file of that name, one of the two under a numbered name
    RemoveSource, // Move: the source goes once its copy is in place
    Exclude,      // left out by the exclusions: neither copied nor counted; a folder's path
                  // ends in a separator
};

struct PlannedFile {
    PlannedAction action = PlannedAction::Add;
    std::string path;
    // From the listed folder's parent on: "Photos/2024/a.jpg".
    std::string relativePath;
    // What the job writes for it.
    std::uint64_t bytes = 0;
};

// Hears of events as they happen, on the job's thread.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void OnIssue(const Issue& /*issue*/) {}
    virtual void OnFileStarted(const std::string& /*path*/) {}
    virtual void OnChecksum(const std::string& /*path*/, const std::string& /*hexDigest*/) {}
    // Something the user should know once about the whole job, not a failure.
    virtual void OnNote(const std::string& /*text*/) {}
    // A preview's finding for one file.
    virtual void OnPlanned(const PlannedFile& /*file*/) {}
};

struct Summary {
    std::uint64_t done = 0;
    std::uint64_t failed = 0;
    std::uint64_t skipped = 0; // unchanged files among them
    bool cancelled = false;
    std::uint64_t unchanged = 0;
    // Files at the target moved into the run's versions folder before being replaced.
    std::uint64_t kept = 0;
    // Files and folders left out by the exclusions, each folder once.
    std::uint64_t excluded = 0;

    bool Succeeded() const { return failed == 0 && !cancelled; }
};

// Speed over the last few seconds, from samples of the bytes done.
class RateMeter {
public:
    using Clock = std::chrono::steady_clock;

    void Sample(Clock::time_point when, std::uint64_t bytesDone);
    // Forgets the history, as after a pause.
    void Restart() { samples_.clear(); }
    std::optional<double> BytesPerSecond() const;
    std::optional<double> SecondsLeft(std::uint64_t bytesLeft) const;

private:
    struct Sample_ {
        Clock::time_point when;
        std::uint64_t bytes;
    };
    std::deque<Sample_> samples_;
};

// Texts shared by the terminal and the window.
std::string FormatBytes(std::uint64_t bytes);
std::string FormatRate(double bytesPerSecond);
std::string FormatDuration(double seconds);
std::string FormatCount(std::uint64_t value);
// "12 of 340 files · 1.2 GiB of 3.4 GiB"
std::string FormatAmounts(const Progress& progress);
// "85.3 MiB/s · 0:42 left", or empty before the speed is known.
std::string FormatSpeed(const Progress& progress, const RateMeter& meter);
// 0..1000, by bytes and files together; 1000 once a job has run to its end.
int Permille(const Progress& progress);

} // namespace velcrest::copier

namespace velcrest::copier {

// "Copying", "Moving", "Testing", "Restoring".
std::string OperationActivity(Operation operation);
// "Done: 3 files copied, 2,877 unchanged, 2 skipped, 1 kept as a version, 40 excluded." and
// the like; a count of none is left out.
std::string FormatSummary(const Summary& summary, Operation operation);
// "Copying 45%", "Paused 45%", "Counting: 1,024 files, 1.2 GiB" and the like.
std::string FormatPhase(const Progress& progress, Operation operation);
// The phase, the amounts and the speed in one line, for the terminal.
std::string FormatStatusLine(const Progress& progress, const RateMeter& meter, Operation operation);

} // namespace velcrest::copier
