/*
 * Runs copy and restore jobs against a folder tree on disk and stored settings, then compares the
 * log, the list file and what the copier received with exact expectations. A test stores settings
 * first, then builds and runs a job, because the job reads the store when it starts. The fixture
 * collects log lines and counts launches, and the started copier leaves a record that the helpers
 * wait for. Restore tests reuse that state through a derived fixture. The volume tests use a
 * launcher that starts nothing and a made-up set of drives. Several tests also pass in a history
 * and check what was recorded.
 */
#include "copierrecord.h"
#include "drivefixture.h"
#include "job/copyjob.h"
#include "job/history.h"
#include "jobfixture.h"
#include "platform/errors.h"
#include "platform/launcher.h"
#include "platform/paths.h"
#include "sandbox.h"
#include "settings/utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <regex>

namespace velcrest {
namespace {

namespace fs = std::filesystem;

// Booleans, integers and a few strings are written straight to this root with the WriteSetting
// functions, because job.store is used here for text values.
constexpr auto kUser = RegistryRoot::CurrentUser;
// The build supplies this path. It is both the stored ExecutablePath and part of the expected log
// lines, so the two cannot drift apart.
const std::string kCopier = VELCREST_RECORDING_COPIER;

using Lines = std::vector<std::string>;
using Values = std::map<std::string, std::string>;

// The example job and variations of it, run against the real platform with the recording
// copier started for real; each launch is counted.
class CopyJobTest : public testing::Test {
protected:
    // Adds to or overwrites what is in the store and removes nothing. A test that needs a value to
    // be absent has to begin with a new store, as StoreExampleWith does.
    void Store(const Values& values) const {
        for (const auto& [name, value] : values) {
            job.store(name, value);
        }
    }

    // The Music folder is not on disk, so a run of these values counts three source folders,
    // copies two and skips one. No operation, existing-file switch or close flag is given, which
    // leaves the job's defaults in force.
    Values Example() const {
        return {{"TargetDrive", "E"},
                {"ExecutablePath", kCopier},
                {"RootDirectory", job.root.string()},
                {"SourceDirectories", "Photos;Music;Video"}};
    }

    // A fresh store holding the example with the values changed or removed.
    void StoreExampleWith(const Values& changed, const std::vector<std::string>& removed = {}) {
        // Tests call this in loops. Without a new store, a value from one case, such as a
        // ProcessingStr, would still be there for the next case that expects the default.
        job.newStore();
        Values values = Example();
        // Removal comes before the changes, so a name given in both ends up stored with its
        // changed value.
        for (const auto& name : removed) {
            values.erase(name);
        }
        // The index operator replaces or adds: TargetDrive set to Q takes the place of E, while
        // OperationStr set to Move becomes a new entry, since the example has none.
        for (const auto& [name, value] : changed) {
            values[name] = value;
        }
        Store(values);
    }

    // Builds a new job for each run and wraps the real launcher in a counter. The log and the
    // copier's record start afresh, but launches keeps adding up through a test. The copier runs
    // as a process of its own and may not have written its record when this returns, so read it
    // through Recorded.
    void RunJob(const JobLog& alsoLog = {}) {
        log.clear();
        // A record left by the run before would be picked up at once and pass for this run's.
        // Removing a file that is not there is no error, so the first run needs no special case.
        std::filesystem::remove(job.record);
        CopyJob copyJob(
            [&](const std::string& line) {
                // The line is kept before alsoLog sees it. The callback runs inside the job,
                // between two of its steps, which lets a test change the settings halfway through
                // a run.
                log.push_back(line);
                if (alsoLog) {
                    alsoLog(line);
                }
            },
            job.drives(),
            [this](const LaunchRequest& request, ExitHandler onExit) {
                // Counted before the attempt, so a copier that fails to start still counts as one
                // launch.
                ++launches;
                return LaunchProgram(request, std::move(onExit));
            });
        // The result is dropped here. Tests that use this helper judge a run by its log, its
        // launches and its files, and an exception from the job passes through to the test.
        copyJob.Run();
    }

    // The path of the line "<what>: <path>", a new file in the temporary folder, or empty
    // when there is no such line.
    std::string LoggedTempFile(const std::string& what) const {
        // The whole line has to match, and the group holds the path alone: "Creating temporary
        // file: " followed by a path ending in /tmpAb3xYz.tmp gives back just that path. The name
        // is random, so expectations are built from what was logged.
        const std::regex line(what + ": (" + job.tmp.str() + "/tmp[A-Za-z0-9]{6}\\.tmp)");
        for (const auto& entry : log) {
            std::smatch match;
            if (std::regex_match(entry, match, line)) {
                return match[1];
            }
        }
        return {};
    }

    // The path of the "Creating temporary file" line, which must name a new list file.
    std::string LoggedListFile() const {
        // Callers put the result into the lines, arguments and file reads they expect, so a run
        // without this line is reported here, where the cause is plain.
        std::string list = LoggedTempFile("Creating temporary file");
        if (list.empty()) {
            // A fatal assertion needs a function that returns nothing. This one returns a string,
            // so it records a failure and lets the caller go on.
            ADD_FAILURE() << "no list file was logged";
        }
        return list;
    }

    // The copier's record, once it has written one.
    test::CopierRecord Recorded() const {
        // Waits for the record, because the copier writes it from its own process after the job
        // has returned. If none comes, the failure is noted and an empty record goes back, so
        // later comparisons fail too.
        const auto seen = test::AwaitCopierRecord(job.record);
        if (!seen) {
            ADD_FAILURE() << "the copier was not started";
            return {};
        }
        return *seen;
    }

    std::string Path(const std::string& name) const { return job.path(name); }

    // The lines of the checks when every one passes on the example.
    Lines PassedChecks() const {
        // The order is the order of the checks, and callers rely on the positions: 0 is the
        // heading, 1 the drive, 2 the copier, 3 the root and 4 the sources. The last line holds
        // for any three stored names, whether or not the folders exist.
        return {"Validating process configuration", "Target Drive: " + driveE,
                "TeraCopy Executable: " + kCopier, "Root Path: " + root, "Source folders: 3"};
    }

    // velcrest-copy reports on the terminal, whether or not this machine has a display.
    struct CopierOnTheTerminal {
        // Make the object before the job launches the copier and keep it in scope across the
        // launch, since a process gets its environment when it starts.
        CopierOnTheTerminal() { test::SetEnv("VELCREST_COPY_NO_WINDOW", "1"); }
        ~CopierOnTheTerminal() { test::SetEnv("VELCREST_COPY_NO_WINDOW", ""); }
    };

