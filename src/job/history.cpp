/*
 * Keeps a log of backup runs, one JSON record a line, and tells from it how each run went. A run
 * begins with a "start" or "failed" record, and later "end", "copier" or "lost" records carry the
 * same id; the Record methods write them through Append. Runs and LastRun replay the lines in file
 * order through Parse and Apply, which join them by id into RunRecords. OutcomeOf then judges a
 * record together with the ids in PendingRuns, a set shared by the whole process under a mutex,
 * and the text functions put the result into words.
 */
#include "job/history.h"

#include "job/calendar.h"
#include "platform/errors.h"
#include "platform/statefile.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <unordered_set>

namespace velcrest {

namespace {

using Json = nlohmann::json;

// The format must take an int, two unsigned and three int values, in the order year, month, day,
// hour, minute, second.
std::string UtcText(std::chrono::system_clock::time_point when, const char* format) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when).time_since_epoch().count();
    // Integer division rounds towards zero, so times before 1970 are moved down first to find
    // their day: -1 gives day -1 and 86399 seconds into it, which is 23:59:59.
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const std::int64_t ofDay = seconds - days * 86400;
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    char text[32];
    std::snprintf(text, sizeof text, format, year, month, day, static_cast<int>(ofDay / 3600),
                  static_cast<int>(ofDay / 60 % 60), static_cast<int>(ofDay % 60));
    return text;
}

Json ExitJson(const ProgramExit& exit) {
    switch (exit.kind) {
    case ProgramExit::Kind::Exited:
        return {{"exit", exit.code}};
    case ProgramExit::Kind::Signalled:
        return {{"signal", exit.code}};
    case ProgramExit::Kind::Unknown:
        break;
    }
    // ReadExit does not look for this key, so the run reads back without an exit.
    return {{"outcome", "not known"}};
}

// The exit the record tells of, if any; false when it tells of one in a form not ours.
bool ReadExit(const Json& record, std::optional<ProgramExit>& exit) {
    exit.reset();
    // When a record holds both keys, "exit" is taken and "signal" is not looked at. A record with
    // neither is accepted too and leaves the exit empty.
    for (const auto& [name, kind] : {std::pair{"exit", ProgramExit::Kind::Exited},
                                     std::pair{"signal", ProgramExit::Kind::Signalled}}) {
        const auto found = record.find(name);
        if (found == record.end()) {
            continue;
        }
        if (!found->is_number_integer()) {
            return false;
        }
        const auto code = found->get<std::int64_t>();
        // Checked before the cast: with a 32-bit int, 4294967296 would otherwise turn into exit
        // status 0.
        if (code < std::numeric_limits<int>::min() || code > std::numeric_limits<int>::max()) {
            return false;
        }
        exit = ProgramExit{kind, static_cast<int>(code)};
        return true;
    }
    return true;
}

// This and the two readers below take a missing field, or one of another type, as empty or 0, so a
// record lacking some details still shows. ReadExit is strict instead: a malformed exit makes
// Apply refuse the record.
std::string Text(const Json& record, const char* name) {
    const auto found = record.find(name);
    return found != record.end() && found->is_string() ? found->get<std::string>() : "";
}

