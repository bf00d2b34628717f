/*
 * Runs copy, move and test jobs on real files and compares three results: the returned summary,
 * the issues and checksums the recorder collected, and what is on disk afterwards. A test builds
 * trees below src and dst, adjusts the fixture's options or hooks the recorder's callbacks, and
 * then calls Run. The fixture's control and board are shared with the job, so a callback or the
 * test's own thread can pause, cancel or watch it while it runs. Tests that need only a second
 * job's records replace the recorder between the two. What the system supports, such as links and
 * pipes, comes from ThisSystem(), and the expected counts change with it.
 */
#include "enginefixture.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <functional>
#include <map>
#include <set>
#include <thread>

using namespace velcrest::copier;
using namespace velcrest::test;

namespace {

TEST_F(EngineTest, CopiesATreeWithItsContentPermissionsTimesAndLinks) {
    const SystemFacts& system = ThisSystem();
    const fs::path photos = src / "Photos";
    MakeFile(photos / "empty.txt", "");
    // The time has a part below the second, so a copy that keeps whole seconds only would fail the
    // comparison of modified times.
    MakeFile(photos / "private.txt", "mine", system.restricted, {981'173'106, 123'456'789});
    MakeFile(photos / "run.sh", "#!/bin/sh\n", system.program);
    // Three full chunks and 17 bytes more, so the last chunk is a short one.
    MakeFile(photos / "big.bin", Bytes(3 * options.chunkBytes + 17, 1));
    MakeFile(photos / "2024" / "March" / "deep.jpg", Bytes(5000, 2));
    fs::create_directories(photos / "empty folder");
    std::vector<std::string> compared{"private.txt", "run.sh", "2024", "locked", "big.bin"};
    if (system.links) {
        fs::create_symlink("../private.txt", photos / "2024" / "up");
        // Neither this link's target nor that of "dangling" lies in the tree: links have to be
        // copied as links and not followed.
        fs::create_symlink("/etc/passwd", photos / "outside");
        fs::create_symlink("nowhere", photos / "dangling");
        compared.push_back("outside");
    }
    // The file goes in before the folder becomes read-only. The job faces the same order at the
    // target: a folder's permissions can be set only once its content is there.
    MakeFile(photos / "locked" / "inside.txt", "kept");
    SetPermissions(photos / "locked", system.readOnlyFolder);
    SetPermissions(photos / "2024", system.restrictedFolder);
    // Set after the folder's entries were made, because adding an entry changes a folder's
    // modification time. The copy must likewise restore it last.
    SetModified(photos / "2024", {1'111'111'111, 5});
    fs::create_directories(dst);

    const Summary summary = Run(Operation::Copy);

    EXPECT_TRUE(summary.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    // Six files, and three links where the system has them. Folders are not counted.
    EXPECT_EQ(summary.done, system.links ? 9u : 6u);
    EXPECT_EQ(Listing(dst / "Photos"), Listing(photos));
    EXPECT_TRUE(TemporaryLeftovers(dst).empty());
    for (const std::string& name : compared) {
        const Status original = LinkStatus(photos / name);
        const Status copy = LinkStatus(dst / "Photos" / name);
        EXPECT_EQ(copy.type, original.type) << name;
        EXPECT_EQ(copy.permissions, original.permissions) << name;
        EXPECT_EQ(copy.modified, original.modified) << name;
    }
    const Progress progress = board.Snapshot();
    EXPECT_EQ(progress.phase, Phase::Finished);
    EXPECT_EQ(progress.filesDone, progress.filesTotal);
    EXPECT_EQ(progress.bytesDone, progress.bytesTotal);
    // After big.bin come private.txt with 4 bytes, run.sh with 10, deep.jpg with 5000 and
    // inside.txt with 4. The empty file and the links add nothing.
    EXPECT_EQ(progress.bytesTotal, 3 * options.chunkBytes + 17 + 4 + 10 + 5000 + 4);
    // Makes both locked folders writable again, since their content could otherwise not be deleted
    // with the temporary folder.
    for (const fs::path& folder : {photos, dst / "Photos"}) {
        SetPermissions(folder / "locked", system.plainFolder);
    }
}

// One existing target file and what should become of it. The expected map covers the whole target
// folder, so a stray extra file fails the case as well as wrong content.
struct ExistingCase {
    std::string name;
    ExistingMode mode;
    std::int64_t targetAge; // seconds the target file is older than the source; < 0: newer
    std::string targetBytes;
    std::map<std::string, std::string> expected; // names in the folder and their content
    bool skipped;
};

// Short names in test listings.
void PrintTo(const ExistingCase& c, std::ostream* os) {
    *os << c.name;
}

class ExistingFiles : public EngineTest, public testing::WithParamInterface<ExistingCase> {};

TEST_P(ExistingFiles, AreTreatedAsTheSwitchSays) {
    const ExistingCase& c = GetParam();
    const std::uint32_t plain = ThisSystem().plain;
    // The source is the same in every case: four bytes with a fixed time. Only the target's age
    // and content vary.
    MakeFile(src / "Photos" / "f.txt", "new!", plain, {1'600'000'000, 500});
    // An age of 1 gives 1'599'999'999, an older target, and -1 gives 1'600'000'001, a newer one.
    // The part below the second is equal, so an age of 0 is exactly the same time.
    MakeFile(dst / "Photos" / "f.txt", c.targetBytes, plain, {1'600'000'000 - c.targetAge, 500});

    const Summary summary = Run(Operation::Copy, c.mode);

    EXPECT_TRUE(summary.Succeeded());
    // A skip is not a failure, so the summary counts as succeeded in both kinds of case.
    EXPECT_EQ(summary.skipped, c.skipped ? 1u : 0u);
    std::map<std::string, std::string> found;
    for (const auto& [name, what] : Listing(dst / "Photos")) {
        // Drops the "file:" that Listing puts before a file's content: "file:old" becomes "old".
        found[name] = what.substr(5);
    }
    EXPECT_EQ(found, c.expected);
}

// Ages 1, 0 and -1 show that OverwriteOlder replaces only a strictly older target. The
// OverwriteDiffSize cases have ages that would decide the other way: a newer target of five bytes
// is replaced, an older one of four bytes is kept.
INSTANTIATE_TEST_SUITE_P(
    Modes, ExistingFiles,
    testing::Values(
        ExistingCase{"SkipAllKeeps", ExistingMode::SkipAll, 100, "old", {{"f.txt", "old"}}, true},
        ExistingCase{"OverwriteAllReplacesNewer",
                     ExistingMode::OverwriteAll,
                     -100,
                     "old",
                     {{"f.txt", "new!"}},
                     false},
        ExistingCase{"OverwriteOlderReplacesOlder",
                     ExistingMode::OverwriteOlder,
                     1,
                     "old",
                     {{"f.txt", "new!"}},
                     false},
        ExistingCase{"OverwriteOlderKeepsNewer",
                     ExistingMode::OverwriteOlder,
                     -1,
                     "old",
                     {{"f.txt", "old"}},
                     true},
        ExistingCase{"OverwriteOlderKeepsSameAge",
                     ExistingMode::OverwriteOlder,
                     0,
                     "old",
                     {{"f.txt", "old"}},
                     true},
        ExistingCase{"OverwriteDiffSizeReplacesOtherSize",
                     ExistingMode::OverwriteDiffSize,
                     -5,
                     "older",
                     {{"f.txt", "new!"}},
                     false},
        ExistingCase{"OverwriteDiffSizeKeepsSameSize",
                     ExistingMode::OverwriteDiffSize,
                     5,
                     "old?",
                     {{"f.txt", "old?"}},
                     true},
        ExistingCase{"RenameCopiedWritesAFreeName",
                     ExistingMode::RenameCopied,
                     5,
                     "old",
                     {{"f.txt", "old"}, {"f (2).txt", "new!"}},
                     false},
        ExistingCase{"RenameDestinationMovesTheOldAside",
                     ExistingMode::RenameDestination,
                     5,
                     "old",
                     {{"f.txt", "new!"}, {"f (2).txt", "old"}},
                     false}),
    [](const auto& info) { return info.param.name; });

// With f.txt and f (2).txt both taken, the copy must become f (3).txt and leave the existing files
// alone.
TEST_F(EngineTest, RenamingTakesTheNextFreeNumber) {
    MakeFile(src / "Photos" / "f.txt", "new!");
    MakeFile(dst / "Photos" / "f.txt", "one");
    MakeFile(dst / "Photos" / "f (2).txt", "two");
    EXPECT_TRUE(Run(Operation::Copy, ExistingMode::RenameCopied).Succeeded());
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "f (3).txt"), "new!");
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "f.txt"), "one");
}

TEST_F(EngineTest, AFolderInTheWayOfAFileFailsThatFileOnly) {
    MakeFile(src / "Photos" / "clash", "file");
    MakeFile(src / "Photos" / "fine.txt", "fine");
    MakeFile(dst / "Photos" / "clash" / "keep.txt", "theirs");

    // Even the mode that overwrites everything must not remove a folder, and the content in it, to
    // make room for a file.
    const Summary summary = Run(Operation::Copy, ExistingMode::OverwriteAll);

    EXPECT_EQ(summary.failed, 1u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (src / "Photos" / "clash").string(),
                                  "A folder of the same name is in the way"));
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "clash" / "keep.txt"), "theirs");
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "fine.txt"), "fine");
    EXPECT_TRUE(TemporaryLeftovers(dst).empty());
}