    // Has to stay the first member. Members are initialised in the order they are declared, and
    // the next two read from this one: driveE refers to its targetRoot, and root is made from its
    // path.
    test::JobFixture job;
    const std::string& driveE = job.targetRoot;
    const std::string root = job.root.string();
    Lines log;
    // Not reset between runs, so a test with several runs compares the running total.
    int launches = 0;
};

// Fixes the whole log of a successful run, line by line, so an added, missing or moved line fails
// it. The other tests check just the part they are about.
TEST_F(CopyJobTest, ExampleRunLogsEveryStepWritesTheListAndStartsTheCopier) {
    job.storeExample();
    RunJob();

    const std::string list = LoggedListFile();
    EXPECT_EQ(log, (Lines{
                       "Validating process configuration",
                       "Target Drive: " + driveE,
                       "TeraCopy Executable: " + kCopier,
                       "Root Path: " + root,
                       "Source folders: 3",
                       "Creating temporary file: " + list,
                       "Warning: Path does not exist (" + Path("Music") + ")",
                       "Folders to copy: 2",
                       "Folders skipped: 1",
                       "Launching TeraCopy",
                       "TeraCopy command line parameters: Copy *\"" + list + "\" \"" + driveE +
                           "\" /OverwriteOlder /NoClose",
                   }));
    // Each path ends in a carriage return and line feed, the last one included, and the folders
    // keep their stored order. Music has no folder and leaves no trace in the list.
    const std::string listBytes = Path("Photos") + "\r\n" + Path("Video") + "\r\n";
    EXPECT_EQ(test::ReadFileBytes(list), listBytes);

    const auto seen = Recorded();
    // The logged command line has quotes around the list and the drive, but the copier receives
    // bare arguments: the star and the list path arrive as one of them, with no quotes inside.
    EXPECT_EQ(seen.arguments, (Lines{"Copy", "*" + list, driveE, "/OverwriteOlder", "/NoClose"}));
    // The file on disk and the bytes the copier read are compared separately, which also shows
    // that the list was complete by the time the copier opened it.
    EXPECT_EQ(seen.listBytes, listBytes);
    EXPECT_EQ(launches, 1);
}

// The lines of each check in a run of the example with some values changed or removed;
// nothing stands for the line of a check that passes.
struct FailureCase {
    std::string title;
    Values changed;
    std::vector<std::string> removed;
    // Without a value, the check is expected to pass and its line comes from PassedChecks. With
    // one, the given lines stand in its place. The four fields follow the order in which the
    // checks log, and a bare pair of braces in a row means no value.
    std::optional<Lines> drive = {}, copier = {}, rootDirectory = {}, sources = {};
    Lines words = {}; // the operation's and the switch's check logs nothing when they pass
};

// Each case describes just its departures from a passing run. The expected log is put together
// from those and the passing lines, so a check that was skipped after an earlier failure would
// show up as a missing line.
TEST_F(CopyJobTest, EveryFailedCheckIsLoggedAllChecksRunAndNothingIsMadeOrStarted) {
    // Nothing makes this path, so it serves as a copier, and as a root directory, that does not
    // exist.
    const std::string missing = (job.data.path() / "missing").string();
    const Lines noDriveStored{"Error: Missing target drive assignment."};
    const Lines noDrive{"Error: Target drive does not exist"};
    const Lines noCopier{"Error: TeraCpy executable does not exist"};
    const Lines noRoot{"Error: Missing root directory assignment."};
    // Two lines, because a stored root is logged before it is looked for. An empty or absent root
    // has no path to show and gives the single line in noRoot.
    const Lines rootMissing{"Root Path: " + missing,
                            "Error: Path \"" + missing + "\" does not exist"};
    const Lines noSources{"Error: You must define at least one Source Folder location"};
    const std::string operations = "the copier knows Copy, Move and Test";
    const std::string switches = "the copier knows /SkipAll, /OverwriteAll, /OverwriteOlder, "
                                 "/OverwriteDiffSize, /RenameCopied and /RenameDestination";
    // The values after the title go by position: changed, removed, then drive, copier, root
    // directory, sources and words. A switch needs its slash, which is why SkipAll is unknown in
    // the last row although /SkipAll is a known one.
    const std::vector<FailureCase> cases = {
        {"no target drive stored", {}, {"TargetDrive"}, noDriveStored},
        {"an empty target drive", {{"TargetDrive", ""}}, {}, noDriveStored},
        {"a letter with no drive", {{"TargetDrive", "Q"}}, {}, noDrive},
        {"a first character that is no letter", {{"TargetDrive", "1:\\"}}, {}, noDrive},
        {"no file at the copier's path", {{"ExecutablePath", missing}}, {}, {}, noCopier},
        {"a folder at the copier's path", {{"ExecutablePath", job.data.str()}}, {}, {}, noCopier},
        {"an empty copier path", {{"ExecutablePath", ""}}, {}, {}, noCopier},
        {"a root directory that does not exist",
         {{"RootDirectory", missing}},
         {},
         {},
         {},
         rootMissing},
        {"an empty root directory", {{"RootDirectory", ""}}, {}, {}, {}, noRoot},
        {"no root directory stored", {}, {"RootDirectory"}, {}, {}, noRoot},
        {"an empty source list", {{"SourceDirectories", ""}}, {}, {}, {}, {}, noSources},
        {"no source list stored", {}, {"SourceDirectories"}, {}, {}, {}, noSources},
        {"no drive and no copier: the later checks still run",
         {{"ExecutablePath", missing}},
         {"TargetDrive"},
         noDriveStored,
         noCopier},
        {"an operation the copier does not know",
         {{"OperationStr", "Delete"}},
         {},
         {},
         {},
         {},
         {},
         {"Error: Unknown operation \"Delete\": " + operations}},
        {"an operation the dialog stored empty",
         {{"OperationStr", ""}},
         {},
         {},
         {},
         {},
         {},
         {"Error: Unknown operation \"\": " + operations}},
        {"an operation with blanks around it",
         {{"OperationStr", " Copy "}},
         {},
         {},
         {},
         {},
         {},
         {"Error: Unknown operation \" Copy \": " + operations}},
        {"an existing-file switch the copier does not know",
         {{"ProcessingStr", "/Shred"}},
         {},
         {},
         {},
         {},
         {},
         {"Error: Unknown existing-file switch \"/Shred\": " + switches}},
        {"every check failing",
         {{"TargetDrive", "z"},
          {"ExecutablePath", missing},
          {"RootDirectory", missing},
          {"SourceDirectories", ""}},
         {},
         noDrive,
         noCopier,
         rootMissing,
         noSources},
        {"a wrong operation and switch besides a missing drive",
         {{"OperationStr", "Delete"}, {"ProcessingStr", "SkipAll"}},
         {"TargetDrive"},
         noDriveStored,
         {},
         {},
         {},
         {"Error: Unknown operation \"Delete\": " + operations,
          "Error: Unknown existing-file switch \"SkipAll\": " + switches}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        StoreExampleWith(c.changed, c.removed);
        RunJob();

        const Lines passed = PassedChecks();
        // The heading is logged before the first check, whatever the outcome of the checks.
        Lines expected{passed[0]};
        // Pairs each check's failure lines with its passing line, in log order. For a missing
        // copier file this gives the heading, the drive line, the copier error, the root line and
        // the source count.
        for (const auto& [lines, passing] :
             {std::pair{c.drive, passed[1]}, std::pair{c.copier, passed[2]},
              std::pair{c.rootDirectory, passed[3]}, std::pair{c.sources, passed[4]}}) {
            const Lines logged = lines ? *lines : Lines{passing};
            expected.insert(expected.end(), logged.begin(), logged.end());
        }
        // Complaints about the operation come after the four checks, then those about the switch.
        // Both can appear in one run, as in the last case.
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(log, expected);
        // The count runs on from case to case, so zero here means that no case so far has started
        // anything.
        EXPECT_EQ(launches, 0);
        EXPECT_TRUE(job.listFiles().empty()) << "no list file is made after a failed check";
    }
}

// The list file is made before the folders are looked at, so its line comes before the warnings
// and the file is there even though no folder made it into the list.
TEST_F(CopyJobTest, WithNoFolderToCopyTheEmptyListStaysAndNothingStarts) {
    StoreExampleWith({{"SourceDirectories", "Music;Books;Games"}});
    RunJob();

    const std::string list = LoggedListFile();
    // The log is cut after its fifth line below, which needs at least that many lines. A shorter
    // log ends the test here.
    ASSERT_GT(log.size(), 5u);
    // The checks pass with three folders that do not exist: the source check counts the names
    // stored, and whether each folder is there is looked at later.
    EXPECT_EQ(Lines(log.begin(), log.begin() + 5), PassedChecks());
    EXPECT_EQ(Lines(log.begin() + 5, log.end()),
              (Lines{
                  "Creating temporary file: " + list,
                  "Warning: Path does not exist (" + Path("Music") + ")",
                  "Warning: Path does not exist (" + Path("Books") + ")",
                  "Warning: Path does not exist (" + Path("Games") + ")",
                  "Folders to copy: 0",
                  "Folders skipped: 3",
                  "Error: Cancelling operation, no files to copy",
              }));
    EXPECT_EQ(test::ReadFileBytes(list), "");
    EXPECT_EQ(launches, 0);
}

TEST_F(CopyJobTest, ANameWithAnInvalidCharacterEndsTheJobWithAnArgumentError) {
    // The name holds a real tab character. It stands between two good names, so the test also
    // shows that the job stops there instead of skipping the name.
    StoreExampleWith({{"SourceDirectories", "Photos;bad\tname;Video"}});
    try {
        RunJob();
        // Reached when the job threw nothing. It ends the test, so the log checks below run just
        // for a job that threw.
        FAIL() << "no error";
    } catch (const ArgumentError& error) {
        // The exception's text breaks the line before the bracketed name. The log has a space in
        // the same spot, so that one event stays on one line.
        EXPECT_STREQ(error.what(), "Invalid characters in path\r\n[bad\tname]");
    }
    // The log says why the job stopped, on one line.
    ASSERT_GE(log.size(), 2u);
    // The list file had already been made when the bad name was met. Its line comes directly
    // before the error, with no folder counts in between.
    EXPECT_EQ(log[log.size() - 2], "Creating temporary file: " + LoggedListFile());
    EXPECT_EQ(log.back(), "Error: Invalid characters in path [bad\tname]");
    EXPECT_EQ(launches, 0);
}

// The list's lines for a stored root and names, and the number of names skipped.
struct NamesCase {
    std::string title;
    std::string root;
    std::string names;
    // Full paths in the order they should be written, without line ends. Their number is also the
    // expected count of folders to copy.
    Lines listed;
    int skipped;
};

// Follows stored names into the list file, the two counts and the bytes the copier reads.
TEST_F(CopyJobTest, NamesAreJoinedToTheRootAsStored) {
    // A folder that exists outside the root, so it can be turned down for where it is and not for
    // being missing.
    const test::TempDir other;
    const std::string elsewhere = other.str();
    // A name stored twice is listed twice, and the quoted name is skipped instead of being taken
    // for Photos. The last row splits into eight names: Photos, an empty one, a dot, two dots, the
    // other folder, Photos/.., Video, and an empty one after the final semicolon. Two are listed
    // and six skipped.
    const std::vector<NamesCase> cases = {
        {"a root ending in a separator", root + "/", "Photos", {Path("Photos")}, 0},
        {"the same name twice",
         root,
         "Photos;Video;Photos",
         {Path("Photos"), Path("Video"), Path("Photos")},
         0},
        {"a quoted name", root, "\"Pho\"\"tos\";Video", {Path("Video")}, 1},
        {"a name that names the root, the folder above or another folder",
         root,
         "Photos;;.;..;" + elsewhere + ";Photos/..;Video;",
         {Path("Photos"), Path("Video")},
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        StoreExampleWith({{"RootDirectory", c.root}, {"SourceDirectories", c.names}});
        RunJob();

        std::string bytes;
        for (const auto& line : c.listed) {
            bytes += line + "\r\n";
        }
        EXPECT_EQ(test::ReadFileBytes(LoggedListFile()), bytes);
        // Looked up by its text, because the number of warnings before it differs from case to
        // case. The skipped count has to be the very next line.
        const auto written = std::find(log.begin(), log.end(),
                                       "Folders to copy: " + std::to_string(c.listed.size()));
        ASSERT_NE(written, log.end());
        EXPECT_EQ(*std::next(written), "Folders skipped: " + std::to_string(c.skipped));
        EXPECT_EQ(Recorded().listBytes, bytes);
    }
}

// "a;" typed by hand would have given the copier the root itself: with Move, every folder in
// it, listed or not, left the computer.
TEST_F(CopyJobTest, ANameThatIsNoFolderOfTheRootIsWarnedAboutAndSkipped) {
    // Five names, of which one is usable. Video/../Music would lead to a place inside the root,
    // but it is a path and not a plain name, so it gets this warning and not the one for a folder
    // that does not exist.
    StoreExampleWith({{"SourceDirectories", "Photos;;..;/no/such/folder;Video/../Music"}});
    RunJob();
    const std::string list = LoggedListFile();
    const auto created = std::find(log.begin(), log.end(), "Creating temporary file: " + list);
    ASSERT_NE(created, log.end());
    const std::string skipped = " is not the name of a folder in the root directory; skipped";
    // Cuts out what lies between the list file's line and the last two lines, which announce the
    // launch. Here the log has 14 lines: six up to the list file, the six compared, and two for
    // the launch.
    EXPECT_EQ(Lines(std::next(created), log.begin() + static_cast<std::ptrdiff_t>(log.size()) - 2),
              (Lines{
                  "Warning: \"\"" + skipped,
                  "Warning: \"..\"" + skipped,
                  "Warning: \"/no/such/folder\"" + skipped,
                  "Warning: \"Video/../Music\"" + skipped,
                  "Folders to copy: 1",
                  "Folders skipped: 4",
              }));
    EXPECT_EQ(Recorded().listBytes, Path("Photos") + "\r\n");
}

// The operation and switches that reach the copier for stored values.
struct LaunchCase {
    std::string title;
    Values changed;
    // What is expected at the copier, in the order of the command line; the list and the drive
    // stand between the operation and the first switch.
    std::string operation, existingFileSwitch, closeSwitch;
};

// Checks each case twice, in the logged text and in the arguments the copier received, since the
// two differ in their quotes.
TEST_F(CopyJobTest, TheCommandLineCarriesTheStoredValuesOrTheDefaults) {
    // Just the letter of a stored target counts: E:\Backup leads to the same drive root as E, and
    // the folder after it does not reach the command line. Known words are recognised in any
    // letter case but passed on as they were typed, so test stays test.
    const std::vector<LaunchCase> cases = {
        {"nothing stored: the defaults", {}, "Copy", "/OverwriteOlder", "/NoClose"},
        {"a lower-case drive letter",
         {{"TargetDrive", "e"}},
         "Copy",
         "/OverwriteOlder",
         "/NoClose"},
        {"a target stored as E:\\Backup",
         {{"TargetDrive", "E:\\Backup"}},
         "Copy",
         "/OverwriteOlder",
         "/NoClose"},
        {"stored choices",
         {{"OperationStr", "Move"}, {"ProcessingStr", "/SkipAll"}},
         "Move",
         "/SkipAll",
         "/NoClose"},
        {"words go in as stored, in any letter case",
         {{"OperationStr", "test"}, {"ProcessingStr", "/renamecopied"}},
         "test",
         "/renamecopied",
         "/NoClose"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        StoreExampleWith(c.changed);
        RunJob();

        const std::string list = LoggedListFile();
        // The second line of the log names the drive root that was found, so the lower-case letter
        // and the longer target both have to come out as the same drive.
        EXPECT_EQ(log.at(1), "Target Drive: " + driveE);
        // A run that starts the copier logs nothing after this line, so it is the last one.
        EXPECT_EQ(log.back(), "TeraCopy command line parameters: " + c.operation + " *\"" + list +
                                  "\" \"" + driveE + "\" " + c.existingFileSwitch + " " +
                                  c.closeSwitch);
        EXPECT_EQ(Recorded().arguments,
                  (Lines{c.operation, "*" + list, driveE, c.existingFileSwitch, c.closeSwitch}));
    }
}

// What velcrest-copy is told beyond the five parts, and what the log says with another copier.
struct OwnSwitchesCase {
    std::string title;
    // Chooses between the recording copier under velcrest-copy's name and the same program under
    // its own name.
    bool velcrestCopy;
    // Called once the example is stored, because StoreExampleWith opens a new store and would
    // discard anything written earlier.
    std::function<void()> store;
    Lines arguments;      // after the five parts; "{exclude}" stands for the exclusion file
    Lines lines;          // logged between "Folders skipped" and "Launching TeraCopy"
    // Also decides how many files the run should make: the list alone when this is empty, the list
    // and an exclusion file otherwise.
    std::string patterns; // the exclusion file's bytes, when one is made
};

// The same program runs in every case, under one of two names. Differences in its arguments
// therefore come from the name in the stored path and from the settings.
TEST_F(CopyJobTest, VelcrestCopyAloneIsToldToKeepReplacedFilesAndWhatToLeaveOut) {
    // velcrest-copy, known by its name: here the recording copier under that name.
    const fs::path velcrestCopy = job.data.path() / "bin" / "velcrest-copy";
    fs::create_directories(velcrestCopy.parent_path());
    // The job goes by the name in the stored path. If it followed the link first, it would see the
    // recording copier's own name and hold back the switches.
    fs::create_symlink(kCopier, velcrestCopy);
    // The quotes keep the semicolon inside one pattern, so this text holds four patterns and not
    // five. The exclusion file has them without quotes, one to a line, with the non-ASCII name
    // unchanged.
    const auto keepAll = [] {
        WriteSettingBool(kUser, SettingsKey, "KeepVersions", true);
        WriteSettingInteger(kUser, SettingsKey, "KeepDays", 30);
        WriteSettingInteger(kUser, SettingsKey, "KeepCount", 5);
        WriteSettingString(kUser, SettingsKey, "ExcludePatterns",
                           "node_modules/;*.tmp;\"a;b.txt\";Фото/cache/");
    };
    // The order matters, since the log is compared line by line: the exclusions are mentioned
    // before the replaced files.
    const Lines notApplied = {
        "Warning: The exclusions are not applied: only velcrest-copy "
        "applies them; nothing in the listed folders is left out",
        "Warning: Replaced files are not kept: only velcrest-copy keeps them"};
    // The limits count when versions are kept, and then just when they are above zero: 30 days
    // gives /KeepDays:30, while -3 days and a count of 0 add no switch. Patterns made of blanks
    // give neither a switch nor a file.
    const std::vector<OwnSwitchesCase> cases = {
        {"velcrest-copy with everything set",
         true,
         keepAll,
         {"/KeepVersions", "/KeepDays:30", "/KeepCount:5", "/Exclude:{exclude}"},
         {"Creating exclusion file: {exclude}"},
         "node_modules/\r\n*.tmp\r\na;b.txt\r\nФото/cache/\r\n"},
        {"velcrest-copy with nothing set", true, [] {}, {}, {}, ""},
        {"velcrest-copy with limits but versions not kept",
         true,
         [] {
             WriteSettingBool(kUser, SettingsKey, "KeepVersions", false);
             WriteSettingInteger(kUser, SettingsKey, "KeepDays", 30);
         },
         {},
         {},
         ""},
        {"velcrest-copy with limits of no limit",
         true,
         [] {
             WriteSettingBool(kUser, SettingsKey, "KeepVersions", true);
             WriteSettingInteger(kUser, SettingsKey, "KeepDays", -3);
             WriteSettingInteger(kUser, SettingsKey, "KeepCount", 0);
         },
         {"/KeepVersions"},
         {},
         ""},
        {"velcrest-copy with blank patterns only",
         true,
         [] { WriteSettingString(kUser, SettingsKey, "ExcludePatterns", " ; "); },
         {},
         {},
         ""},
        {"another copier with everything set", false, keepAll, {}, notApplied, ""},
        {"another copier with nothing set", false, [] {}, {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        StoreExampleWith({{"ExecutablePath", c.velcrestCopy ? velcrestCopy.string() : kCopier}});
        c.store();
        // Files from earlier cases stay where they are, so the test counts what this run adds and
        // not the total.
        const std::size_t madeBefore = job.listFiles().size();
        RunJob();

        const std::string list = LoggedListFile();
        // Empty when the run logged no such line, which the end of the loop uses to decide whether
        // there is a file to read.
        const std::string exclude = LoggedTempFile("Creating exclusion file");
        EXPECT_EQ(job.listFiles().size() - madeBefore, c.patterns.empty() ? 1u : 2u)
            << "an exclusion file is made for patterns alone";
        // Takes the lines by value and fills in the path, which is known after the run and so
        // cannot stand in the table. Lines without the placeholder come back unchanged.
        const auto expand = [&exclude](Lines lines) {
            for (std::string& line : lines) {
                if (const auto at = line.find("{exclude}"); at != std::string::npos) {
                    // Nine is the length of the placeholder, braces included.
                    line.replace(at, 9, exclude);
                }
            }
            return lines;
        };
        Lines arguments{"Copy", "*" + list, driveE, "/OverwriteOlder", "/NoClose"};
        std::string parameters =
            "Copy *\"" + list + "\" \"" + driveE + "\" /OverwriteOlder /NoClose";
        // Builds the argument list and the logged text side by side. They differ for the exclusion
        // file: the copier gets the path bare after /Exclude:, while the log puts quotes around
        // it.
        for (const std::string& own : expand(c.arguments)) {
            arguments.push_back(own);
            parameters +=
                " " + (own.starts_with("/Exclude:") ? "/Exclude:\"" + exclude + "\"" : own);
        }
        EXPECT_EQ(Recorded().arguments, arguments);

        // The example skips Music in each case, so this line is a fixed anchor. From there to the
        // end the log must match exactly, which also catches a warning that should not be there.
        const auto skipped = std::find(log.begin(), log.end(), "Folders skipped: 1");
        ASSERT_NE(skipped, log.end());
        Lines expected = expand(c.lines);
        expected.push_back("Launching TeraCopy");
        expected.push_back("TeraCopy command line parameters: " + parameters);
        EXPECT_EQ(Lines(std::next(skipped), log.end()), expected);
        if (!exclude.empty()) {
            EXPECT_EQ(test::ReadFileBytes(exclude), c.patterns);
        }
    }
}

// The whole road with velcrest-copy itself: the settings reach the copier, which keeps the
// file it replaces, leaves out what the patterns name, and says so in the history.
TEST_F(CopyJobTest, VelcrestCopyKeepsWhatItReplacesAndLeavesOutWhatTheSettingsSay) {
    // The drive's a.jpg is written after the one in the root and so is not the older file. With
    // the default switch, /OverwriteOlder, it could stay as it is and no version would be made.
    StoreExampleWith({{"ExecutablePath", VELCREST_COPY_PATH}, {"ProcessingStr", "/OverwriteAll"}});
    WriteSettingBool(kUser, SettingsKey, "KeepVersions", true);
    WriteSettingInteger(kUser, SettingsKey, "KeepCount", 3);
    WriteSettingString(kUser, SettingsKey, "ExcludePatterns", "*.tmp;cache/");
    fs::create_directories(job.root / "Photos" / "cache");
    fs::create_directories(fs::path(job.targetRoot) / "Photos");
    test::WriteFileBytes(job.root / "Photos" / "a.jpg", "new photo");
    test::WriteFileBytes(job.root / "Photos" / "b.tmp", "left out");
    test::WriteFileBytes(job.root / "Photos" / "cache" / "c.bin", "left out");
    const fs::path target = job.targetRoot;
    test::WriteFileBytes(target / "Photos" / "a.jpg", "old photo");
    const CopierOnTheTerminal onTheTerminal;
    History history((job.data.path() / "history.jsonl").string());
    // Connects the exit handler to the test: the handler sets the value, and the test waits on the
    // future until the copier has ended.
    std::promise<ProgramExit> ended;
    CopyJob copyJob([&](const std::string& line) { log.push_back(line); }, job.drives(),
                    LaunchProgram, &history);

    // True means the copier was started, not that it finished. The log is printed on failure, as
    // it says which check stopped the job.
    ASSERT_TRUE(copyJob.Run([&](const ProgramExit& exit) { ended.set_value(exit); }))
        << testing::PrintToString(log);

    auto finished = ended.get_future();
    // The limit keeps a copier that hangs from blocking the test: get would wait without end, so
    // it is called after this has succeeded.
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(finished.get().succeeded());
    EXPECT_EQ(test::ReadFileBytes(target / "Photos" / "a.jpg"), "new photo");
    EXPECT_FALSE(fs::exists(target / "Photos" / "b.tmp"));
    EXPECT_FALSE(fs::exists(target / "Photos" / "cache"));
    std::vector<fs::path> dated;
    // The folder is named for the time of the run, which the test cannot know beforehand, so it
    // lists what is there and expects exactly one entry.
    for (const auto& entry : fs::directory_iterator(target / "Velcrest versions")) {
        dated.push_back(entry.path());
    }
    ASSERT_EQ(dated.size(), 1u);
    // Below the dated folder the replaced file keeps its place, Photos/a.jpg, as on the drive
    // itself.
    EXPECT_EQ(test::ReadFileBytes(dated[0] / "Photos" / "a.jpg"), "old photo");
    const std::vector<RunRecord> runs = history.Runs();
    ASSERT_EQ(runs.size(), 1u);
    // One version is the old a.jpg. The two exclusions match the two patterns: b.tmp falls under
    // *.tmp, and the cache folder under cache/.
    EXPECT_NE(OutcomeText(runs[0], {}).find(", 1 kept as a version, 2 excluded"), std::string::npos)
        << OutcomeText(runs[0], {});
}

TEST_F(CopyJobTest, TheCloseSwitchFollowsTheStoredFlag) {
    for (const bool close : {true, false}) {
        StoreExampleWith({});
        // Written after the example, since a new store would drop it.
        WriteSettingBool(kUser, SettingsKey, "CloseTeraCopy", close);
        RunJob();
        // With no versions kept and no exclusions, the close switch is the last argument.
        EXPECT_EQ(Recorded().arguments.back(), close ? "/Close" : "/NoClose");
    }
}

// Settings changed while a job runs (the copy options dialog of another window, a file
// replaced by a sync tool) never give a job that is half the old one and half the new.
TEST_F(CopyJobTest, TheJobWorksWithTheSettingsAsTheyWereWhenItStarted) {
    job.storeExample();
    // The callback acts on the first line of the log, before any check has reported. Each of the
    // three changes would show if it were read late: Q has no drive, Music has no folder, and Move
    // would be the first argument.
    RunJob([this](const std::string& line) {
        if (line == "Validating process configuration") {
            job.store("TargetDrive", "Q");
            job.store("SourceDirectories", "Music");
            job.store("OperationStr", "Move");
        }
    });
    const auto seen = Recorded();
    // Stops the test if no arguments were recorded, because front on an empty list is undefined.
    ASSERT_FALSE(seen.arguments.empty());
    EXPECT_EQ(seen.arguments.front(), "Copy");
    EXPECT_EQ(seen.listBytes, Path("Photos") + "\r\n" + Path("Video") + "\r\n");
}

TEST_F(CopyJobTest, AStoredValueOfTheWrongTypeEndsTheJobWithARegistryError) {
    job.storeExample();
    // The value is stored as a number where the job expects text. The example has no OperationStr,
    // so this is the sole value under that name.
    WriteSettingInteger(kUser, SettingsKey, "OperationStr", 1);
    EXPECT_THROW(RunJob(), RegistryError);
    // The fixture's log outlives the exception, so the reason can be read after the job has
    // thrown. It names the setting concerned.
    EXPECT_EQ(log.back(), "Error: Invalid data type for 'OperationStr'");
    EXPECT_EQ(launches, 0);
    EXPECT_TRUE(job.listFiles().empty());
}

// Every run is on record, so that a nightly run that failed shows as failed, and why; the
// status bar's last run is this one, not the success before it.
TEST_F(CopyJobTest, ARunThatStopsBeforeTheCopierIsRecordedAsFailed) {
    History history((job.data.path() / "history.jsonl").string());
    // Runs a job with the shared history and tells whether the copier was started. Each call
    // begins with a new store, while the history gathers all the runs.
    const auto runWith = [&](const Values& changed) {
        StoreExampleWith(changed);
        log.clear();
        return CopyJob([&](const std::string& line) { log.push_back(line); }, job.drives(),
                       LaunchProgram, &history)
            .Run();
    };
    EXPECT_TRUE(runWith({}));
    EXPECT_FALSE(runWith({{"TargetDrive", "Q"}, {"SourceDirectories", "Music"}}));
    EXPECT_FALSE(runWith({{"SourceDirectories", "Music;Books"}}));
    StoreExampleWith({{"SourceDirectories", "bad\tname"}});
    // This run leaves by an exception and not by a result, and still has to show up among the runs
    // below.
    EXPECT_THROW(CopyJob([](const std::string&) {}, job.drives(), LaunchProgram, &history).Run(),
                 ArgumentError);

    const auto runs = history.Runs();
    // The newest run comes first: index 3 is the run that started, 2 the missing drive, 1 the two
    // missing folders and 0 the name with the tab.
    ASSERT_EQ(runs.size(), 4u);
    // This copier may still be running, so the runs under way are passed in. The check asks just
    // that the text does not begin with Failed, which holds for a run in progress as well as for a
    // finished one.
    EXPECT_EQ(OutcomeText(runs[3], PendingRuns::Ids()).rfind("Failed", 0), std::string::npos);
    EXPECT_EQ(OutcomeText(runs[2], {}), "Failed: Target drive does not exist");
    // With no drive behind the letter there is no folder to name, so the target is shown as the
    // letter.
    EXPECT_EQ(TargetText(runs[2]), "Q:");
    EXPECT_EQ(runs[2].operation, "Copy");
    EXPECT_EQ(OutcomeText(runs[1], {}), "Failed: Cancelling operation, no files to copy");
    EXPECT_EQ(runs[1].skipped, 2);
    // The list file was made before the job found that there was nothing to copy, so the record
    // names it.
    EXPECT_FALSE(runs[1].listFile.empty());
    EXPECT_EQ(OutcomeText(runs[0], {}), "Failed: Invalid characters in path [bad\tname]");
    // The last run is the one at index 0, and the brief text leaves out the reason.
    EXPECT_EQ(BriefOutcomeText(*history.LastRun(), {}), "Failed");
}

TEST_F(CopyJobTest, ACopierThatCannotStartIsAnError) {
    const fs::path plain = job.data.path() / "copier-without-execute-permission";
    test::WriteFileBytes(plain, "#!/bin/sh\n");
    // Replaces all the permissions, so no execute bit is left. The file exists and passes the
    // copier check, and the failure comes when the system is asked to start it.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    StoreExampleWith({{"ExecutablePath", plain.string()}});
    RunJob();

    ASSERT_GE(log.size(), 2u);
    // The command line is logged before the attempt, so it comes directly before the error.
    EXPECT_EQ(log[log.size() - 2].rfind("TeraCopy command line parameters: Copy *\"", 0), 0u);
    EXPECT_EQ(log.back(), "Error: Unable to start TeraCopy: Permission denied");
    // The attempt itself counts, although no process came of it.
    EXPECT_EQ(launches, 1);
}

// Two sticks whose letters have swapped since the backup's drive was chosen: E, which the
// backup was set up for, now stands for the other stick.
TEST(CopyJobVolume, AnotherVolumeUnderTheChosenLetterStopsTheJobNamingBoth) {
    test::JobFixture job;
    test::DriveFixture drives;
    const test::TempDir first;
    const test::TempDir second;
    drives.addVolume("/", "ext4");
    drives.addVolume(first.str(), "vfat",
                     {.removable = true, .usb = true, .uuid = "AAAA-0001", .label = "BACKUP"});
    drives.addVolume(second.str(), "vfat",
                     {.removable = true, .usb = true, .uuid = "BBBB-0002", .label = "OTHER"});
    fs::create_directories(drives.letterMapPath().parent_path());
    // Gives E to the second stick and F to the first, the reverse of the order in which they were
    // added.
    test::WriteFileBytes(drives.letterMapPath(), "E 0 uuid:BBBB-0002\nF 0 uuid:AAAA-0001\n");
    job.storeExample();
    int launches = 0;
    // Each run has a log of its own, while launches adds up. The launcher returns no error text,
    // which the job takes for a successful start, though no process runs.
    const auto run = [&] {
        std::vector<std::string> log;
        CopyJob([&](const std::string& line) { log.push_back(line); }, drives.sources(),
                [&](const LaunchRequest&, ExitHandler) -> std::optional<std::string> {
                    ++launches;
                    return std::nullopt;
                })
            .Run();
        return log;
    };

    // Chosen before the volumes had identities on record: the job goes on as it always did.
    EXPECT_EQ(run().back().rfind("TeraCopy command line parameters: ", 0), 0u);
    EXPECT_EQ(launches, 1);

    // The identity is what gets compared. The label is stored so that the message can name the
    // stick in words the user knows.
    job.store("TargetVolume", "uuid:AAAA-0001");
    job.store("TargetLabel", "BACKUP");
    const std::vector<std::string> log = run();
    ASSERT_GE(log.size(), 3u);
    // The letter is resolved first and the volume compared afterwards, so the log shows the second
    // stick's folder and then the error.
    EXPECT_EQ(log[1], "Target Drive: " + second.str() + "/");
    EXPECT_EQ(log[2], "Error: Target drive " + second.str() +
                          "/ holds the volume \"OTHER\" (uuid:BBBB-0002), not the volume "
                          "\"BACKUP\" (uuid:AAAA-0001) chosen for this backup");
    EXPECT_EQ(log.back().rfind("Error: ", 0), std::string::npos) << "every check still runs";
    // Still one from the first run: the wrong volume stopped this job before the launcher was
    // called.
    EXPECT_EQ(launches, 1);

    // The chosen stick under its new letter is what the backup goes to.
    job.store("TargetDrive", "F");
    EXPECT_EQ(run().back().rfind("TeraCopy command line parameters: ", 0), 0u);
    // F leads to the first stick, whose identity is the stored one, so the job goes through and
    // the count rises from one to two.
    EXPECT_EQ(launches, 2);
}

// Without udev's links and without the right to read the device, nothing tells the stick
// from another one mounted in its place: the job says so instead of checking nothing.
TEST(CopyJobVolume, AVolumeThatCannotBeIdentifiedIsSaidToBeSo) {
    test::JobFixture job;
    test::DriveFixture drives;
    const test::TempDir stick;
    drives.addVolume("/", "ext4");
    // Added without an identity or a label, unlike the sticks in the test above.
    drives.addVolume(stick.str(), "vfat", {.removable = true, .usb = true});
    job.storeExample();
    job.store("TargetDrive", "D");
    const auto run = [&] {
        std::vector<std::string> log;
        CopyJob([&](const std::string& line) { log.push_back(line); }, drives.sources(),
                [&](const LaunchRequest&, ExitHandler) -> std::optional<std::string> {
                    return std::nullopt;
                })
            .Run();
        return log;
    };

    std::vector<std::string> log = run();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1], "Target Drive: " + stick.str() + "/");
    // A warning and not an error: nothing was stored to compare with, so the job goes on to the
    // command line.
    EXPECT_EQ(log[2], "Warning: The volume at " + stick.str() +
                          "/ cannot be identified: nothing tells it from another volume put in "
                          "its place");
    EXPECT_EQ(log.back().rfind("TeraCopy command line parameters: ", 0), 0u);

    // A backup chosen for a volume that was identified is not made on one that cannot be.
    job.store("TargetVolume", "uuid:AAAA-0001");
    job.store("TargetLabel", "BACKUP");
    log = run();
    ASSERT_GE(log.size(), 3u);
    // The same stick now stops the job. An unknown identity counts as different from a stored one,
    // and the message says so where the identity would stand.
    EXPECT_EQ(log[2], "Error: Target drive " + stick.str() +
                          "/ holds the volume \"\" (identity unknown), not the volume "
                          "\"BACKUP\" (uuid:AAAA-0001) chosen for this backup");
}

// Restores, started as the restore dialog starts them: velcrest-copy is told which folders
// come back from which drive and version, and the run goes into the history as a restore.
class RestoreJobTest : public CopyJobTest {
protected:
    // Fills in a request for drive E as the fixture describes it, with that drive's real identity.
    // Tests that need a mismatch change the drive afterwards.
    RestoreRequest Request(std::vector<std::string> names, std::string fromVersion = {},
                           bool replaceNewer = false) const {
        RestoreRequest request;
        request.names = std::move(names);
        // If E were not found, an empty DriveInfo would go into the request, and the restore
        // itself would show the failure.
        request.drive = FindDrive('E', job.drives()).value_or(DriveInfo{});
        request.fromVersion = std::move(fromVersion);
        request.replaceNewer = replaceNewer;
        return request;
    }

    // The counterpart of RunJob for restores: it clears the same log and record, counts the same
    // launches and can add a history and an exit handler. The handler may be called after this has
    // returned, so what it refers to has to live until the copier ends.
    bool Restore(const RestoreRequest& request, History* history = nullptr,
                 ExitHandler onExit = {}) {
        log.clear();
        fs::remove(job.record);
        CopyJob copyJob([&](const std::string& line) { log.push_back(line); }, job.drives(),
                        [this](const LaunchRequest& launch, ExitHandler handler) {
                            ++launches;
                            return LaunchProgram(launch, std::move(handler));
                        },
                        history);
        // A restore takes its settings as an argument, so they are read here, directly before the
        // start. The result tells whether the copier was started.
        return copyJob.Restore(copyJob.ReadSettings(), request, std::move(onExit));
    }

    // The recording copier under velcrest-copy's name.
    std::string RecordingVelcrestCopy() const {
        // Call this once in a test: making the link again at the same path would throw.
        const fs::path velcrestCopy = job.data.path() / "bin" / "velcrest-copy";
        fs::create_directories(velcrestCopy.parent_path());
        fs::create_symlink(kCopier, velcrestCopy);
        return velcrestCopy.string();
    }

    fs::path Target() const { return job.targetRoot; }
};

TEST_F(RestoreJobTest, TellsVelcrestCopyTheFoldersWithACopyTheDriveTheVersionAndTheChoice) {
    // Stored once for all three cases, since they differ in the request and not in the settings.
    StoreExampleWith({{"ExecutablePath", RecordingVelcrestCopy()}});
    fs::create_directories(Target() / "Photos");
    fs::create_directories(Target() / "Gone"); // no longer in the root: it comes back too
    const std::string version = "2026-08-01 203015";
    // The version holds Photos but not Gone, so a restore from it lists one folder where a restore
    // from the drive lists two.
    fs::create_directories(Target() / "Velcrest versions" / version / "Photos");
    // The choice about newer files decides the existing-file switch: /OverwriteOlder leaves them
    // alone and /OverwriteAll does not. A version adds /FromVersion after the close switch.
    const struct {
        std::string fromVersion;
        bool replaceNewer;
        std::vector<std::string> listed;
        std::vector<std::string> switches;
    } cases[] = {
        {"", false, {"Photos", "Gone"}, {"/OverwriteOlder", "/NoClose"}},
        {"", true, {"Photos", "Gone"}, {"/OverwriteAll", "/NoClose"}},
        {version, true, {"Photos"}, {"/OverwriteAll", "/NoClose", "/FromVersion:" + version}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromVersion + (c.replaceNewer ? " replacing newer files" : ""));
        // Video is asked for in each case although it has no copy. It is skipped with a warning,
        // and the restore still starts for the rest.
        ASSERT_TRUE(Restore(Request({"Photos", "Gone", "Video"}, c.fromVersion, c.replaceNewer)))
            << testing::PrintToString(log);
        const test::CopierRecord record = Recorded();
        const std::string list = LoggedListFile();
        std::vector<std::string> arguments{"Restore", "*" + list, driveE};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        EXPECT_EQ(record.arguments, arguments);
        std::string listed;
        for (const std::string& name : c.listed) {
            // The list names the folders in the root, where the files go, and not their copies on
            // the drive. The drive and the version reach the copier as separate arguments.
            listed += Path(name) + "\r\n";
        }
        EXPECT_EQ(record.listBytes, listed);
        // Video is in the root but has no copy to come back from.
        const std::string copyRoot =
            c.fromVersion.empty() ? driveE : (Target() / "Velcrest versions" / version).string();
        // The path in the warning is where the copy was looked for: directly on the drive, or
        // inside the version's folder when one was chosen.
        const std::string noVideo = "Warning: \"Video\" has no copy on the drive (" +
                                    JoinPath(copyRoot, "Video") + "); skipped";
        EXPECT_NE(std::find(log.begin(), log.end(), noVideo), log.end())
            << testing::PrintToString(log);
    }
}

TEST_F(RestoreJobTest, WhatKeepsARestoreFromStartingIsLoggedAndRecordedAsAFailedRestore) {
    History history((job.data.path() / "history.jsonl").string());
    fs::create_directories(Target() / "Photos");
    // Made once, ahead of the loop, because two calls in one test would try to create the same
    // link twice.
    const std::string velcrestCopy = RecordingVelcrestCopy();
    RestoreRequest otherVolume = Request({"Photos"});
    // The letter stays E, so the drive is found, but the fixture's stick has another identity. In
    // goneDrive it is the letter that leads nowhere.
    otherVolume.drive.volumeId = "uuid:AAAA-0001";
    otherVolume.drive.label = "BACKUP";
    RestoreRequest goneDrive = Request({"Photos"});
    goneDrive.drive.letter = 'Q';
    // The first row has a valid request, so the copier's name alone stops it. The last has the
    // right copier and drive, but the single folder asked for has no copy there.
    const struct {
        std::string copier;
        RestoreRequest request;
        std::string error;
    } cases[] = {
        {kCopier, Request({"Photos"}), "Error: " + RestoreCopierMissingText()},
        {velcrestCopy, goneDrive, "Error: The drive to restore from does not exist"},
        {velcrestCopy, otherVolume,
         "Error: Drive " + driveE +
             " holds the volume \"STICK\" (uuid:2C4F-11A0), not the volume \"BACKUP\" "
             "(uuid:AAAA-0001) chosen for this restore"},
        {velcrestCopy, Request({"Video"}), "Error: Cancelling operation, no files to copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        StoreExampleWith({{"ExecutablePath", c.copier}});
        EXPECT_FALSE(Restore(c.request, &history));
        EXPECT_NE(std::find(log.begin(), log.end(), c.error), log.end())
            << testing::PrintToString(log);
        const std::optional<RunRecord> run = history.LastRun();
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->operation, "Restore");
        // The history keeps the reason without the log's prefix: "Error: The drive to restore from
        // does not exist" becomes "Failed: The drive to restore from does not exist".
        EXPECT_EQ(OutcomeText(*run, {}),
                  "Failed: " + c.error.substr(std::string("Error: ").size()));
    }
    EXPECT_EQ(launches, 0);
}

TEST_F(RestoreJobTest, VelcrestCopyBringsTheFilesBackKeepsNewerOnesAndTheHistorySaysRestored) {
    StoreExampleWith({{"ExecutablePath", VELCREST_COPY_PATH}});
    // Sets a file's time back from now, so that which copy is newer does not hang on how fast the
    // test writes its files.
    const auto at = [](const fs::path& path, int secondsAgo) {
        fs::last_write_time(path,
                            fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    };
    // On the drive: a photo deleted from the root, a note edited in the root since, and a
    // folder gone from the root.
    fs::create_directories(Target() / "Photos");
    fs::create_directories(Target() / "Gone");
    test::WriteFileBytes(Target() / "Photos" / "a.jpg", "photo");
    test::WriteFileBytes(Target() / "Photos" / "note.txt", "old note");
    test::WriteFileBytes(Target() / "Gone" / "c.txt", "gone");
    // Two hours back. It makes the drive's note.txt older than the one written to the root below,
    // and gives a.jpg a time that a freshly written file would not have.
    at(Target() / "Photos" / "a.jpg", 7200);
    at(Target() / "Photos" / "note.txt", 7200);
    test::WriteFileBytes(job.root / "Photos" / "note.txt", "edited note");
    // Has no counterpart on the drive; it shows that a restore does not clear out what the copy
    // lacks.
    test::WriteFileBytes(job.root / "Photos" / "only-here.txt", "stays");
    const CopierOnTheTerminal onTheTerminal;
    History history((job.data.path() / "history.jsonl").string());
    std::promise<ProgramExit> ended;

    ASSERT_TRUE(Restore(Request({"Photos", "Gone"}), &history, [&](const ProgramExit& exit) {
        ended.set_value(exit);
    })) << testing::PrintToString(log);

    auto finished = ended.get_future();
    // Waits for the copier to end before any file is looked at, and gives up after a minute if it
    // hangs.
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(finished.get().succeeded());
    EXPECT_EQ(test::ReadFileBytes(job.root / "Photos" / "a.jpg"), "photo");
    // The restored file takes on the time of its copy, two hours back, and not the time of the
    // restore.
    EXPECT_EQ(fs::last_write_time(job.root / "Photos" / "a.jpg"),
              fs::last_write_time(Target() / "Photos" / "a.jpg"));
    // The request leaves replaceNewer off, so the edited note, being newer than its copy, is kept.
    EXPECT_EQ(test::ReadFileBytes(job.root / "Photos" / "note.txt"), "edited note");
    EXPECT_EQ(test::ReadFileBytes(job.root / "Photos" / "only-here.txt"), "stays");
    EXPECT_EQ(test::ReadFileBytes(job.root / "Gone" / "c.txt"), "gone");
    const std::vector<RunRecord> runs = history.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].operation, "Restore");
    // The two restored files are a.jpg and c.txt, and the skipped one is note.txt. The file found
    // just in the root is not counted.
    EXPECT_EQ(OutcomeText(runs[0], {}), "Done: 2 restored, 1 skipped, 0 failed");
}

} // namespace
} // namespace velcrest