std::int64_t Number(const Json& record, const char* name) {
    const auto found = record.find(name);
    return found != record.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

std::vector<std::string> Texts(const Json& record, const char* name) {
    std::vector<std::string> texts;
    if (const auto found = record.find(name); found != record.end() && found->is_array()) {
        for (const Json& item : *found) {
            if (item.is_string()) {
                texts.push_back(item.get<std::string>());
            }
        }
    }
    return texts;
}

// The keys have to match those that StartJson and RecordStart write. An absent keepVersions reads
// as false, as in a "failed" record, which does not carry it.
RunRecord StartOf(const Json& record) {
    RunRecord run;
    run.id = Text(record, "run");
    run.started = Text(record, "started");
    if (const auto target = record.find("target"); target != record.end() && target->is_object()) {
        run.targetLetter = Text(*target, "letter");
        run.targetRoot = Text(*target, "root");
        run.targetLabel = Text(*target, "label");
        run.targetVolume = Text(*target, "volume");
    }
    run.operation = Text(record, "operation");
    run.existingFiles = Text(record, "existingFiles");
    run.closeSwitch = Text(record, "close");
    run.folders = Number(record, "folders");
    run.skipped = Number(record, "skipped");
    run.listFile = Text(record, "listFile");
    const auto keep = record.find("keepVersions");
    run.keepVersions = keep != record.end() && keep->is_boolean() && keep->get<bool>();
    run.fromVersion = Text(record, "fromVersion");
    return run;
}

// Applies one record to the runs read so far; false, changing nothing, when it is no record
// of ours.
bool Apply(const Json& record, std::vector<RunRecord>& runs,
           std::map<std::string, std::size_t>& at) {
    if (!record.is_object() || !record.contains("run") || !record.at("run").is_string() ||
        !record.contains("event") || !record.at("event").is_string()) {
        return false;
    }
    const std::string id = Text(record, "run");
    const std::string event = Text(record, "event");
    // The exit is read before anything is changed, so a record refused for it leaves no half-made
    // run behind.
    std::optional<ProgramExit> exit;
    if (!ReadExit(record, exit)) {
        return false;
    }
    if (event == "start" || event == "failed") {
        // Noted before the push, when size() is the index the new run will get. An id that starts
        // twice gives two runs, and later records go to the newer one.
        at[id] = runs.size();
        runs.push_back(StartOf(record));
        if (event == "failed") {
            runs.back().ended = Text(record, "ended");
            runs.back().errors = Texts(record, "errors");
        }
        return true;
    }
    const auto found = at.find(id);
    if (found == at.end()) {
        return true; // the end of a run whose start is no longer kept
    }
    RunRecord& run = runs[found->second];
    // "end" and "copier" records may come in either order: a "copier" record overwrites the exit
    // an "end" has set, and an "end" that follows it is passed over because counts is already
    // filled.
    if (event == "end" && !run.counts) {
        run.ended = Text(record, "ended");
        run.exit = exit;
        run.startError = Text(record, "error");
    } else if (event == "copier") {
        // The copier's own account is the more complete one.
        run.ended = Text(record, "ended");
        run.exit = exit;
        run.counts = CopierCounts{Number(record, "copied"), Number(record, "skipped"),
                                  Number(record, "failed"), Number(record, "kept"),
                                  Number(record, "excluded")};
    } else if (event == "lost") {
        run.outcomeLost = true;
    }
    // An event of another name changes nothing but still counts as read, so its line is not
    // reported.
    return true;
}

// The line's run, or empty when the line cannot be read.
std::string RunIdOf(const std::string& line) {
    // With exceptions turned off, bad JSON comes back as a discarded value, which is no object.
    const Json record = Json::parse(line, nullptr, false);
    return record.is_object() ? Text(record, "run") : "";
}

// The file's lines for the newest `runsKept` runs; lines it cannot read stay, as they were
// found.
std::string KeepNewestRuns(const std::string& content, std::size_t runsKept) {
    struct Line {
        std::string text;
        std::string run;
    };
    std::vector<Line> lines;
    std::vector<std::string> order;
    std::unordered_set<std::string> seen;
    std::istringstream in(content);
    for (std::string text; std::getline(in, text);) {
        if (text.empty()) {
            continue;
        }
        std::string run = RunIdOf(text);
        if (!run.empty() && seen.insert(run).second) {
            order.push_back(run);
        }
        lines.push_back({std::move(text), std::move(run)});
    }
    std::unordered_set<std::string> kept;
    // A run's age is the place of its first line. With runsKept 2 and lines of A, B, A, C, the
    // order is A, B, C and the loop starts at 3 - 2 = 1, so both lines of A go, even the one after
    // B's. The comparison keeps the unsigned subtraction from wrapping when there are fewer runs.
    for (std::size_t i = order.size() > runsKept ? order.size() - runsKept : 0; i < order.size();
         ++i) {
        kept.insert(order[i]);
    }
    std::string result;
    for (const Line& line : lines) {
        if (line.run.empty() || kept.count(line.run) != 0) {
            result += line.text;
            result += '\n';
        }
    }
    return result;
}

// One line of the file. Names on Linux may hold any bytes; what is not UTF-8 is shown as
// U+FFFD rather than refused.
std::string Line(const Json& record) {
    // The indent of -1 puts the record on one line, and line breaks inside strings are escaped, so
    // an error text of several lines cannot split it.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Reads the records into `runs`, in the order they started, passing over each line that
// cannot be read; the numbers of those lines.
std::vector<int> Parse(const std::string& content, std::vector<RunRecord>& runs) {
    std::map<std::string, std::size_t> at;
    std::vector<int> unread;
    std::istringstream in(content);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank lines are counted though they are not parsed, so that the numbers reported agree
        // with the file.
        ++number;
        const Json record = line.empty() ? Json() : Json::parse(line, nullptr, false);
        if (!line.empty() && (record.is_discarded() || !Apply(record, runs, at))) {
            unread.push_back(number);
        }
    }
    return unread;
}

// "line 5", "lines 5 and 80", "lines 5, 80, 81 and 3 more".
std::string LinesText(const std::vector<int>& numbers) {
    constexpr std::size_t kNamed = 3;
    if (numbers.size() == 1) {
        return "line " + std::to_string(numbers[0]);
    }
    // The list must not be empty, as size() - 1 would wrap; Runs checks that first. Up to four
    // numbers are named in full, so "1 more" never appears: 4 numbers give named = 3 and rest = 1,
    // while 6 give 3 and "3 more".
    const std::size_t named = numbers.size() > kNamed + 1 ? kNamed : numbers.size() - 1;
    std::string text = "lines ";
    for (std::size_t i = 0; i < named; ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
    }
    const std::size_t rest = numbers.size() - named;
    return text + " and " +
           (rest == 1 ? std::to_string(numbers.back()) : std::to_string(rest) + " more");
}

// A static inside a function is set up once, on first use, even when several threads come at the
// same time.
std::mutex& PendingMutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers must hold PendingMutex for as long as they use the reference.
std::set<std::string>& PendingSet() {
    static std::set<std::string> pending;
    return pending;
}

} // namespace