TEST_F(EngineTest, MoveRemovesEachCopiedSourceAndTheFoldersItEmptied) {
    // Small batches, so that the job needs more than one for this tree.
    options.moveBatchEntries = 2;
    const fs::path photos = src / "Photos";
    for (int i = 0; i < 5; ++i) {
        MakeFile(photos / "a" / ("f" + std::to_string(i)), Bytes(100 + i, i));
    }
    MakeFile(photos / "b" / "c" / "deep.txt", "deep");
    if (ThisSystem().links) {
        fs::create_symlink("deep.txt", photos / "b" / "c" / "link");
    }
    // This file cannot be moved because of the folder at the target, so it has to keep its own
    // folder "kept" alive at the source.
    MakeFile(photos / "kept" / "clash", "cannot go");
    MakeFile(dst / "Photos" / "kept" / "clash" / "x", "a folder in the way");
    const SystemFacts& system = ThisSystem();
    // Null where the system offers no pipes; the counts below then expect no skip.
    if (system.makePipe != nullptr) {
        system.makePipe(photos / "pipe");
    }
    // Taken now because the move empties the source, and the target is later compared with what
    // was there.
    const auto before = Listing(photos);

    const Summary summary = Run(Operation::Move, ExistingMode::OverwriteAll);

    // Five files in "a" and deep.txt make six, and the link makes seven. The clash is counted as
    // failed and the pipe as skipped.
    EXPECT_EQ(summary.done, system.links ? 7u : 6u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.skipped, system.makePipe != nullptr ? 1u : 0u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (photos / "kept" / "clash").string()));
    // What could not be moved stays, with its folders; everything else is gone.
    std::map<std::string, std::string> left{{"kept", "folder"}, {"kept/clash", "file:cannot go"}};
    if (system.makePipe != nullptr) {
        left["pipe"] = "special";
    }
    // An exact match, so emptied folders such as "b/c" must be gone along with their files.
    EXPECT_EQ(Listing(photos), left);
    // The target should look like the old source with two differences: the pipe is absent, and
    // "kept/clash" is the folder that was there before.
    auto expected = before;
    expected.erase("kept/clash");
    expected.erase("pipe");
    expected["kept/clash"] = "folder";
    expected["kept/clash/x"] = "file:a folder in the way";
    EXPECT_EQ(Listing(dst / "Photos"), expected);
}

