// The history of backup runs: its records, how a run's outcome is read from them, a damaged
// file, its bound, and writers that do not wait for each other.
#include "job/history.h"
#include "platform/errors.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

namespace velcrest {
namespace {

namespace fs = std::filesystem;

// Builds a start record for a run whose two folders are all there, leaving skipped, keepVersions,
// errors and the outcome at their defaults. No test here passes a second argument, so these runs
// share one start time, and the newest-first order the tests expect has to come from the order of
// the records, not from the clock.
RunRecord ARun(const std::string& id, const std::string& started = "2026-12-14T09:34:00Z") {
    RunRecord run;
    run.id = id;
    run.started = started;
    run.targetLetter = "E";
    run.targetRoot = "E:\\";
    run.targetLabel = "STICK";
    run.targetVolume = "uuid:2C4F-11A0";
    run.operation = "Copy";
    run.existingFiles = "/OverwriteOlder";
    run.closeSwitch = "/NoClose";
    run.folders = 2;
    run.listFile = "/tmp/tmpAbc123.tmp";
    return run;
}

class HistoryTest : public testing::Test {
protected:
    // Just one test makes the Quenmoor folder itself. In the others the first record has to create
    // the folder along with the file.
    std::string file() const { return (dir.path() / "Quenmoor" / "history.jsonl").string(); }

    // Must stay above history: members are initialised in the order of their declaration, and the
    // initialiser of history calls file(), which reads dir.path().
    test::TempDir dir;
    History history{file()};
};

TEST_F(HistoryTest, ARunIsReadBackWithHowItEndedNewestFirst) {
    history.RecordStart(ARun("one"));
    history.RecordStart(ARun("two"));
    // Ends are matched to starts by id, not by position. "two" ends after "three" has started and
    // still stays in the middle of the list, because the start record sets a run's place.
    history.RecordEnd("one", {ProgramExit::Kind::Exited, 0});
    RunRecord three = ARun("three");
    three.skipped = 4;
    three.keepVersions = true;
    three.operation = "Restore";
    three.fromVersion = "2026-08-01 203015";
    history.RecordStart(three);
    history.RecordEnd("two", {ProgramExit::Kind::Exited, 3});

    const auto runs = history.Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].id, "three");
    EXPECT_EQ(runs[2].id, "one");
    EXPECT_EQ(runs[2].targetLabel, "STICK");
    EXPECT_EQ(runs[2].targetVolume, "uuid:2C4F-11A0");
    EXPECT_EQ(runs[2].listFile, "/tmp/tmpAbc123.tmp");
    EXPECT_EQ(runs[2].folders, 2);
    EXPECT_EQ(runs[2].skipped, 0);
    EXPECT_EQ(runs[0].skipped, 4);
    EXPECT_TRUE(runs[0].keepVersions);
    EXPECT_FALSE(runs[2].keepVersions);
    EXPECT_EQ(OutcomeText(runs[2], {}), "Done");
    EXPECT_EQ(OutcomeText(runs[1], {}), "Failed: exit status 3");
    // The second argument lists the ids of the runs known to be at work. "three" has a start but
    // no end, so the same record reads as Running with its id in that list and as Not known
    // without it.
    EXPECT_EQ(OutcomeText(runs[0], {"three"}), "Running");
    EXPECT_EQ(OutcomeText(runs[0], {}), "Not known");
    EXPECT_EQ(TargetText(runs[0]), "E: STICK");
    EXPECT_EQ(OperationText(runs[0]), "Restore from 2026-08-01 203015");
    EXPECT_EQ(OperationText(runs[2]), "Copy");
}

