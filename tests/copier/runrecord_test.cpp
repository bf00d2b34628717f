// velcrest-copy's own account of a run in Velcrest's history of runs: how it ended and what
// it counted, written however the program ends, and nowhere when Velcrest did not ask.
#include "copier/fileops.h"
#include "job/history.h"
#include "posix/programs.h"
#include "sandbox.h"
#include "trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>

using namespace velcrest::test;
using velcrest::CopierCounts;
using velcrest::History;
using velcrest::ProgramExit;
using velcrest::RunRecord;

namespace {

// Starts the real copier as a child process and reads the history file it leaves. In the usual
// path a test arranges the source, writes the start with RecordStart, runs Command with the
// variables of AskedFor in the environment, and takes the result from TheRun, which expects the
// start and the account joined into one run. Other tests stop the copier with signals at chosen
// moments, leave variables out, or give a path that cannot be written. The exit status and the
// recorded account are checked separately, as they differ when a time limit ends the program.
const std::string kCopier = VELCREST_COPY_PATH;
// The start line and the environment carry this same id, which is how the copier's account is
// matched to its run.
const std::string kRun = "20261214T093400Z-0badcafe";

// The final files directly in the folder, without the copier's temporary ones.
std::size_t FinalFiles(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += velcrest::copier::IsTemporaryName(entry.path().filename().string()) ? 0 : 1;
    }
    return count;
}