// The folder named in the list goes too, not just its content, once nothing is left in it.
TEST_F(EngineTest, MoveRemovesTheListedFolderWhenItEmptiedIt) {
    MakeFile(src / "Photos" / "one.txt", "1");
    fs::create_directories(dst);
    EXPECT_TRUE(Run(Operation::Move).Succeeded());
    EXPECT_FALSE(fs::exists(src / "Photos"));
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "one.txt"), "1");
}

TEST_F(EngineTest, MoveKeepsSourcesThatWereSkipped) {
    MakeFile(src / "Photos" / "same.txt", "mine");
    MakeFile(dst / "Photos" / "same.txt", "theirs");
    // The job succeeds although it moved nothing. Success alone must not lead to the source being
    // removed, as the target holds different content.
    const Summary summary = Run(Operation::Move, ExistingMode::SkipAll);
    EXPECT_TRUE(summary.Succeeded());
    EXPECT_EQ(ReadFileBytes(src / "Photos" / "same.txt"), "mine");
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "same.txt"), "theirs");
}

// Every entry below the folder with its size, permissions and times: what "nothing written"
// keeps.
std::map<std::string, std::string> Stamps(const fs::path& folder) {
    std::map<std::string, std::string> stamps;
    for (const auto& [name, what] : Listing(folder)) {
        const Status info = LinkStatus(folder / PathOf(name));
        // The change time is included because a write that puts content and modification time back
        // would otherwise go unnoticed.
        stamps[name] = what + " " + std::to_string(info.permissions) + " " +
                       std::to_string(info.modified.nanoseconds) + " " +
                       std::to_string(info.changed.nanoseconds);
    }
    return stamps;
}

