// What a job leaves out by the user's patterns, and what it keeps of the files it replaces,
// on real trees: the same cases on every system, each with its own rule for letter case.
#include "copier/listfile.h"
#include "copier/preview.h"
#include "enginefixture.h"
#include "job/calendar.h"
#include "job/versions.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <set>

using namespace velcrest::copier;
using namespace velcrest::test;
using velcrest::DatedFolder;
using velcrest::kVersionsFolder;
using velcrest::LocalTime;
using velcrest::VersionLimits;

namespace {

// Asks the platform's rules at run time, so one table of cases can hold the expectations for both
// kinds of system.
bool NamesIgnoreCase() {
    return velcrest::PlatformNameRules().letterCase == velcrest::LetterCase::Ignored;
}

// The files of the listing, without its folders.
std::set<std::string> FilesOf(const std::map<std::string, std::string>& listing) {
    std::set<std::string> files;
    for (const auto& [name, what] : listing) {
        // Links and special entries count as files here. Folders drop out, so a comparison of
        // these sets says nothing about empty folders.
        if (what != "folder") {
            files.insert(name);
        }
    }
    return files;
}

// Runs jobs from src to dst and looks at what they leave at the target. RunWith writes the list
// files into temp, fills in a Job and hands it to RunJob with the board, the recorder and the
// options of the fixture; a test then checks the returned Summary, the recorder and the trees.
// Tests that need a preview or a missing exclusion file build their Job themselves.
class KeepingAndLeavingOut : public EngineTest {
protected:
    // A job on Photos with the given patterns and versions.
    Summary RunWith(Operation operation, ExistingMode existing,
                    const std::vector<std::string>& patterns, bool keepVersions = false,
                    VersionLimits limits = {}, const std::vector<fs::path>& folders = {}) {
        std::vector<std::string> lines;
        // Without folders given, the job lists src/Photos alone. The conditional makes a temporary
        // vector in both cases, and the range-for keeps it alive until the loop ends.
        for (const fs::path& folder : folders.empty() ? std::vector{src / "Photos"} : folders) {
            lines.push_back(Utf8(folder));
        }
        Job job{operation, Utf8(WriteList(temp.path() / "tmpList.tmp", lines)), TargetOf(dst),
                existing};
        job.keepVersions = keepVersions;
        job.versionLimits = limits;
        // Without patterns the job names no exclusion file at all, rather than an empty one.
        if (!patterns.empty()) {
            job.excludeFile = Utf8(WriteList(temp.path() / "tmpPatterns.tmp", patterns));
        }
        // A test may run several jobs in a row. Clearing the recorder and the progress first keeps
        // the issues, checksums and totals of an earlier run out of the checks on the next.
        recorder = Recorder();
        board.Update([](Progress& progress) { progress = Progress(); });
        return RunJob(job, control, board, recorder, options);
    }

    fs::path Versions() const { return dst / PathOf(std::string(kVersionsFolder)); }