TEST_F(HistoryTest, TheCopiersOwnAccountWinsAndALostOutcomeIsNotKnown) {
    history.RecordStart(ARun("copier first"));
    // The counts stand in the order copied, skipped, failed, so {120, 3, 2} reads as "120 copied,
    // 3 skipped, 2 failed".
    history.RecordCopierEnd("copier first", {ProgramExit::Kind::Exited, 1}, {120, 3, 2});
    // This second end carries the exit status alone. It must not wipe the counts that the copier
    // recorded before it, which the text of runs[5] still has to show.
    history.RecordEnd("copier first", {ProgramExit::Kind::Exited, 1});
    history.RecordStart(ARun("lost"));
    history.RecordOutcomeLost("lost");
    history.RecordStart(ARun("lost, then told"));
    history.RecordOutcomeLost("lost, then told");
    // A lost outcome is not final: the copier's own record, coming later, replaces it, and the run
    // reads as Done with its counts.
    history.RecordCopierEnd("lost, then told", {ProgramExit::Kind::Exited, 0}, {5, 0, 0});
    history.RecordStart(ARun("killed"));
    history.RecordEnd("killed", {ProgramExit::Kind::Signalled, 9});
    history.RecordStart(ARun("not started"));
    history.RecordStartFailure("not started", "Permission denied");
    RunRecord test = ARun("test");
    // The operation picks the wording: the first count, 2, is told as "2 read" here, where a Copy
    // would say "2 copied".
    test.operation = "Test";
    history.RecordStart(test);
    history.RecordCopierEnd("test", {ProgramExit::Kind::Exited, 1}, {2, 0, 3});

    const auto runs = history.Runs();
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(OutcomeText(runs[5], {}), "Failed: exit status 1: 120 copied, 3 skipped, 2 failed");
    // The id is given as running on purpose: a recorded loss outweighs the list of running ids, so
    // the answer is NotKnown and not Running.
    EXPECT_EQ(OutcomeOf(runs[4], {"lost"}), RunOutcome::NotKnown);
    EXPECT_EQ(OutcomeText(runs[3], {}), "Done: 5 copied, 0 skipped, 0 failed");
    // rfind with position 0 finds the text at the very start or not at all. The description of the
    // signal inside the brackets comes from the system and may differ, so the comparison stops at
    // the bracket.
    EXPECT_EQ(OutcomeText(runs[2], {}).rfind("Failed: ended by signal 9 (", 0), 0u);
    EXPECT_EQ(OutcomeText(runs[1], {}),
              "Failed: the copier could not be started (Permission denied)");
    // Test copies nothing: it reads.
    EXPECT_EQ(OutcomeText(runs[0], {}), "Failed: exit status 1: 2 read, 0 skipped, 3 failed");
}

// The status bar has room for the outcome alone; the history window tells the rest.
TEST_F(HistoryTest, TheBriefOutcomeIsOneWord) {
    history.RecordStart(ARun("done"));
    history.RecordCopierEnd("done", {ProgramExit::Kind::Exited, 0}, {5, 0, 0});
    history.RecordStart(ARun("failed"));
    history.RecordEnd("failed", {ProgramExit::Kind::Exited, 3});
    history.RecordStart(ARun("not started"));
    history.RecordStartFailure("not started", "Permission denied");
    history.RecordStart(ARun("running"));

    const auto runs = history.Runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(BriefOutcomeText(runs[3], {}), "Done");
    // This run failed by its exit status and the next one by not starting at all. The brief form
    // drops that difference, and the counts of the run before as well.
    EXPECT_EQ(BriefOutcomeText(runs[2], {}), "Failed");
    EXPECT_EQ(BriefOutcomeText(runs[1], {}), "Failed");
    EXPECT_EQ(BriefOutcomeText(runs[0], {"running"}), "Running");
    EXPECT_EQ(BriefOutcomeText(runs[0], {}), "Not known");
}

// A line that cannot be read, as a crash, a full disk or a hand edit leaves one.
struct BadLine {
    const char* what;
    // A std::string and not a char pointer, because one case is forty NUL bytes, which a C string
    // would end at the first.
    std::string text;
};