TEST_F(EngineTest, TestReadsEveryFileAndItsCopyWritesNothingAndGivesChecksums) {
    const std::string large = Bytes(2 * 1024 * 1024 + 5, 7);
    MakeFile(src / "Photos" / "large.bin", large);
    MakeFile(src / "Photos" / "sub" / "empty", "");
    const bool links = ThisSystem().links;
    if (links) {
        fs::create_symlink("/nonexistent", src / "Photos" / "link");
    }
    fs::create_directories(dst);
    // The test job needs a matching copy to compare with, so a failed copy ends the test here.
    ASSERT_TRUE(Run(Operation::Copy).Succeeded());
    const auto before = Stamps(dst);

    const Summary summary = Run(Operation::Test);

    EXPECT_TRUE(summary.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    // The large file, the empty one and, where supported, the link.
    EXPECT_EQ(summary.done, links ? 3u : 2u);
    EXPECT_EQ(Stamps(dst), before);
    XXH128_canonical_t canonical;
    // The canonical form has a fixed byte order, so the hex text is the same on every machine.
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(large.data(), large.size()));
    // Room for 32 digits and the terminating null. Each step writes two digits and a null, and the
    // next step overwrites that null.
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", canonical.digest[i]);
    }
    EXPECT_EQ(recorder.checksums[(src / "Photos" / "large.bin").string()], hex);
    // A file without content gets a checksum too.
    EXPECT_EQ(recorder.checksums[(src / "Photos" / "sub" / "empty").string()],
              "99aa06d3014798d86001c324468d497f");
}