// Counts line ends, so a line still being written without its newline does not count yet.
std::size_t LinesOf(const fs::path& file) {
    const std::string bytes = ReadFileBytes(file);
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

class RunRecordTest : public testing::Test {
protected:
    RunRecordTest() {
        fs::create_directories(dst);
        list = WriteList(temp.path() / "tmpAbc123.tmp", {(src / "Photos").string()}).string();
    }

    // Velcrest's record of the start, which the copier's account completes.
    void RecordStart() {
        // Must come after any clearing of the history's folder and before the copier starts;
        // TheRun counts on both lines.
        RunRecord run;
        run.id = kRun;
        run.started = History::Now();
        run.operation = "Copy";
        History(history.string()).RecordStart(run);
    }

    std::vector<std::string> Command(const std::vector<std::string>& tail) const {
        std::vector<std::string> argv{kCopier, "Copy", "*" + list, dst.string() + "/"};
        argv.insert(argv.end(), tail.begin(), tail.end());
        return argv;
    }

    std::vector<std::string> AskedFor() const {
        return {"VELCREST_HISTORY=" + history.string(), "VELCREST_RUN=" + kRun};
    }

    // As Velcrest starts it for a run it records, with its window (offscreen).
    ProcessOptions InTheWindow() const {
        ProcessOptions options;
        options.extraEnvironment = AskedFor();
        options.extraEnvironment.push_back("QT_QPA_PLATFORM=offscreen");
        // Ends a copier that does not stop by itself within 10 seconds; the signal tests check
        // timedOut so that such an end does not pass for theirs.
        options.timeoutMs = 10000;
        return options;
    }

    // The one run on record, with the copier's account.
    RunRecord TheRun() const {
        // Uses EXPECT, as ASSERT needs a function that returns nothing. With no run on record it
        // returns an empty one, and the caller's ASSERT on exit then ends the test.
        const std::vector<RunRecord> runs = History(history.string()).Runs();
        EXPECT_EQ(runs.size(), 1u);
        EXPECT_EQ(LinesOf(history), 2u) << "the start and the copier's account, once";
        return runs.empty() ? RunRecord{} : runs.front();
    }

    const TempDir temp;
    const fs::path src = temp.path() / "src";
    const fs::path dst = temp.path() / "dst";
    const fs::path history = temp.path() / "state" / "Quenmoor" / "history.jsonl";
    std::string list;
};

struct Ending {
    std::string name;
    std::function<void(const fs::path& src, const fs::path& dst)> arrange;
    std::vector<std::string> tail; // after the target
    bool window = false;
    int status = 0;
    // In the order copied, skipped, failed, kept, excluded: {1, 0, 1} is one copied and one
    // failed.
    CopierCounts counts;
    // Rows without it pass, as find gives 0 for an empty text.
    std::string says = {}; // part of what it says on the terminal
};

TEST_F(RunRecordTest, TheCopierAddsHowTheRunEndedWithItsCounts) {
    const auto twoFiles = [](const fs::path& from, const fs::path&) {
        MakeFile(from / "Photos" / "a.txt", "a");
        MakeFile(from / "Photos" / "sub" / "b.txt", "b");
    };
    const Ending endings[] = {
        {"every file copied", twoFiles, {"/OverwriteOlder", "/NoClose"}, false, 0, {2, 0, 0}},
        {"in the window", twoFiles, {"/OverwriteOlder", "/Close"}, true, 0, {2, 0, 0}},
        {"one skipped",
         [&](const fs::path& from, const fs::path& to) {
             twoFiles(from, to);
             MakeFile(to / "Photos" / "a.txt", "kept");
         },
         {"/SkipAll"},
         false,
         0,
         {1, 1, 0}},
        {"one failed",
         [&](const fs::path& from, const fs::path& to) {
             twoFiles(from, to);
             // A folder stands where a.txt should go, so that file fails even under /OverwriteAll,
             // while sub/b.txt is still copied: 1 copied, 1 failed, status 1.
             fs::create_directories(to / "Photos" / "a.txt");
         },
         {"/OverwriteAll"},
         false,
         1,
         {1, 0, 1}},
        {"one kept as a version and one excluded",
         [&](const fs::path& from, const fs::path& to) {
             // a.txt replaces an old copy, which is kept as a version, and sub/b.txt is new: 2
             // copied, 1 kept. The pattern *.tmp leaves out c.tmp, the 1 excluded.
             twoFiles(from, to);
             MakeFile(from / "Photos" / "c.tmp", "left out");
             MakeFile(to / "Photos" / "a.txt", "old");
             WriteList(temp.path() / "tmpPatterns.tmp", {"*.tmp"});
         },
         {"/OverwriteAll", "/KeepVersions", "/KeepCount:3",
          "/Exclude:" + (temp.path() / "tmpPatterns.tmp").string()},
         false,
         0,
         {2, 0, 0, 1, 1},
         "Done: 2 files copied, 1 kept as a version, 1 excluded."},
        {"a bad limit", twoFiles, {"/KeepVersions", "/KeepDays:x"}, false, 2, {0, 0, 0}},
        {"a wrong command line", twoFiles, {"/Bogus"}, false, 2, {0, 0, 0}},
        {"a wrong command line with a window", twoFiles, {"/Bogus"}, true, 2, {0, 0, 0}},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        fs::remove_all(src);
        fs::remove_all(dst);
        // A history left from the case before would give TheRun more than the two lines it
        // expects.
        fs::remove_all(history.parent_path());
        fs::create_directories(dst);
        ending.arrange(src, dst);
        RecordStart();
        ProcessOptions options;
        options.extraEnvironment = AskedFor();
        if (ending.window) {
            options.extraEnvironment.push_back("QT_QPA_PLATFORM=offscreen");
            // The message about a wrong command line waits for the user: the run is on
            // record before it is shown.
            options.timeoutMs = ending.status == 2 ? 3000 : 0;
        }

        const ProcessResult result = RunProgram(Command(ending.tail), options);

        // A time limit is set only for the wrong command line with a window, where the message
        // keeps the program open until the limit ends it, and the exit code is then -1. The record
        // must still hold 2, written before the message.
        EXPECT_EQ(result.exitCode, options.timeoutMs != 0 ? -1 : ending.status) << result.err;
        const RunRecord run = TheRun();
        ASSERT_TRUE(run.exit.has_value());
        EXPECT_EQ(run.exit->kind, ProgramExit::Kind::Exited);
        EXPECT_EQ(run.exit->code, ending.status);
        ASSERT_TRUE(run.counts.has_value());
        EXPECT_EQ(run.counts->copied, ending.counts.copied);
        EXPECT_EQ(run.counts->skipped, ending.counts.skipped);
        EXPECT_EQ(run.counts->failed, ending.counts.failed);
        EXPECT_EQ(run.counts->kept, ending.counts.kept);
        EXPECT_EQ(run.counts->excluded, ending.counts.excluded);
        EXPECT_NE((result.out + result.err).find(ending.says), std::string::npos)
            << result.out << result.err;
        EXPECT_FALSE(run.ended.empty());
        // An account that could not be written is only noted on the error stream and does not
        // change the exit status, so the note is looked for too.
        EXPECT_EQ(result.err.find("could not be added to the history"), std::string::npos)
            << result.err;
    }
}

// Velcrest may have ended before the copier: a termination signal still leaves the account
// of what was copied until then.
TEST_F(RunRecordTest, ATerminationSignalMidCopyIsRecordedAsACancelledRun) {
    std::size_t files = 1000;
    // Takes files by reference, so it fills up to the current number. After a doubling from 1000
    // to 2000, addFiles(1000) adds img1000.jpg to img1999.jpg and leaves the rest.
    const auto addFiles = [&](std::size_t from) {
        for (std::size_t i = from; i < files; ++i) {
            MakeFile(src / "Photos" / ("img" + std::to_string(i) + ".jpg"), Bytes(4096, i));
        }
    };
    addFiles(0);
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "in the window" : "on the terminal");
        ProcessOptions options;
        options.extraEnvironment = AskedFor();
        if (window) {
            options.extraEnvironment.push_back("QT_QPA_PLATFORM=offscreen");
        }
        // The copier is stopped as soon as it has placed a file, so that the signal comes
        // mid-copy; a loaded machine may let it get too far first, and then it gets more to
        // copy.
        std::optional<StartedProgram> copier;
        // At most 5 tries. copier stays set only if it was stopped in time, which ends the loop;
        // otherwise it is reset and the next try has twice as many files to copy.
        for (int attempt = 0; attempt < 5 && !copier; ++attempt) {
            fs::remove_all(dst);
            fs::remove_all(history.parent_path());
            fs::create_directories(dst);
            RecordStart();
            copier.emplace(Command({"/OverwriteOlder", "/NoClose"}), options);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            const auto copying = [&] {
                std::error_code error;
                // The folder must exist before it is listed, as directory_iterator throws on a
                // missing one. The error_code form keeps exists itself from throwing.
                return fs::exists(dst / "Photos", error) && FinalFiles(dst / "Photos") > 0;
            };
            while (!copying() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ASSERT_TRUE(copying()) << "the copy never began";
            ::kill(copier->pid(), SIGSTOP);
            // Once stopped, the copier places nothing more, so the number holds still. With 1000
            // files, 500 in place is accepted and 501 is too far, which leaves at least half still
            // to copy.
            if (FinalFiles(dst / "Photos") > files / 2) {
                ::kill(copier->pid(), SIGCONT);
                // Waits only after SIGCONT, as a stopped process would never end.
                copier->Wait();
                copier.reset();
                files *= 2;
                addFiles(files / 2);
            }
        }
        ASSERT_TRUE(copier) << "the copier always got too far before it could be stopped";

        ::kill(copier->pid(), SIGTERM);
        ::kill(copier->pid(), SIGCONT);
        // SIGTERM was sent to a stopped process, where it stays pending until SIGCONT, so the
        // copier meets it as it resumes instead of copying on.
        const ProcessResult result = copier->Wait();

        // The copier has to handle the signal and exit by itself with 1; ended by the signal's
        // default action it would have no exit status and no account.
        EXPECT_EQ(result.exitCode, 1) << result.err;
        const RunRecord run = TheRun();
        ASSERT_TRUE(run.exit.has_value());
        EXPECT_EQ(run.exit->kind, ProgramExit::Kind::Exited);
        EXPECT_EQ(run.exit->code, 1);
        ASSERT_TRUE(run.counts.has_value());
        // Counted after the copier has ended, when the number is final. The recorded count must
        // equal it, so a file given up midway may appear neither in place nor as copied.
        const std::size_t placed = FinalFiles(dst / "Photos");
        EXPECT_LT(placed, files) << "the signal came mid-copy";
        EXPECT_EQ(run.counts->copied, static_cast<std::int64_t>(placed));
        EXPECT_EQ(run.counts->failed, 0);
        EXPECT_EQ(run.counts->skipped, 0);
    }
}