// Some of these are valid JSON with a wrong type, a number out of range or no object at all, so
// parsing alone does not sort them out. Two name run "one" and its end: were they half accepted,
// they could change the outcome of a run that is already Done.
const std::vector<BadLine> kBadLines = {
    {"torn", "{\"run\":\"x\",\"event\":\"sta"},
    {"garbage", "\x01\x02 not a record"},
    {"NUL bytes", std::string(40, '\0')},
    {"an exit status that is text", "{\"run\":\"one\",\"event\":\"end\",\"exit\":\"0\"}"},
    {"a run that is a number", "{\"run\":7,\"event\":\"start\"}"},
    {"an exit status beyond any", "{\"run\":\"one\",\"event\":\"end\",\"exit\":99999999999}"},
    {"no record", "[1,2,3]"},
};

// The runs before and after a bad line stay in view, the last one keeps its outcome (a failed
// run is not shown as the "Done" before it), and the file is left as it is.
TEST_F(HistoryTest, ABadLineCostsThatLineAlone) {
    for (const BadLine& bad : kBadLines) {
        SCOPED_TRACE(bad.what);
        fs::remove(file());
        history.RecordStart(ARun("one"));
        history.RecordEnd("one", {ProgramExit::Kind::Exited, 0});
        const std::string before = test::ReadFileBytes(file());
        test::WriteFileBytes(file(), before + bad.text + "\n");
        history.RecordStart(ARun("two"));
        history.RecordEnd("two", {ProgramExit::Kind::Exited, 3});

        std::string problem;
        const auto runs = history.Runs(&problem);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].id, "two");
        EXPECT_EQ(OutcomeText(runs[0], {}), "Failed: exit status 3");
        EXPECT_EQ(OutcomeText(runs[1], {}), "Done");
        EXPECT_EQ(problem, "The history of backups in " + file() +
                               " holds a line that could not be read (line 3). The other runs "
                               "are shown; the file is left as it is.");
        // LastRun finds its run apart from Runs, so it is checked on the same damaged file.
        // Falling back to "one" would show "Done" here.
        const auto last = history.LastRun();
        ASSERT_TRUE(last);
        EXPECT_EQ(BriefOutcomeText(*last, {}), "Failed");
        // Later appends may only add after the damage: the file must still begin with the old
        // bytes, the bad text and its line break, byte for byte.
        EXPECT_EQ(test::ReadFileBytes(file()).substr(0, before.size() + bad.text.size() + 1),
                  before + bad.text + "\n");
    }
}

// A last record cut short by a crash does not take the next one with it.
TEST_F(HistoryTest, AnAppendAfterATornLastLineStartsOnALineOfItsOwn) {
    history.RecordStart(ARun("one"));
    // No line break at the end, as when a write stops halfway. The next append has to add one
    // first, or its own record would be glued to the torn text and lost with it.
    const std::string torn = test::ReadFileBytes(file()) + "{\"run\":\"one\",\"event\":\"en";
    test::WriteFileBytes(file(), torn);
    history.RecordEnd("one", {ProgramExit::Kind::Exited, 0});

    std::string problem;
    const auto runs = history.Runs(&problem);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(OutcomeText(runs[0], {}), "Done");
    EXPECT_NE(problem.find("(line 2)"), std::string::npos) << problem;
    EXPECT_EQ(test::ReadFileBytes(file()).rfind(torn + "\n{", 0), 0u);
}