TEST_F(EngineTest, TestNamesACorruptedCopyAMissingFileAndAnExtraFileAndWritesNothing) {
    const fs::path photos = src / "Photos";
    const fs::path copy = dst / "Photos";
    MakeFile(photos / "fine.txt", "fine");
    MakeFile(photos / "corrupt.bin", Bytes(300000, 1));
    MakeFile(photos / "sub" / "missing.txt", "missing");
    MakeFile(photos / "sub" / "kept.txt", "kept");
    const bool links = ThisSystem().links;
    if (links) {
        fs::create_symlink("fine.txt", photos / "link");
    }
    fs::create_directories(dst);
    ASSERT_TRUE(Run(Operation::Copy).Succeeded());
    std::string corrupted = Bytes(300000, 1);
    // Flips one bit in the middle and keeps the size, so only reading the content can reveal it.
    corrupted[150000] ^= 1;
    MakeFile(copy / "corrupt.bin", corrupted);
    fs::remove(copy / "sub" / "missing.txt");
    MakeFile(copy / "sub" / "extra.txt", "extra");
    // Holds a folder of its own, to show that an extra tree is reported once, at its top.
    fs::create_directories(copy / "extra folder" / "inside");
    if (links) {
        fs::remove(copy / "link");
        fs::create_symlink("elsewhere", copy / "link");
    }
    const auto before = Stamps(dst);
    // Drops the records of the copy job, so that the checksums counted below come from the test
    // job alone.
    recorder = Recorder();

    const Summary summary = Run(Operation::Test);

    EXPECT_FALSE(summary.Succeeded());
    EXPECT_EQ(summary.done, 2u) << "fine.txt and sub/kept.txt match";
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (photos / "corrupt.bin").string(),
                                  "The copy differs from the source"));
    // Compared with the flag and not just expected to be true: without links there must be no such
    // report either.
    EXPECT_EQ(recorder.Reported(IssueKind::Failed, (photos / "link").string(),
                                "The copy differs from the source"),
              links);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (photos / "sub" / "missing.txt").string(),
                                  "Missing at the target"));
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (copy / "sub" / "extra.txt").string(),
                                  "Only at the target"));
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (copy / "extra folder").string(),
                                  "Only at the target"));
    // corrupt.bin, missing.txt, extra.txt and "extra folder", and the link where there is one. The
    // folder "inside" is not counted separately.
    EXPECT_EQ(summary.failed, links ? 5u : 4u)
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(Stamps(dst), before);
    // Four regular files, including missing.txt, which has no copy to compare with. The link gets
    // no checksum.
    EXPECT_EQ(recorder.checksums.size(), 4u) << "every source file is read";
}

// Small files are compared with their copy one after the other, large ones while the copy is
// read beside them: both must tell every kind of difference, wherever it lies.
TEST_F(EngineTest, TestTellsEachCopyThatDiffersFromItsFileWhateverItsSize) {
    // A named edit that is applied to the copy's bytes, while the source keeps the original ones.
    struct Change {
        std::string name;
        std::function<void(std::string&)> apply;
    };
    const Change changes[] = {
        {"same", [](std::string&) {}},
        {"first byte", [](std::string& bytes) { bytes.front() ^= 1; }},
        {"last byte", [](std::string& bytes) { bytes.back() ^= 1; }},
        {"one byte short", [](std::string& bytes) { bytes.pop_back(); }},
        {"one byte long", [](std::string& bytes) { bytes.push_back('x'); }},
    };
    // The last size is not a whole number of MiB, so the changed last byte lies in a short final
    // piece.
    const std::size_t sizes[] = {1000, 256 * 1024, 3 * 1024 * 1024 + 7};
    fs::create_directories(dst);
    std::map<std::string, std::string> copies;
    unsigned seed = 0;
    for (const std::size_t size : sizes) {
        for (const Change& change : changes) {
            const std::string name = std::to_string(size) + " " + change.name;
            // Each file gets its own seed.
            const std::string bytes = Bytes(size, ++seed);
            MakeFile(src / "Photos" / name, bytes);
            copies[name] = bytes;
            change.apply(copies[name]);
        }
    }
    // Makes the target complete first; the loop below then writes each copy again with its changed
    // bytes.
    ASSERT_TRUE(Run(Operation::Copy).Succeeded());
    for (const auto& [name, bytes] : copies) {
        MakeFile(dst / "Photos" / name, bytes);
    }
    recorder = Recorder();

    const Summary summary = Run(Operation::Test);

    std::set<std::string> differing;
    for (const Issue& issue : recorder.issues) {
        EXPECT_EQ(issue.reason, "The copy differs from the source") << issue.path;
        differing.insert(fs::path(issue.path).filename().string());
    }
    // Comparing the two sets finds both a difference that was missed and a matching file that was
    // reported. Of 15 files, 12 are changed and three are not.
    std::set<std::string> changed;
    for (const auto& [name, bytes] : copies) {
        if (name.find("same") == std::string::npos) {
            changed.insert(name);
        }
    }
    EXPECT_EQ(differing, changed);
    // One unchanged file for each size.
    EXPECT_EQ(summary.done, std::size(sizes));
    EXPECT_EQ(recorder.checksums.size(), copies.size());
}