    // The dated folders at the target, by name.
    std::vector<std::string> DatedFolders() const {
        std::vector<std::string> names;
        // Before any file has been kept the folder may not exist, and directory_iterator would
        // throw; the result is then empty.
        if (fs::exists(Versions())) {
            for (const auto& entry : fs::directory_iterator(Versions())) {
                // Names are taken as they come, dated or not. Limits relies on this to see that
                // foreign entries are still there.
                names.push_back(Utf8(entry.path().filename()));
            }
        }
        // directory_iterator gives no particular order. Sorted, an earlier date comes before a
        // later one, so dated[0] is the older run's folder.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// --- leaving out ---

struct PatternCase {
    // Becomes part of the test's name through the lambda at the end of the table, so it must be
    // unique and made of letters, digits and underscores.
    std::string name;
    std::vector<std::string> patterns;
    std::set<std::string> leftOut;             // files the patterns leave out
    std::set<std::string> leftOutIgnoringCase; // and those beside them where case is ignored
    std::uint64_t excluded;                    // entries left out, each folder once
    // The whole count where case is ignored, not an addition to the one above, unlike
    // leftOutIgnoringCase, which is added to leftOut. For "*.tmp" the counts are 1 and 2.
    std::uint64_t excludedIgnoringCase;
};

// GoogleTest finds this by the argument's type and shows the case's name in its messages instead
// of the bytes of the struct.
void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << c.name;
}

// Names recur on purpose-built spots: "build" is a folder at the top and a file in src, while
// "node_modules" and "cache" are folders at two depths. That tells folder patterns from name
// patterns and anchored ones from free ones. A new file here changes the expectations of each case
// whose patterns match it.
const std::vector<std::string> kTree{
    "a.jpg",
    "a.tmp",
    "Report.TMP",
    "Thumbs.db",
    "build/out.o",
    "src/build",
    "src/main.c",
    "src/node_modules/y.js",
    "node_modules/x.js",
    "cache/c.bin",
    "docs/cache/e.txt",
    "docs/readme.txt",
    "Ünïcode/Straße.txt",
    "Ünïcode/notes.txt",
    "日本/写真.jpg",
};

class Patterns : public KeepingAndLeavingOut, public testing::WithParamInterface<PatternCase> {};

// Expects the whole tree less what the case leaves out, and compares that set with the target, so
// a file copied wrongly and a file missing wrongly both fail. The target starts without Photos, so
// no file is passed over because a copy exists.
TEST_P(Patterns, LeaveOutWhatTheyNameAndCopyAndCountTheRest) {
    const PatternCase& c = GetParam();
    std::set<std::string> expected;
    for (const std::string& file : kTree) {
        MakeFile(src / "Photos" / PathOf(file), "content of " + file);
        expected.insert(file);
    }
    std::set<std::string> leftOut = c.leftOut;
    // Where case is ignored, the additional files join those that are left out on every system.
    if (NamesIgnoreCase()) {
        leftOut.insert(c.leftOutIgnoringCase.begin(), c.leftOutIgnoringCase.end());
    }
    for (const std::string& file : leftOut) {
        expected.erase(file);
    }
    fs::create_directories(dst);

    const Summary summary = RunWith(Operation::Copy, ExistingMode::OverwriteOlder, c.patterns);

    EXPECT_TRUE(summary.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(FilesOf(Listing(dst / "Photos")), expected);
    EXPECT_EQ(summary.done, expected.size());
    EXPECT_EQ(summary.excluded, NamesIgnoreCase() ? c.excludedIgnoringCase : c.excluded);
    EXPECT_EQ(board.Snapshot().filesTotal, expected.size()) << "what is left out is not counted";
    // Leaving out is what the user asked for, so it shows in the excluded count and must not be
    // reported as an issue, not even as a skipped file.
    EXPECT_TRUE(recorder.issues.empty())
        << testing::PrintToString(recorder.Lines(IssueKind::Skipped));
}

// The counts go by entries, not files. "UnicodeFolder" leaves out two files but counts 1, for
// their folder. "ANameLeavesOutFilesAndFolders" counts 2: the folder build and the file src/build,
// where "build/" counts just the folder. "docs/cache/" and "/cache/" each match one of the two
// cache folders, while plain "cache/" matches both. The last case comes to 7: Thumbs.db, a.tmp,
// two node_modules folders, build/out.o and two cache folders; Report.TMP makes it 8 where case is
// ignored. "LetterCase" goes from 0 to 2: one file and one folder, whose first letter is not
// ASCII.
INSTANTIATE_TEST_SUITE_P(
    Cases, Patterns,
    testing::Values(
        PatternCase{"NoPatterns", {}, {}, {}, 0, 0},
        PatternCase{"Extension", {"*.tmp"}, {"a.tmp"}, {"Report.TMP"}, 1, 2},
        PatternCase{"OneCharacter", {"?.jpg"}, {"a.jpg"}, {}, 1, 1},
        PatternCase{"FoldersAtAnyDepth",
                    {"node_modules/"},
                    {"node_modules/x.js", "src/node_modules/y.js"},
                    {},
                    2,
                    2},
        PatternCase{
            "AFolderPatternLeavesAFileOfThatNameAlone", {"build/"}, {"build/out.o"}, {}, 1, 1},
        PatternCase{
            "ANameLeavesOutFilesAndFolders", {"build"}, {"build/out.o", "src/build"}, {}, 2, 2},
        PatternCase{"AnchoredPath", {"docs/cache/"}, {"docs/cache/e.txt"}, {}, 1, 1},
        PatternCase{"AnchoredAtTheListedFolder", {"/cache/"}, {"cache/c.bin"}, {}, 1, 1},
        PatternCase{"AnchoredFile", {"docs/readme.txt"}, {"docs/readme.txt"}, {}, 1, 1},
        PatternCase{
            "Unicode", {"Straße.txt", "写*"}, {"Ünïcode/Straße.txt", "日本/写真.jpg"}, {}, 2, 2},
        PatternCase{
            "UnicodeFolder", {"Ü*/"}, {"Ünïcode/Straße.txt", "Ünïcode/notes.txt"}, {}, 1, 1},
        PatternCase{"LetterCase",
                    {"thumbs.DB", "ünïcode/"},
                    {},
                    {"Thumbs.db", "Ünïcode/Straße.txt", "Ünïcode/notes.txt"},
                    0,
                    2},
        PatternCase{
            "BlanksAndCommonLists",
            {"  Thumbs.db  ", "*.tmp", "",      ".cache/", "node_modules/", "*.o",       "*.pyc",
             "__pycache__/",  ".git/", "*.swp", "*~",      "desktop.ini",   ".DS_Store", "target/",
             "dist/",         "*.log", "*.bak", "*.part",  "cache/",        ".venv/"},
            {"Thumbs.db", "a.tmp", "node_modules/x.js", "src/node_modules/y.js", "build/out.o",
             "cache/c.bin", "docs/cache/e.txt"},
            {"Report.TMP"},
            7,
            8}),
    [](const auto& info) { return info.param.name; });

// Of five files two move, keep.txt and sub/b.txt. The three excluded entries are a.tmp, the folder
// cache and sub/b.tmp. They exist nowhere but in the source, so a move that cleared the source
// folder would lose them.
TEST_F(KeepingAndLeavingOut, MoveLeavesWhatIsLeftOutInTheSource) {
    for (const char* file : {"keep.txt", "a.tmp", "cache/c.bin", "sub/b.txt", "sub/b.tmp"}) {
        MakeFile(src / "Photos" / file, file);
    }
    fs::create_directories(dst);

    const Summary summary =
        RunWith(Operation::Move, ExistingMode::OverwriteOlder, {"*.tmp", "cache/"});

    EXPECT_TRUE(summary.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(summary.done, 2u);
    EXPECT_EQ(summary.excluded, 3u);
    EXPECT_EQ(FilesOf(Listing(src / "Photos")),
              (std::set<std::string>{"a.tmp", "cache/c.bin", "sub/b.tmp"}));
    EXPECT_EQ(FilesOf(Listing(dst / "Photos")), (std::set<std::string>{"keep.txt", "sub/b.txt"}));
}

TEST_F(KeepingAndLeavingOut, TestNeitherReadsNorMissesWhatIsLeftOut) {
    for (const char* file : {"keep.txt", "a.tmp", "cache/c.bin"}) {
        MakeFile(src / "Photos" / file, file);
    }
    fs::create_directories(dst);
    // The copy must succeed first, as the test below compares the source with it. The same
    // patterns apply, so the target holds keep.txt alone.
    ASSERT_TRUE(
        RunWith(Operation::Copy, ExistingMode::OverwriteOlder, {"*.tmp", "cache/"}).Succeeded());

    const Summary tested =
        RunWith(Operation::Test, ExistingMode::OverwriteOlder, {"*.tmp", "cache/"});

    EXPECT_TRUE(tested.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(tested.done, 1u);
    EXPECT_EQ(tested.excluded, 2u);
    // The recorder was cleared after the copy, so this one checksum comes from the test run: the
    // files left out were not read.
    EXPECT_EQ(recorder.checksums.size(), 1u) << testing::PrintToString(recorder.checksums);

    // The counter-check: without the patterns, a.tmp and cache/c.bin are missing at the target and
    // fail. The success above is therefore owed to the patterns.
    const Summary withoutPatterns = RunWith(Operation::Test, ExistingMode::OverwriteOlder, {});
    EXPECT_EQ(withoutPatterns.failed, 2u) << "the copy lacks them";
}

TEST_F(KeepingAndLeavingOut, APreviewMarksWhatIsLeftOutAndCountsItApart) {
    for (const char* file : {"keep.txt", "a.tmp", "cache/c.bin"}) {
        MakeFile(src / "Photos" / file, file);
    }
    fs::create_directories(dst);
    std::map<std::string, PlannedAction> planned;
    // Collects the planned action by relative path. Its map hides the vector of the same name in
    // Recorder, and the override does not fill that vector.
    struct Plans : Recorder {
        std::map<std::string, PlannedAction>* planned = nullptr;
        void OnPlanned(const PlannedFile& file) override {
            (*planned)[file.relativePath] = file.action;
        }
    } plans;
    plans.planned = &planned;
    Job job{Operation::Copy, Utf8(WriteList(temp.path() / "tmpList.tmp", {Utf8(src / "Photos")})),
            TargetOf(dst), ExistingMode::OverwriteOlder};
    job.preview = true;
    job.excludeFile = Utf8(WriteList(temp.path() / "tmpPatterns.tmp", {"*.tmp", "cache/"}));

    // Called directly, because RunWith offers no preview and always passes the fixture's recorder.
    const Summary summary = RunJob(job, control, board, plans, options);

    EXPECT_EQ(summary.excluded, 2u);
    const auto under = [](const char* name) { return Utf8(fs::path("Photos") / name); };
    // Paths start with the listed folder's name. The excluded folder appears once, with the
    // system's separator at its end to mark it as a folder, and nothing below it is planned: there
    // is no entry for c.bin.
    EXPECT_EQ(planned, (std::map<std::string, PlannedAction>{
                           {under("keep.txt"), PlannedAction::Add},
                           {under("a.tmp"), PlannedAction::Exclude},
                           {under("cache") + Utf8(fs::path("/").make_preferred()),
                            PlannedAction::Exclude}}));
    // Feeds the planned actions to the preview's own totals and lines. The two exclusions are
    // written with an "x" and must not raise the number of files to add, which stays 1.
    PreviewTotals totals;
    for (const auto& [path, action] : planned) {
        totals.Count({action, path, path, 0});
        if (action == PlannedAction::Exclude) {
            EXPECT_EQ(PlannedLine({action, path, path, 0}), "x " + path + "\n");
        }
    }
    EXPECT_EQ(totals.add, 1u) << "what is left out is no file to add";
    EXPECT_NE(FormatPreviewSummary(totals, summary).find(", 2 excluded; "), std::string::npos)
        << FormatPreviewSummary(totals, summary);
    // With nothing excluded, the summary does not mention exclusions at all.
    EXPECT_EQ(FormatPreviewSummary({}, Summary{}).find("excluded"), std::string::npos);
    // A preview must leave the target untouched, down to the listed folder itself.
    EXPECT_FALSE(fs::exists(dst / "Photos"));
}

TEST_F(KeepingAndLeavingOut, AnUnreadableExclusionFileStopsTheJobBeforeAnythingIsCopied) {
    MakeFile(src / "Photos" / "a.txt", "a");
    fs::create_directories(dst);
    const fs::path list = WriteList(temp.path() / "tmpList.tmp", {Utf8(src / "Photos")});
    Job job{Operation::Copy, Utf8(list), TargetOf(dst), ExistingMode::OverwriteOlder};
    // This file is never written. Going on without its patterns would copy what the user wanted
    // left out, so the job has to fail as a whole, with one failure that names the exclusion file.
    job.excludeFile = Utf8(temp.path() / "missing.tmp");

    const Summary summary = RunJob(job, control, board, recorder, options);

    EXPECT_EQ(summary.failed, 1u);
    EXPECT_TRUE(
        recorder.Reported(IssueKind::Failed, job.excludeFile, "Cannot read the exclusion file"))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_FALSE(fs::exists(dst / "Photos"));
}

// --- keeping replaced files ---

// A file at the target older than its source, in a folder below the listed one.
void MakeReplacedFile(const fs::path& src, const fs::path& dst) {
    // The two versions of f.txt differ in both time and size, 11 bytes against 4, so each
    // overwriting mode used here has a reason to replace it. same.txt agrees in time, size and
    // content, so it tells replacing everything from replacing what differs.
    MakeFile(src / "Photos" / "2024" / "f.txt", "new content", ThisSystem().plain,
             {1'600'000'000, 0});
    MakeFile(src / "Photos" / "same.txt", "same", ThisSystem().plain, {1'500'000'000, 0});
    MakeFile(dst / "Photos" / "2024" / "f.txt", "old!", ThisSystem().plain, {1'400'000'000, 0});
    MakeFile(dst / "Photos" / "same.txt", "same", ThisSystem().plain, {1'500'000'000, 0});
}

struct ReplacingCase {
    std::string name;
    Operation operation;
    ExistingMode mode;
    bool keeps; // the old file goes into the versions folder
    // A copy like its source is replaced too, and kept.
    bool keepsUnchanged = false;
};

void PrintTo(const ReplacingCase& c, std::ostream* os) {
    *os << c.name;
}

class Replacing : public KeepingAndLeavingOut, public testing::WithParamInterface<ReplacingCase> {};

// Runs one mode with versions kept and checks three places: the file at the target, the dated
// folder's name, and the exact content of that folder, where an unexpected file fails the test
// too.
TEST_P(Replacing, KeepsTheOldFileWithItsTimeInTheRunsDatedFolder) {
    const ReplacingCase& c = GetParam();
    MakeReplacedFile(src, dst);
    // The folder is named by the clock during the run, so its time cannot be foretold; it must lie
    // between the readings before and after the job.
    const LocalTime before = LocalTimeNow();

    const Summary summary = RunWith(c.operation, c.mode, {}, true);

    const LocalTime after = LocalTimeNow();
    EXPECT_TRUE(summary.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(summary.kept, c.keeps ? (c.keepsUnchanged ? 2u : 1u) : 0u);
    // Not the same as c.keeps: with RenameDestination the new content is at the target, yet
    // nothing goes into the versions folder, because the old file stays beside it under another
    // name.
    const bool replaced = c.mode != ExistingMode::SkipAll && c.mode != ExistingMode::RenameCopied;
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "2024" / "f.txt"), replaced ? "new content" : "old!");
    if (!c.keeps) {
        // The versions folder must not be made in advance; a run that keeps nothing leaves no
        // trace of it.
        EXPECT_FALSE(fs::exists(Versions())) << "nothing was replaced";
        return;
    }
    const std::vector<std::string> dated = DatedFolders();
    ASSERT_EQ(dated.size(), 1u);
    const auto folder = DatedFolder::FromName(dated[0]);
    ASSERT_TRUE(folder.has_value()) << dated[0];
    EXPECT_GE(folder->time, before);
    EXPECT_LE(folder->time, after);
    const fs::path kept = Versions() / PathOf(dated[0]);
    std::map<std::string, std::string> expected{
        {"Photos", "folder"}, {"Photos/2024", "folder"}, {"Photos/2024/f.txt", "file:old!"}};
    if (c.keepsUnchanged) {
        expected["Photos/same.txt"] = "file:same";
    }
    EXPECT_EQ(Listing(kept), expected);
    // The kept file carries its own old time, 1'400'000'000, not the time of the run that put it
    // there.
    EXPECT_EQ(LinkStatus(kept / "Photos" / "2024" / "f.txt").modified,
              velcrest::copier::FileTime::At(1'400'000'000));
}

// Copy with OverwriteAll is the one case with two kept files, f.txt and same.txt. A move with the
// same mode expects one: the identical same.txt is not kept there.
INSTANTIATE_TEST_SUITE_P(
    Cases, Replacing,
    testing::Values(
        ReplacingCase{"OverwriteAll", Operation::Copy, ExistingMode::OverwriteAll, true, true},
        ReplacingCase{"OverwriteOlder", Operation::Copy, ExistingMode::OverwriteOlder, true},
        ReplacingCase{"OverwriteDiffSize", Operation::Copy, ExistingMode::OverwriteDiffSize, true},
        ReplacingCase{"MoveOverwriteAll", Operation::Move, ExistingMode::OverwriteAll, true},
        ReplacingCase{"MoveOverwriteOlder", Operation::Move, ExistingMode::OverwriteOlder, true},
        ReplacingCase{"SkipAll", Operation::Copy, ExistingMode::SkipAll, false},
        ReplacingCase{"RenameCopied", Operation::Copy, ExistingMode::RenameCopied, false},
        ReplacingCase{"RenameDestination", Operation::Copy, ExistingMode::RenameDestination,
                      false}),
    [](const auto& info) { return info.param.name; });

TEST_F(KeepingAndLeavingOut, EachRunKeepsWhatItReplacesInAFolderOfItsOwn) {
    MakeReplacedFile(src, dst);
    ASSERT_TRUE(RunWith(Operation::Copy, ExistingMode::OverwriteAll, {}, true).Succeeded());
    // Later than the 1'600'000'000 of the first source, so OverwriteOlder replaces the file again.
    // same.txt is unchanged, which leaves one kept file in the second run.
    MakeFile(src / "Photos" / "2024" / "f.txt", "newer content", ThisSystem().plain,
             {1'700'000'000, 0});

    const Summary second = RunWith(Operation::Copy, ExistingMode::OverwriteOlder, {}, true);

    EXPECT_EQ(second.kept, 1u);
    const std::vector<std::string> dated = DatedFolders();
    // Both runs can fall within the same second, and each must still get its own folder. The older
    // one holds "old!", the newer one the content that the first run had copied.
    ASSERT_EQ(dated.size(), 2u);
    EXPECT_EQ(ReadFileBytes(Versions() / PathOf(dated[0]) / "Photos" / "2024" / "f.txt"), "old!");
    EXPECT_EQ(ReadFileBytes(Versions() / PathOf(dated[1]) / "Photos" / "2024" / "f.txt"),
              "new content");
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "2024" / "f.txt"), "newer content");
}

TEST_F(KeepingAndLeavingOut, WhatCannotBeKeptIsNotReplaced) {
    MakeReplacedFile(src, dst);
    // A plain file takes the place of the versions folder, so no dated folder can be made below
    // it. The job must then fail f.txt and leave the old content, as replacing it would lose the
    // one copy; same.txt needs no replacing and does not add a failure.
    MakeFile(Versions(), "a file where the versions folder would be");

    const Summary summary = RunWith(Operation::Copy, ExistingMode::OverwriteOlder, {}, true);

    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.kept, 0u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, Utf8(src / "Photos" / "2024" / "f.txt"),
                                  "cannot be kept"))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "2024" / "f.txt"), "old!");
    // The failed file must not leave an unfinished temporary copy behind either.
    EXPECT_TRUE(TemporaryLeftovers(dst).empty());
}

TEST_F(KeepingAndLeavingOut, AListedFolderOfTheVersionsFoldersNameIsRefused) {
    // The check has no branch on NamesIgnoreCase, so this spelling must be refused on every
    // system, even where names differ by case. Versions are switched off in this run, which shows
    // that the refusal does not depend on them. The other listed folder is still copied.
    const fs::path listed = src / "velcrest VERSIONS";
    MakeFile(listed / "a.txt", "a");
    MakeFile(src / "Photos" / "b.txt", "b");
    fs::create_directories(dst);

    const Summary summary = RunWith(Operation::Copy, ExistingMode::OverwriteAll, {}, false, {},
                                    {listed, src / "Photos"});

    EXPECT_EQ(summary.failed, 1u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, Utf8(listed), "keeps replaced files"))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_FALSE(fs::exists(Versions()));
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "b.txt"), "b");
}

// Dated folders of earlier runs: a year ago, two weeks ago (and another run that second), and
// this morning; besides them, what is not a dated folder.
struct Earlier {
    std::string yearAgo, twoWeeksAgo, twoWeeksAgoSecond, thisMorning;
};

// Counts in whole days, so months and leap years come out right: 14 days before 5 March 2024 is 20
// February 2024. The time is midnight, which puts the result no later than any moment of that day.
LocalTime DaysBefore(LocalTime now, int days) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    velcrest::CivilFromDays(velcrest::DaysFromCivil(now.year, static_cast<unsigned>(now.month),
                                                    static_cast<unsigned>(now.day)) -
                                days,
                            year, month, day);
    return {year, static_cast<int>(month), static_cast<int>(day), 0, 0, 0};
}

struct LimitCase {
    std::string name;
    // Days first, then the number of folders; 0 sets no limit, as in {30, 0} for age alone and {0,
    // 3} for number alone.
    VersionLimits limits;
    // Decides whether the run makes a dated folder of its own, which then takes one of the places
    // under a limit on the number.
    bool replaces;              // this run keeps a file
    std::set<std::string> left; // of the earlier ones, by their field's name
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class Limits : public KeepingAndLeavingOut, public testing::WithParamInterface<LimitCase> {};

// Lays out dated folders of earlier runs beside entries that merely stand in the same place, runs
// one job with the case's limits, and sorts what is left into this run's folder and the rest. The
// rest must equal the case's expectation exactly, so removing too much and too little both fail.
TEST_P(Limits, RemoveTheOldestDatedFoldersAndNeverThisRunsOrAnyoneElses) {
    const LimitCase& c = GetParam();
    const LocalTime now = LocalTimeNow();
    const std::map<std::string, std::string> earlier{
        {"yearAgo", DatedFolder{DaysBefore(now, 365)}.Name()},
        {"twoWeeksAgo", DatedFolder{DaysBefore(now, 14)}.Name()},
        {"twoWeeksAgoSecond", DatedFolder{DaysBefore(now, 14), 2}.Name()},
        {"thisMorning", DatedFolder{DaysBefore(now, 0)}.Name()},
        // What a run stopped before it kept its first file leaves: folders, no file.
        {"stoppedEmpty", DatedFolder{DaysBefore(now, 0), 2}.Name()},
    };
    for (const auto& [field, name] : earlier) {
        // Git-like walks that list files alone would miss this one: it has nested folders but no
        // file, and it must be recognised as empty through them.
        if (field == "stoppedEmpty") {
            fs::create_directories(Versions() / PathOf(name) / "Photos" / "deep");
        } else {
            MakeFile(Versions() / PathOf(name) / "Photos" / "deep" / "old.txt", field);
        }
    }
    // Neither is a dated folder: one has another kind of name, the other is a file whose name
    // starts like one. Its date of 2020 is older than the limits in days allow, so it would go if
    // the name alone decided.
    MakeFile(Versions() / "my notes" / "n.txt", "not ours");
    MakeFile(Versions() / "2020-01-01 000000.txt", "a file, not a folder");
    if (c.replaces) {
        MakeReplacedFile(src, dst);
    } else {
        // Nothing at the target has this name, so the job copies the file, keeps nothing and makes
        // no dated folder.
        MakeFile(src / "Photos" / "new.txt", "new");
    }

    const Summary summary =
        RunWith(Operation::Copy, ExistingMode::OverwriteOlder, {}, true, c.limits);

    EXPECT_TRUE(summary.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_TRUE(recorder.notes.empty()) << testing::PrintToString(recorder.notes);
    std::set<std::string> expected{"my notes", "2020-01-01 000000.txt"};
    for (const std::string& field : c.left) {
        expected.insert(earlier.at(field));
    }
    std::set<std::string> found;
    std::string made;
    for (const std::string& name : DatedFolders()) {
        const bool earlierOne = std::any_of(earlier.begin(), earlier.end(),
                                            [&](const auto& e) { return e.second == name; });
        // A dated name that was not laid out above must be this run's. Anything else goes into
        // found, where a surplus entry breaks the comparison.
        if (DatedFolder::FromName(name) && !earlierOne) {
            made = name;
        } else {
            found.insert(name);
        }
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(!made.empty(), c.replaces) << "this run's folder stays";
}

// Any limit also removes stoppedEmpty, which takes no place in the count. With {0, 3}, this run's
// folder, thisMorning and twoWeeksAgoSecond fill the three places; when the run keeps nothing,
// twoWeeksAgo stays as well. {0, 1} leaves this run's folder alone. With {30, 2}, age removes
// yearAgo, and the number then removes both folders from two weeks ago. {1, 0} still leaves
// thisMorning, which is less than a day old.
INSTANTIATE_TEST_SUITE_P(
    Cases, Limits,
    testing::Values(
        LimitCase{"NoLimits",
                  {0, 0},
                  true,
                  {"yearAgo", "twoWeeksAgo", "twoWeeksAgoSecond", "thisMorning", "stoppedEmpty"}},
        LimitCase{"ThirtyDays", {30, 0}, true, {"twoWeeksAgo", "twoWeeksAgoSecond", "thisMorning"}},
        LimitCase{"SevenDays", {7, 0}, true, {"thisMorning"}},
        LimitCase{"ThreeFolders", {0, 3}, true, {"twoWeeksAgoSecond", "thisMorning"}},
        LimitCase{"ThreeFoldersWithoutOneOfThisRun",
                  {0, 3},
                  false,
                  {"twoWeeksAgo", "twoWeeksAgoSecond", "thisMorning"}},
        LimitCase{"OneFolder", {0, 1}, true, {}},
        LimitCase{"BothLimits", {30, 2}, true, {"thisMorning"}},
        LimitCase{"OneDay", {1, 0}, false, {"thisMorning"}}),
    [](const auto& info) { return info.param.name; });

} // namespace