TEST_F(HistoryTest, LinesThatCannotBeReadAreNamed) {
    history.RecordStart(ARun("one"));
    std::string lines;
    for (int i = 0; i < 6; ++i) {
        lines += "torn\n";
    }
    test::WriteFileBytes(file(), test::ReadFileBytes(file()) + "torn\n\n" + lines);
    std::string problem;
    EXPECT_EQ(history.Runs(&problem).size(), 1u);
    EXPECT_NE(problem.find("holds lines that could not be read (lines 2, 4, 5 and 4 more)"),
              std::string::npos)
        << problem;
    // "{}" parses as JSON but holds no run, so it counts as unreadable too. With two bad lines
    // both are named, joined by "and".
    test::WriteFileBytes(file(), "torn\n{}\n");
    EXPECT_TRUE(history.Runs(&problem).empty());
    EXPECT_NE(problem.find("(lines 1 and 2)"), std::string::npos) << problem;
}

// The copier did all it was given, but folders of the list were not there to give it.
TEST_F(HistoryTest, MissingFoldersMakeTheOutcomeAWarning) {
    struct Case {
        // folders counts those handed to the copier and skipped those that were missing, so the
        // total in the text is their sum: 1 and 20 give "20 of 21".
        std::int64_t folders, skipped;
        std::optional<CopierCounts> counts;
        std::string full, brief;
    };
    // In the second case two kinds of skipped meet: 1 is a missing folder of the run, 3 are files
    // the copier passed over. They must not be added up or swapped.
    const std::vector<Case> cases = {
        {1, 20, std::nullopt, "Warning: 20 of 21 folders missing", "Warning"},
        {1, 1, CopierCounts{120, 3, 0},
         "Warning: 1 of 2 folders missing; 120 copied, 3 skipped, 0 failed", "Warning"},
        {2, 0, CopierCounts{5, 0, 0}, "Done: 5 copied, 0 skipped, 0 failed", "Done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        fs::remove(file());
        RunRecord run = ARun("run");
        run.folders = c.folders;
        run.skipped = c.skipped;
        history.RecordStart(run);
        // RecordEnd has no counts to give, so the text then ends after the missing folders. Counts
        // reach the record through RecordCopierEnd.
        if (c.counts) {
            history.RecordCopierEnd("run", {ProgramExit::Kind::Exited, 0}, *c.counts);
        } else {
            history.RecordEnd("run", {ProgramExit::Kind::Exited, 0});
        }
        const RunRecord read = history.Runs().at(0);
        EXPECT_EQ(OutcomeText(read, {}), c.full);
        EXPECT_EQ(BriefOutcomeText(read, {}), c.brief);
        EXPECT_EQ(OutcomeOf(read, {}), c.skipped > 0 ? RunOutcome::Warning : RunOutcome::Succeeded);
    }
    // A copier that failed is a failure, whatever was missing.
    RunRecord failed = ARun("failed");
    // Missing folders together with exit status 1: the failure is judged before the warning.
    failed.skipped = 3;
    history.RecordStart(failed);
    history.RecordEnd("failed", {ProgramExit::Kind::Exited, 1});
    EXPECT_EQ(BriefOutcomeText(history.Runs().at(0), {}), "Failed");
}

// What velcrest-copy kept and left out, in the history's words; a record written before it
// counted them reads as none.
TEST_F(HistoryTest, TheOutcomeSaysWhatWasKeptAsVersionsAndWhatWasLeftOut) {
    struct Case {
        bool keepVersions;
        std::string copierRecord; // after the run and the event
        std::string full;
    };
    // The kept count is shown for a run that keeps versions even when it is 0, while excluded
    // files are named only from 1 up. The wording follows the number: "1 kept as a version", "2
    // kept as versions".
    const std::vector<Case> cases = {
        {true, R"("copied":5,"skipped":0,"failed":0,"kept":2,"excluded":40)",
         "Done: 5 copied, 0 skipped, 0 failed, 2 kept as versions, 40 excluded"},
        {true, R"("copied":5,"skipped":0,"failed":0,"kept":1,"excluded":0)",
         "Done: 5 copied, 0 skipped, 0 failed, 1 kept as a version"},
        {true, R"("copied":5,"skipped":0,"failed":0,"kept":0,"excluded":0)",
         "Done: 5 copied, 0 skipped, 0 failed, 0 kept as versions"},
        {false, R"("copied":5,"skipped":0,"failed":0,"kept":0,"excluded":3)",
         "Done: 5 copied, 0 skipped, 0 failed, 3 excluded"},
        // As a copier wrote it before it kept versions.
        {false, R"("copied":5,"skipped":1,"failed":0)", "Done: 5 copied, 1 skipped, 0 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        fs::remove(file());
        RunRecord run = ARun("run");
        run.keepVersions = c.keepVersions;
        history.RecordStart(run);
        // The copier's line is written by hand, because RecordCopierEnd could not produce the last
        // case, which has no kept or excluded field at all.
        test::WriteFileBytes(
            file(),
            test::ReadFileBytes(file()) +
                R"({"run":"run","event":"copier","ended":"2026-12-14T10:00:00Z","exit":0,)" +
                c.copierRecord + "}\n");
        EXPECT_EQ(OutcomeText(history.Runs().at(0), {}), c.full);
    }
    // What the copier records reads back as it was written.
    fs::remove(file());
    history.RecordStart(ARun("run"));
    // The last two numbers are kept and excluded, which the shorter lists in the other tests leave
    // out.
    history.RecordCopierEnd("run", {ProgramExit::Kind::Exited, 0}, CopierCounts{5, 0, 0, 2, 40});
    const RunRecord read = history.Runs().at(0);
    ASSERT_TRUE(read.counts.has_value());
    EXPECT_EQ(read.counts->kept, 2);
    EXPECT_EQ(read.counts->excluded, 40);
}

// A run that stopped before the copier started, as a nightly run does when the stick is not
// plugged in: the status bar and the history show it failed, and why.
TEST_F(HistoryTest, ARunThatStoppedBeforeTheCopierIsAFailureWithItsErrors) {
    history.RecordStart(ARun("done"));
    history.RecordEnd("done", {ProgramExit::Kind::Exited, 0});
    RunRecord stopped = ARun("stopped");
    stopped.errors = {"Target drive does not exist", "TeraCpy executable does not exist"};
    stopped.folders = 0;
    stopped.listFile.clear();
    // No RecordStart comes before it: this one call has to make a run that shows up in the list,
    // already ended. The ended time is filled in on the way, as ARun leaves it empty.
    history.RecordFailedRun(stopped);
    RunRecord nothing;
    nothing.id = "nothing";
    nothing.started = History::Now();
    // No target was set either, so TargetText has no letter to show and says "no target drive"
    // instead of an empty text.
    nothing.errors = {"Missing target drive assignment."};
    history.RecordFailedRun(nothing);

    const auto runs = history.Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(OutcomeText(runs[1], {}),
              "Failed: Target drive does not exist; TeraCpy executable does not exist");
    EXPECT_EQ(BriefOutcomeText(runs[1], {}), "Failed");
    EXPECT_EQ(TargetText(runs[1]), "E: STICK");
    EXPECT_FALSE(runs[1].ended.empty());
    EXPECT_EQ(TargetText(runs[0]), "no target drive");
    EXPECT_EQ(OutcomeText(runs[0], {}), "Failed: Missing target drive assignment.");
    const auto last = history.LastRun();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->id, "nothing");
    EXPECT_EQ(BriefOutcomeText(*last, {}), "Failed");
}

TEST_F(HistoryTest, TheFileKeepsTheNewestRuns) {
    // Five runs are to be kept at the least, and about 2000 bytes is the size at which older ones
    // go.
    History small(file(), 5, 2000);
    for (int i = 0; i < 40; ++i) {
        small.RecordStart(ARun("run " + std::to_string(i)));
        small.RecordEnd("run " + std::to_string(i), {ProgramExit::Kind::Exited, 0});
    }
    const auto runs = small.Runs();
    ASSERT_GE(runs.size(), 5u);
    // Fewer than 20 of the 40 runs left proves that old ones were dropped. The 1000 bytes allowed
    // on top of the bound below leave room for records added since the last trim.
    EXPECT_LT(runs.size(), 20u);
    EXPECT_EQ(runs.front().id, "run 39");
    EXPECT_TRUE(runs.front().exit.has_value());
    EXPECT_LE(fs::file_size(file()), 2000u + 1000u);
}

TEST_F(HistoryTest, TheLastRunIsReadFromTheEndOfALongHistory) {
    EXPECT_FALSE(history.LastRun());
    for (int i = 0; i < 600; ++i) {
        history.RecordStart(ARun("run " + std::to_string(i)));
        // The exit status alternates, so run 599 ends with 1 and run 598 with 0. Pairing the last
        // start with a neighbour's end would therefore show as "Done".
        history.RecordEnd("run " + std::to_string(i), {ProgramExit::Kind::Exited, i % 2});
    }
    const auto last = history.LastRun();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->id, "run 599");
    EXPECT_EQ(OutcomeText(*last, {}), "Failed: exit status 1");
}