History::History(std::string path, std::size_t runsKept, std::size_t shrinkAbove)
    : path_(std::move(path)), runsKept_(runsKept), shrinkAbove_(shrinkAbove) {}

std::string History::DefaultPath() {
    const std::string folder = StateFolder();
    if (folder.empty()) {
        return {}; // every record then fails, and the job says so once
    }
    // The separator follows the folder's own text: a backslash anywhere in it means another one
    // before the file name.
    return folder + (folder.find('\\') != std::string::npos ? "\\" : "/") + "history.jsonl";
}

std::string History::NewRunId() {
    // Runs begun in the same second share the time part of the id, so eight random hex digits are
    // added to tell them apart.
    std::random_device random;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    return UtcText(std::chrono::system_clock::now(), "%04d%02u%02uT%02d%02d%02dZ") + "-" + suffix;
}

std::string History::Now() {
    // LocalStartText reads this form back with sscanf, so the two formats have to change together.
    return UtcText(std::chrono::system_clock::now(), "%04d-%02u-%02uT%02d:%02d:%02dZ");
}

void History::Append(const std::string& line) {
    // KeepNewestRuns goes along as a callback, with shrinkAbove_ as the threshold; it is given the
    // content and returns what is to remain of it.
    AppendToStateFile(path_, line, shrinkAbove_, [this](const std::string& content) {
        return KeepNewestRuns(content, runsKept_);
    });
}

namespace {

// What a run's first record says: where and how it was to copy.
Json StartJson(const RunRecord& run, const char* event) {
    Json record = {
        {"run", run.id},
        {"event", event},
        {"started", run.started},
        {"target",
         {{"letter", run.targetLetter},
          {"root", run.targetRoot},
          {"label", run.targetLabel},
          {"volume", run.targetVolume}}},
        {"operation", run.operation},
        {"existingFiles", run.existingFiles},
        {"close", run.closeSwitch},
        {"folders", run.folders},
        {"skipped", run.skipped},
        {"listFile", run.listFile},
    };
    // Left out when empty, which StartOf reads back as empty.
    if (!run.fromVersion.empty()) {
        record["fromVersion"] = run.fromVersion;
    }
    return record;
}

} // namespace

void History::RecordStart(const RunRecord& run) {
    Json record = StartJson(run, "start");
    // Asked of the copier: replaced files go into a dated versions folder on the target.
    record["keepVersions"] = run.keepVersions;
    Append(Line(record));
}

// This single record holds both the start and the end of the run. It needs at least one error:
// without one, OutcomeOf would find nothing in it that makes the run Failed.
void History::RecordFailedRun(const RunRecord& run) {
    Json record = StartJson(run, "failed");
    record["ended"] = Now();
    record["errors"] = run.errors;
    Append(Line(record));
}

void History::RecordEnd(const std::string& runId, const ProgramExit& exit) {
    Json record = {{"run", runId}, {"event", "end"}, {"ended", Now()}};
    // Adds "exit", "signal" or "outcome" beside the fields above.
    record.update(ExitJson(exit));
    Append(Line(record));
}

void History::RecordCopierEnd(const std::string& runId, const ProgramExit& exit,
                              const CopierCounts& counts) {
    // "skipped" counts files here but folders in the start record. Apply keeps them apart by the
    // event: this one goes into counts, the other into run.skipped.
    Json record = {{"run", runId},
                   {"event", "copier"},
                   {"ended", Now()},
                   {"copied", counts.copied},
                   {"skipped", counts.skipped},
                   {"failed", counts.failed},
                   {"kept", counts.kept},
                   {"excluded", counts.excluded}};
    record.update(ExitJson(exit));
    Append(Line(record));
}

