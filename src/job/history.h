#pragma once

#include "platform/launcher.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velcrest {

// What the copier itself counted, when it says: velcrest-copy records its counts when it
// ends.
struct CopierCounts {
    std::int64_t copied = 0;
    std::int64_t skipped = 0;
    std::int64_t failed = 0;
    // Files it replaced and kept as versions, and files and folders the exclusions left
    // out; 0 in records written before it counted them.
    std::int64_t kept = 0;
    std::int64_t excluded = 0;
};

// One backup run, as far as it is known.
struct RunRecord {
    std::string id;
    std::string started; // UTC, "2026-12-14T09:34:00Z"
    std::string targetLetter;
    std::string targetRoot;
    std::string targetLabel; // the volume's label, else the name the drive list shows
    std::string targetVolume;
    std::string operation;
    std::string existingFiles;
    std::string closeSwitch;
    std::int64_t folders = 0; // written to the list file
    std::int64_t skipped = 0; // listed, but with no folder
    std::string listFile;
    // The copier was asked to keep the files it replaces (velcrest-copy's /KeepVersions).
    bool keepVersions = false;
    // For a restore from kept versions: the dated folder it took them from.
    std::string fromVersion;

    // Once the copier has ended.
    std::string ended;
    std::optional<ProgramExit> exit;
    std::optional<CopierCounts> counts;
    // Velcrest ended before the copier did, and nothing told how the copier ended.
    bool outcomeLost = false;
    // Why the copier could not be started, when it could not.
    std::string startError;
    // Why the job stopped before it started the copier, when it did: each error it logged.
    std::vector<std::string> errors;
};

// How a run turned out, for people. A run that copied all it was given but found some
// listed folders missing is a warning.
enum class RunOutcome { Running, Succeeded, Warning, Failed, NotKnown };

// The history of backup runs: one file per user in the state folder, JSON lines, one record
// per event of a run (its start, the copier's end as Velcrest saw it, the copier's own
// account), or one record for a run that stopped before the copier started. Records are
// appended atomically under a lock, each on a line of its own; the file keeps the newest few
// thousand runs. A line that cannot be read costs that line alone: the others are read, and
// the history never stands in the way of a backup.
class History {
public:
    // The runs kept at most.
    static constexpr std::size_t kRunsKept = 2000;

    // The file is shrunk to the newest `runsKept` runs once it holds more than `shrinkAbove`
    // bytes.
    explicit History(std::string path = DefaultPath(), std::size_t runsKept = kRunsKept,
                     std::size_t shrinkAbove = 4 * 1024 * 1024);

    // $XDG_STATE_HOME/Quenmoor/history.jsonl on Linux, the local application-data folder's
    // Quenmoor\history.jsonl on Windows.
    static std::string DefaultPath();

    // A new run's identity.
    static std::string NewRunId();

    // The time now, as the records keep it.
    static std::string Now();

    const std::string& path() const { return path_; }

    // Each raises IoError when the record cannot be written.
    void RecordStart(const RunRecord& run);
    void RecordEnd(const std::string& runId, const ProgramExit& exit);
    void RecordStartFailure(const std::string& runId, const std::string& reason);
    void RecordCopierEnd(const std::string& runId, const ProgramExit& exit,
                         const CopierCounts& counts);
    void RecordOutcomeLost(const std::string& runId);
    // A run that stopped before the copier was started, with its errors, in one record.
    void RecordFailedRun(const RunRecord& run);

    // The runs, newest first. Lines that cannot be read are passed over, and `problem` (when
    // given) names them. Raises IoError when the file cannot be read at all.
    std::vector<RunRecord> Runs(std::string* problem = nullptr) const;

    // The newest run, read from the end of the file alone, so that it is quick however long
    // the history is; nothing when there is none or the file cannot be read.
    std::optional<RunRecord> LastRun() const;

private:
    void Append(const std::string& line);

    std::string path_;
    std::size_t runsKept_;
    std::size_t shrinkAbove_;
};

// How the run turned out; `pending` are the runs whose copier this process still watches.
RunOutcome OutcomeOf(const RunRecord& run, const std::set<std::string>& pending);

// "Done", "Warning: 2 of 5 folders missing", "Failed: exit status 3", "Failed: ended by
// signal 9 (Killed)", "Failed: Target drive does not exist", "Running", "Not known"; with
// the copier's counts when it gave them ("Done: 120 copied, 3 skipped, 0 failed"), the files
// kept as versions when it was asked to keep them, and what it left out when it did
// ("…, 0 failed, 2 kept as versions, 40 excluded").
std::string OutcomeText(const RunRecord& run, const std::set<std::string>& pending);

// The outcome in a word, for a status bar: "Done", "Warning", "Failed", "Running", "Not known".
std::string BriefOutcomeText(const RunRecord& run, const std::set<std::string>& pending);

// When the run started, in the user's local time: "2026-12-14 10:34". For the
// user-interface thread.
std::string LocalStartText(const RunRecord& run);

// What the run did: "Copy", "Restore", "Restore from 2026-08-01 203015".
std::string OperationText(const RunRecord& run);

// The run's target as people know it: "E: STICK", "E:" for a volume without a label, "no
// target drive" for a run that had none.
std::string TargetText(const RunRecord& run);

// The runs this process has started whose copier has not ended yet. When the program ends,
// their outcome is recorded as not known (unless the copier records its own).
class PendingRuns {
public:
    static void Add(const std::string& runId);
    static void Remove(const std::string& runId);
    static std::set<std::string> Ids();
    // Records "not known" for each pending run; errors are swallowed, as the program is ending.
    static void RecordOutcomesLost(History& history);
};

} // namespace velcrest