TEST_F(HistoryTest, WritersAtOnceLoseNoRecord) {
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([this, w] {
            // Each thread opens its own History, so nothing in memory is shared between the
            // writers and the records have to be kept whole at the file itself. The ids, such as
            // "2-17", are unique across the threads.
            History mine(file());
            for (int i = 0; i < 50; ++i) {
                const std::string id = std::to_string(w) + "-" + std::to_string(i);
                mine.RecordStart(ARun(id));
                mine.RecordEnd(id, {ProgramExit::Kind::Exited, 0});
            }
        });
    }
    // All writers must be done before the file is read, or the count of 4 times 50 runs could come
    // out short.
    for (auto& writer : writers) {
        writer.join();
    }
    const auto runs = history.Runs();
    EXPECT_EQ(runs.size(), 200u);
    for (const auto& run : runs) {
        EXPECT_TRUE(run.exit.has_value()) << run.id;
    }
}

TEST_F(HistoryTest, NamesThatAreNotUtf8AreKeptReadable) {
    RunRecord run = ARun("odd");
    // Neither byte can occur in UTF-8. Each becomes one U+FFFD, the bytes EF BF BD, so the record
    // stays valid text, but the name read back no longer opens the original file.
    run.listFile = "/tmp/\xff\xfe.tmp";
    history.RecordStart(run);
    const auto runs = history.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].listFile, "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD.tmp");
}