void History::RecordStartFailure(const std::string& runId, const std::string& reason) {
    // An "end" without an exit: Apply turns the error into startError, which OutcomeOf takes as a
    // failure. With an empty reason the run would not count as failed.
    Append(Line({{"run", runId}, {"event", "end"}, {"ended", Now()}, {"error", reason}}));
}

void History::RecordOutcomeLost(const std::string& runId) {
    // An exit recorded for the run, before or after this, still decides its outcome; the record
    // only stops a run without one from showing as running.
    Append(Line({{"run", runId}, {"event", "lost"}, {"ended", Now()}}));
}

std::vector<RunRecord> History::Runs(std::string* problem) const {
    std::vector<RunRecord> runs;
    // An exception from reading the file is not caught here, unlike in LastRun, and reaches the
    // caller.
    const std::vector<int> unread = Parse(ReadStateFile(path_), runs);
    // The text is written only when there is something to report and is otherwise left untouched,
    // so a caller that tests it afterwards has to pass in an empty one.
    if (!unread.empty() && problem != nullptr) {
        *problem = "The history of backups in " + path_ + " holds " +
                   (unread.size() == 1 ? std::string("a line") : "lines") +
                   " that could not be read (" + LinesText(unread) +
                   "). The other runs are shown; the file is left as it is.";
    }
    // Parse gives the oldest run first; the reversed copy puts the newest first.
    return {runs.rbegin(), runs.rend()};
}

std::optional<RunRecord> History::LastRun() const {
    // Far more than the records of one run take.
    constexpr std::size_t kTail = 64 * 1024;
    std::vector<RunRecord> runs;
    try {
        // The numbers of unread lines are dropped, since a tail may begin in the middle of a line.
        // Records whose start lies before the tail are passed over by Apply. A failed read and a
        // file without runs both come out as nothing.
        Parse(ReadStateFileTail(path_, kTail), runs);
    } catch (const IoError&) {
        return std::nullopt;
    }
    return runs.empty() ? std::nullopt : std::optional(runs.back());
}

namespace {

// What the copier did with the files it did not skip or fail, as velcrest-copy says it.
std::string DoneVerb(const std::string& operation) {
    if (operation == "Move") {
        return "moved";
    }
    if (operation == "Restore") {
        return "restored";
    }
    return operation == "Test" ? "read" : "copied";
}

// "<separator>120 copied, 3 skipped, 0 failed" when the copier counted, else nothing.
std::string CountsText(const RunRecord& run, const char* separator = ": ") {
    if (!run.counts) {
        return {};
    }
    std::string text = separator + std::to_string(run.counts->copied) + " " +
                       DoneVerb(run.operation) + ", " + std::to_string(run.counts->skipped) +
                       " skipped, " + std::to_string(run.counts->failed) + " failed";
    // A count of 0 is shown when versions were asked for, whereas excluded files are mentioned
    // only when there were some.
    if (run.keepVersions || run.counts->kept > 0) {
        text += ", " + std::to_string(run.counts->kept) +
                (run.counts->kept == 1 ? " kept as a version" : " kept as versions");
    }
    if (run.counts->excluded > 0) {
        text += ", " + std::to_string(run.counts->excluded) + " excluded";
    }
    return text;
}

std::string FolderCount(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " folder" : " folders");
}

// "Warning: 2 of 5 folders missing".
std::string WarningText(const RunRecord& run) {
    // The total has to be summed, as folders does not include the skipped ones: 3 folders and 2
    // skipped give "2 of 5 folders missing".
    return "Warning: " + std::to_string(run.skipped) + " of " +
           FolderCount(run.folders + run.skipped) + " missing";
}

std::string Joined(const std::vector<std::string>& texts, const char* separator) {
    std::string joined;
    for (const std::string& text : texts) {
        joined += (joined.empty() ? "" : separator) + text;
    }
    return joined;
}

// Why a run failed: "Failed: exit status 3", with the copier's counts when it gave them.
std::string FailureText(const RunRecord& run) {
    if (!run.errors.empty()) {
        return "Failed: " + Joined(run.errors, "; ");
    }
    if (!run.startError.empty()) {
        return "Failed: the copier could not be started (" + run.startError + ")";
    }
    // The exit must be set here. OutcomeText calls this only for a Failed run, and without errors
    // or a startError OutcomeOf gives that only for an exit that did not succeed; any other call
    // would read an empty optional.
    return (run.exit->kind == ProgramExit::Kind::Signalled
                ? "Failed: ended by signal " + std::to_string(run.exit->code) + " (" +
                      SignalName(run.exit->code) + ")"
                : "Failed: exit status " + std::to_string(run.exit->code)) +
           CountsText(run);
}

} // namespace

