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

    // Once the copier has ended.
    std::string ended;
    std::optional<ProgramExit> exit;
    std::optional<CopierCounts> counts;
    // Velcrest ended before the copier did, and nothing told how the copier ended.
    bool outcomeLost = false;
    // Why the copier could not be started, when it could not.
    std::string startError;
};

// How a run turned out, for people.
enum class RunOutcome { Running, Succeeded, Failed, NotKnown };

// The history of backup runs: one file per user in the state folder, JSON lines, one record
// per event of a run (its start, the copier's end as Velcrest saw it, the copier's own
// account). Records are appended atomically under a lock; the file keeps the newest few
// thousand runs. A file that cannot be read is set aside and a fresh one begun, so that a
// damaged history never stands in the way of a backup.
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

    // The runs, newest first. When the file cannot be read it is set aside first, and
    // `problem` (when given) tells what was wrong and where the file went; the list is then
    // empty. Raises IoError when the file cannot be read or set aside at all.
    std::vector<RunRecord> Runs(std::string* problem = nullptr) const;

    // The newest run, read from the end of the file alone, so that it is quick however long
    // the history is; nothing when there is none or it cannot be read.
    std::optional<RunRecord> LastRun() const;

private:
    void Append(const std::string& line);

    std::string path_;
    std::size_t runsKept_;
    std::size_t shrinkAbove_;
};

// How the run turned out; `pending` are the runs whose copier this process still watches.
RunOutcome OutcomeOf(const RunRecord& run, const std::set<std::string>& pending);

// "Done", "Failed: exit status 3", "Failed: ended by signal 9 (Killed)", "Running",
// "Not known"; with the copier's counts when it gave them ("Done: 120 copied, 3 skipped,
// 0 failed").
std::string OutcomeText(const RunRecord& run, const std::set<std::string>& pending);

// The outcome in a word, for a status bar: "Done", "Failed", "Running", "Not known".
std::string BriefOutcomeText(const RunRecord& run, const std::set<std::string>& pending);

// When the run started, in the user's local time: "2026-12-14 10:34". For the
// user-interface thread.
std::string LocalStartText(const RunRecord& run);

// The run's target as people know it: "E: STICK", or "E:" for a volume without a label.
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