// A comparison that a cancel cut short says nothing about the copy: the file is neither
// matched nor failed.
TEST_F(EngineTest, ACancelledComparisonCountsTheFileNeitherWay) {
    MakeFile(src / "Photos" / "a.bin", Bytes(1000, 1));
    fs::create_directories(dst);
    ASSERT_TRUE(Run(Operation::Copy).Succeeded());
    recorder = Recorder();
    // The checksum arrives once the source has been read, so the cancel falls before the file has
    // been counted as matching.
    recorder.onChecksum = [&](const std::string&) { control.Cancel(); };

    const Summary summary = Run(Operation::Test);

    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.done, 0u);
    EXPECT_EQ(summary.failed, 0u) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
}

TEST_F(EngineTest, TestReportsAListedFolderWithoutACopy) {
    MakeFile(src / "Photos" / "a.txt", "a");
    fs::create_directories(dst);
    const Summary summary = Run(Operation::Test);
    // One failure for the whole folder, not another for the file in it. That file is still read,
    // as the single checksum below shows.
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_TRUE(
        recorder.Reported(IssueKind::Failed, (src / "Photos").string(), "Missing at the target"));
    EXPECT_EQ(recorder.checksums.size(), 1u);
    EXPECT_TRUE(fs::is_empty(dst));
}

TEST_F(EngineTest, VanishedSourcesAreReportedAndTheRestContinues) {
    MakeFile(src / "Photos" / "a.txt", "a");
    MakeFile(src / "Photos" / "b.txt", "b");
    MakeFile(src / "Video" / "v.txt", "v");
    fs::create_directories(dst);
    // Whichever file comes first disappears just before it is opened.
    std::string vanished;
    // The order in which a folder's files are started is not fixed, so the hook notes which one it
    // removed. Once the name is set it removes no more.
    recorder.onFileStarted = [&](const std::string& path) {
        if (vanished.empty() && PathOf(path).parent_path().filename() == "Photos") {
            vanished = path;
            fs::remove(path);
        }
    };

    const Summary summary = Run(Operation::Copy, ExistingMode::OverwriteOlder,
                                {src / "Gone", src / "Photos", src / "Video"});

    // The listed folder "Gone" and the removed file. The other file in Photos and v.txt are the
    // two that are done.
    EXPECT_EQ(summary.failed, 2u);
    EXPECT_TRUE(
        recorder.Reported(IssueKind::Failed, (src / "Gone").string(), ThisSystem().missing));
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, vanished, ThisSystem().missing))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(summary.done, 2u);
    EXPECT_EQ(ReadFileBytes(dst / "Video" / "v.txt"), "v");
}

TEST_F(EngineTest, CancelDuringAFileLeavesNeitherItNorItsTemporaryFile) {
    MakeFile(src / "Photos" / "big.bin", Bytes(8 * options.chunkBytes, 3));
    fs::create_directories(dst);
    // Ties the cancel to the start of the file, so the test needs no delay to hit the right
    // moment.
    recorder.onFileStarted = [&](const std::string&) { control.Cancel(); };

    const Summary summary = Run(Operation::Copy);

    EXPECT_TRUE(summary.cancelled);
    EXPECT_FALSE(summary.Succeeded());
    EXPECT_FALSE(fs::exists(dst / "Photos" / "big.bin"));
    // Checking for big.bin alone would not be enough, as partial data could remain under a
    // temporary name.
    EXPECT_TRUE(TemporaryLeftovers(dst).empty());
    EXPECT_GT(board.Snapshot().bytesDone, 0u) << "the cancel came after data was written";
}