TEST_F(HistoryTest, AFileThatCannotBeWrittenRaisesAnError) {
    fs::create_directories(fs::path(file()).parent_path());
    // A folder in the file's place makes opening it for writing fail even for root, whom file
    // permissions would not stop.
    fs::create_directory(file()); // a folder where the file should be
    EXPECT_THROW(history.RecordStart(ARun("x")), IoError);
}

TEST(HistoryTimes, AreKeptInUtcAndShownInLocalTime) {
    const std::string now = History::Now();
    // The form is "2026-12-14T09:34:00Z": twenty characters, ending in Z for UTC.
    EXPECT_EQ(now.size(), 20u);
    EXPECT_EQ(now.back(), 'Z');
    const std::string id = History::NewRunId();
    EXPECT_NE(id, History::NewRunId());
    RunRecord run;
    run.started = "2026-12-14T09:34:00Z";
    const std::string shown = LocalStartText(run);
    EXPECT_EQ(shown.size(), 16u) << shown;
    // The day is left out of the comparison because it depends on the time zone: 09:34 UTC is
    // still the 13th twelve hours west. The month is the same in every zone.
    EXPECT_EQ(shown.substr(0, 8), "2026-12-") << shown;
    // A start time that cannot be read is shown as it stands, not as an empty or made-up time.
    run.started = "not a time";
    EXPECT_EQ(LocalStartText(run), "not a time");
}

} // namespace
} // namespace velcrest