// True once the process has the library mapped, within a few seconds.
bool WaitUntilMapped(pid_t pid, const std::string& library) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const fs::path maps = "/proc/" + std::to_string(pid) + "/maps";
    while (std::chrono::steady_clock::now() < deadline) {
        // Linux lists the files a process has mapped under /proc, and part of the library's path
        // is enough to match.
        if (ReadFileBytes(maps).find(library) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

// A session may end while the copier's window is still being made: the display's plug-in is
// loaded as the application starts, before there is a window or a job. The run is cancelled
// as soon as there is one, and recorded.
TEST_F(RunRecordTest, ATerminationSignalBeforeTheWindowIsUpIsRecordedAsACancelledRun) {
    MakeFile(src / "Photos" / "a.txt", "a");
    RecordStart();
    StartedProgram copier(Command({"/NoClose"}), InTheWindow());
    ASSERT_TRUE(WaitUntilMapped(copier.pid(), "libqoffscreen"));

    ::kill(copier.pid(), SIGTERM);
    const ProcessResult result = copier.Wait();

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1) << "signal " << result.signal << ": " << result.err;
    const RunRecord run = TheRun();
    ASSERT_TRUE(run.exit.has_value());
    EXPECT_EQ(run.exit->kind, ProgramExit::Kind::Exited);
    EXPECT_EQ(run.exit->code, 1);
    ASSERT_TRUE(run.counts.has_value());
    EXPECT_EQ(run.counts->copied, 0);
    EXPECT_FALSE(fs::exists(dst / "Photos" / "a.txt"));
}

// A window left open after the job (/NoClose) still goes when the session ends, with the
// status already on record.
TEST_F(RunRecordTest, AFinishedWindowLeftOpenEndsOnATerminationSignal) {
    MakeFile(src / "Photos" / "a.txt", "a");
    RecordStart();
    StartedProgram copier(Command({"/NoClose"}), InTheWindow());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The second line is the copier's account, so it tells that the job is over while /NoClose
    // keeps the window open.
    while (LinesOf(history) < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(LinesOf(history), 2u) << "the job never finished";
    // The line alone does not tell that the window has settled; the pause gives it time before the
    // signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ::kill(copier.pid(), SIGTERM);
    const ProcessResult result = copier.Wait();

    EXPECT_FALSE(result.timedOut);
    // The job had finished, so the signal closes the window without turning the status into the 1
    // of a cancelled run. TheRun also checks that no second account is added.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const RunRecord run = TheRun();
    ASSERT_TRUE(run.exit.has_value());
    EXPECT_EQ(run.exit->code, 0);
}

TEST_F(RunRecordTest, WithoutBothVariablesNothingIsWrittenAnywhere) {
    MakeFile(src / "Photos" / "a.txt", "a");
    // Every folder a program might write its state into, and where it runs, all empty.
    const fs::path home = temp.path() / "home";
    std::vector<std::string> sandboxed;
    for (const auto& [variable, folder] :
         std::vector<std::pair<std::string, std::string>>{{"HOME", "home"},
                                                          {"XDG_CONFIG_HOME", "config"},
                                                          {"XDG_STATE_HOME", "state"},
                                                          {"XDG_CACHE_HOME", "cache"},
                                                          {"XDG_DATA_HOME", "data"},
                                                          {"TMPDIR", "tmp"}}) {
        fs::create_directories(home / folder);
        sandboxed.push_back(variable + "=" + (home / folder).string());
    }
    // No variable, one without the other, and a history set to nothing: none of them is enough.
    const std::vector<std::vector<std::string>> asked{
        {},
        {"VELCREST_RUN=" + kRun},
        {"VELCREST_HISTORY=" + history.string()},
        {"VELCREST_HISTORY=", "VELCREST_RUN=" + kRun},
    };
    for (const std::vector<std::string>& variables : asked) {
        SCOPED_TRACE(testing::PrintToString(variables));
        for (const std::vector<std::string>& tail :
             std::vector<std::vector<std::string>>{{"/OverwriteAll"}, {"/Bogus"}}) {
            ProcessOptions options;
            options.extraEnvironment = sandboxed;
            options.extraEnvironment.insert(options.extraEnvironment.end(), variables.begin(),
                                            variables.end());
            // A file written to a relative path would land here and show in the listing.
            options.workingDirectory = (home / "home").string();

            const ProcessResult result = RunProgram(Command(tail), options);

            EXPECT_EQ(result.exitCode, tail.front() == "/Bogus" ? 2 : 0) << result.err;
            EXPECT_EQ(Listing(home), (std::map<std::string, std::string>{{"cache", "folder"},
                                                                         {"config", "folder"},
                                                                         {"data", "folder"},
                                                                         {"home", "folder"},
                                                                         {"state", "folder"},
                                                                         {"tmp", "folder"}}));
            EXPECT_FALSE(fs::exists(history.parent_path()));
        }
    }
}

// The history is Velcrest's record, not part of the copy: a failure to write it is said once
// and changes neither the copy nor the exit status.
TEST_F(RunRecordTest, AHistoryThatCannotBeWrittenIsANoteAndChangesNothingElse) {
    MakeFile(src / "Photos" / "a.txt", "a");
    fs::create_directories(temp.path() / "cwd");
    fs::create_directories(temp.path() / "a folder");
    // The first path is an existing folder, which cannot be opened as a file for writing. The
    // second is relative and would land in cwd, so cwd is checked to be empty.
    const std::vector<std::string> unwritable{(temp.path() / "a folder").string(),
                                              "relative/history.jsonl"};
    for (const std::string& path : unwritable) {
        SCOPED_TRACE(path);
        // Without this the second pass would find a.txt unchanged and not report 1 file copied.
        fs::remove_all(dst / "Photos");
        ProcessOptions options;
        options.extraEnvironment = {"VELCREST_HISTORY=" + path, "VELCREST_RUN=" + kRun};
        options.workingDirectory = (temp.path() / "cwd").string();

        const ProcessResult result = RunProgram(Command({"/OverwriteOlder"}), options);

        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(ReadFileBytes(dst / "Photos" / "a.txt"), "a");
        const std::string note = "Note: This run could not be added to the history of backups (";
        const std::size_t at = result.err.find(note);
        EXPECT_NE(at, std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(note, at + 1), std::string::npos) << "said once";
        EXPECT_NE(result.err.find("Done: 1 file copied.\n"), std::string::npos) << result.err;
        EXPECT_TRUE(fs::is_empty(temp.path() / "cwd"));
    }
}

} // namespace