TEST_F(EngineTest, PauseHoldsTheJobUntilResumed) {
    MakeFile(src / "Photos" / "a.txt", "a");
    fs::create_directories(dst);
    // Paused before the thread starts, so the job cannot finish first.
    control.Pause();
    std::thread job([&] { Run(Operation::Copy); });
    // Waits for the board to show the pause; only then does the missing file prove that the job is
    // being held.
    while (!board.Snapshot().paused) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(fs::exists(dst / "Photos" / "a.txt"));
    control.Resume();
    // The job must be over before its result is read, and a thread has to be joined before it is
    // destroyed.
    job.join();
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "a.txt"), "a");
    EXPECT_FALSE(board.Snapshot().paused);
}

TEST_F(EngineTest, ATargetInsideTheSourceIsNotCopiedIntoItself) {
    MakeFile(src / "Home" / "a.txt", "a");
    fs::create_directories(src / "Home" / "backup");
    // The second run finds backup/Home already there from the first. It must skip that folder as
    // well, or each run would nest one level deeper.
    for (int run = 0; run < 2; ++run) {
        const Summary summary = Run(Operation::Copy, ExistingMode::OverwriteOlder, {src / "Home"},
                                    src / "Home" / "backup");
        EXPECT_EQ(summary.failed, 0u);
    }
    EXPECT_EQ(ReadFileBytes(src / "Home" / "backup" / "Home" / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(src / "Home" / "backup" / "Home" / "backup" / "Home"));
    EXPECT_TRUE(recorder.Reported(IssueKind::Skipped, (src / "Home" / "backup" / "Home").string(),
                                  "not copied into itself"));
}

TEST_F(EngineTest, AFolderIsNeverMovedOntoItself) {
    MakeFile(src / "Photos" / "a.txt", "a");
    // With src as the target, Photos would be moved to where it already is. Overwriting and then
    // removing the source would lose the only copy.
    const Summary summary = Run(Operation::Move, ExistingMode::OverwriteAll, {src / "Photos"}, src);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (src / "Photos").string(), "same folder"));
    EXPECT_EQ(ReadFileBytes(src / "Photos" / "a.txt"), "a");
}

TEST_F(EngineTest, AMissingTargetFailsWithoutCreatingIt) {
    MakeFile(src / "Photos" / "a.txt", "a");
    // dst is not created here. The missing target is one failure for the whole job, and a move
    // must then leave the source alone.
    const Summary summary = Run(Operation::Move);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, TargetOf(dst), ThisSystem().missing))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_FALSE(fs::exists(dst));
    EXPECT_TRUE(fs::exists(src / "Photos" / "a.txt"));
}

TEST_F(EngineTest, ListProblemsAreReportedLineByLine) {
    MakeFile(src / "Photos" / "a.txt", "a");
    fs::create_directories(dst);
    // Five lines: Photos three times, once with a trailing separator, then a relative path and the
    // root, which has no name to give the copy. Two lines fail and two are skipped as repeats.
    const Summary summary = Run(
        Operation::Copy, ExistingMode::RenameCopied,
        {src / "Photos", "relative/Photos", src / "Photos" / "", src.root_path(), src / "Photos"});
    EXPECT_EQ(summary.failed, 2u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, "relative/Photos", "Not a full path"));
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, Utf8(src.root_path()), "no folder name"));
    EXPECT_EQ(summary.skipped, 2u) << "the same folder listed again is taken once";
    // In RenameCopied mode a second pass over Photos would leave an "a (2).txt", so this exact
    // listing shows that it was copied once.
    EXPECT_EQ(Listing(dst), (std::map<std::string, std::string>{{"Photos", "folder"},
                                                                {"Photos/a.txt", "file:a"}}));
}

TEST_F(EngineTest, AnUnreadableListFileIsReported) {
    // The job is built by hand and given to RunJob directly, because its list file must not exist.
    const Job job{Operation::Copy, (temp.path() / "missing.tmp").string(), dst.string(),
                  ExistingMode::OverwriteOlder};
    const Summary summary = RunJob(job, control, board, recorder, options);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, job.listFile, ThisSystem().missing))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
}

} // namespace