// The order of the checks matters: a recorded end comes before the pending set, so a run whose end
// is written but whose id is not yet removed does not show as running. The failed files in counts
// play no part; a successful exit with missing folders gives Warning.
RunOutcome OutcomeOf(const RunRecord& run, const std::set<std::string>& pending) {
    if (!run.errors.empty() || !run.startError.empty()) {
        return RunOutcome::Failed;
    }
    if (run.exit && !run.exit->succeeded()) {
        return RunOutcome::Failed;
    }
    if (run.exit) {
        return run.skipped > 0 ? RunOutcome::Warning : RunOutcome::Succeeded;
    }
    if (!run.outcomeLost && pending.count(run.id) != 0) {
        return RunOutcome::Running;
    }
    return RunOutcome::NotKnown;
}

std::string OutcomeText(const RunRecord& run, const std::set<std::string>& pending) {
    switch (OutcomeOf(run, pending)) {
    case RunOutcome::Succeeded:
        return "Done" + CountsText(run);
    case RunOutcome::Warning:
        // The separator differs because the warning already contains a colon: "Warning: 2 of 5
        // folders missing; 120 copied, 3 skipped, 0 failed".
        return WarningText(run) + CountsText(run, "; ");
    case RunOutcome::Failed:
        return FailureText(run);
    case RunOutcome::Running:
    case RunOutcome::NotKnown:
        break;
    }
    return BriefOutcomeText(run, pending);
}

std::string BriefOutcomeText(const RunRecord& run, const std::set<std::string>& pending) {
    switch (OutcomeOf(run, pending)) {
    case RunOutcome::Running:
        return "Running";
    case RunOutcome::NotKnown:
        return "Not known";
    case RunOutcome::Succeeded:
        return "Done";
    case RunOutcome::Warning:
        return "Warning";
    case RunOutcome::Failed:
        break;
    }
    return "Failed";
}

std::string LocalStartText(const RunRecord& run) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // All six numbers must be read; otherwise the text is shown as it stands in the record, which
    // also covers an empty one.
    if (std::sscanf(run.started.c_str(), "%d-%u-%uT%d:%d:%dZ", &year, &month, &day, &hour, &minute,
                    &second) != 6) {
        return run.started;
    }
    // The parts are UTC, so the seconds are added up here; mktime would take them as local time.
    // Day 1 at 00:01:00 gives 86400 + 60 = 86460.
    const std::time_t when = static_cast<std::time_t>(DaysFromCivil(year, month, day) * 86400 +
                                                      hour * 3600 + minute * 60 + second);
    const std::tm* local = std::localtime(&when);
    char text[32];
    if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", local) == 0) {
        return run.started;
    }
    return text;
}

std::string OperationText(const RunRecord& run) {
    return run.fromVersion.empty() ? run.operation : run.operation + " from " + run.fromVersion;
}

std::string TargetText(const RunRecord& run) {
    if (run.targetLetter.empty()) {
        return "no target drive";
    }
    const std::string drive = run.targetLetter + ":";
    // The letter "E" with the label "Backup" gives "E: Backup", and without a label "E:".
    return run.targetLabel.empty() ? drive : drive + " " + run.targetLabel;
}

void PendingRuns::Add(const std::string& runId) {
    const std::lock_guard lock(PendingMutex());
    // In a set, adding an id twice or removing an unknown one changes nothing.
    PendingSet().insert(runId);
}

void PendingRuns::Remove(const std::string& runId) {
    const std::lock_guard lock(PendingMutex());
    PendingSet().erase(runId);
}

std::set<std::string> PendingRuns::Ids() {
    const std::lock_guard lock(PendingMutex());
    // The copy is made under the lock, so callers can go through it while other threads add and
    // remove ids.
    return PendingSet();
}

void PendingRuns::RecordOutcomesLost(History& history) {
    // Ids gives a copy, so the lock is not held while the file is written. Each id has its own
    // try, so one failed write does not keep the others from being recorded. The ids stay in the
    // set.
    for (const std::string& id : Ids()) {
        try {
            history.RecordOutcomeLost(id);
        } catch (const std::exception&) {
            // The program is ending; the run then shows as not known all the same.
        }
    }
}

} // namespace velcrest
