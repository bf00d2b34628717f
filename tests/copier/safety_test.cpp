// What a job must never do to data: replace what it placed itself, remove a source whose
// copy is not the one it made, chase a changing file, or fill in a sparse file's holes; and
// what a second run makes of an interrupted first one.
#include "enginefixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

using namespace velcrest::copier;
using namespace velcrest::test;

namespace {

// Writes `bytes` over the start of the file and gives it back its modification time: what a
// tool writing in place with `touch -t` or `-p` leaves.
void RewriteKeepingSizeAndTime(const fs::path& path, const std::string& bytes) {
    const Status before = LinkStatus(path);
    // A status change within the same clock tick as the copy's look could not be told apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(file.is_open());
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(file.good());
    }
    SetModified(path, before.modified);
}

struct CollisionCase {
    std::string name;
    ExistingMode mode;
};

void PrintTo(const CollisionCase& c, std::ostream* os) {
    *os << c.name;
}

class SameTargetName : public EngineTest, public testing::WithParamInterface<CollisionCase> {};

// Two listed folders of the same name land in one folder at the target. The second's file of
// a name the first already placed must neither replace it nor lose its own source.
TEST_P(SameTargetName, NeverReplacesAFileTheJobPlacedAndKeepsTheSecondSource) {
    const fs::path first = src / "a" / "Photos";
    const fs::path second = src / "b" / "Photos";
    MakeFile(first / "x.txt", "first", ThisSystem().plain, {1'600'000'000, 0});
    MakeFile(first / "only-a.txt", "a");
    MakeFile(second / "x.txt", "the second, newer", ThisSystem().plain, {1'700'000'000, 0});
    MakeFile(second / "only-b.txt", "b");
    fs::create_directories(dst);

    const Summary summary = Run(Operation::Move, GetParam().mode, {first, second});

    EXPECT_EQ(summary.failed, 1u) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_FALSE(summary.Succeeded());
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (second / "x.txt").string(),
                                  "would replace " + (dst / "Photos" / "x.txt").string() +
                                      ", copied from " + (first / "x.txt").string()))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "x.txt"), "first");
    EXPECT_EQ(ReadFileBytes(second / "x.txt"), "the second, newer");
    EXPECT_FALSE(fs::exists(first / "x.txt"));
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "only-b.txt"), "b");
    EXPECT_FALSE(fs::exists(second / "only-b.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SameTargetName,
    testing::Values(CollisionCase{"OverwriteAll", ExistingMode::OverwriteAll},
                    CollisionCase{"OverwriteOlder", ExistingMode::OverwriteOlder},
                    CollisionCase{"OverwriteDiffSize", ExistingMode::OverwriteDiffSize},
                    CollisionCase{"SkipAll", ExistingMode::SkipAll},
                    CollisionCase{"RenameDestination", ExistingMode::RenameDestination}),
    [](const auto& info) { return info.param.name; });

// The second run finds the first folder's file in place and skips it; the second folder's
// file still fails by name, and never replaces it, however new it is.
TEST_F(EngineTest, EveryRunFailsTheSameClashAndNoneReplacesTheOthersCopy) {
    const fs::path first = src / "a" / "Photos";
    const fs::path second = src / "b" / "Photos";
    MakeFile(first / "x.txt", "first", ThisSystem().plain, {1'600'000'000, 0});
    MakeFile(second / "x.txt", "the second", ThisSystem().plain, {1'600'000'000, 0});
    fs::create_directories(dst);
    for (const Time secondTime : {Time{1'600'000'000}, Time{1'700'000'000}}) {
        SetModified(second / "x.txt", secondTime);
        for (const ExistingMode mode : {ExistingMode::OverwriteOlder, ExistingMode::OverwriteAll}) {
            recorder = Recorder();
            const Summary summary = Run(Operation::Copy, mode, {first, second});
            EXPECT_EQ(summary.failed, 1u)
                << testing::PrintToString(recorder.Lines(IssueKind::Failed));
            EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (second / "x.txt").string(),
                                          "would replace " + (dst / "Photos" / "x.txt").string()))
                << testing::PrintToString(recorder.Lines(IssueKind::Failed));
            EXPECT_EQ(ReadFileBytes(dst / "Photos" / "x.txt"), "first");
        }
    }
}

// Two listed folders are copied into one folder at the target. Once Move has taken one's file
// away, the other's file of that name is alone in the source, and the file at the target may
// be the only copy of the one that moved: no later run replaces it.
TEST_F(EngineTest, NoLaterRunReplacesTheMovedFileOfOneOfTwoFoldersCopiedIntoOne) {
    const fs::path first = src / "a" / "Photos";
    const fs::path second = src / "b" / "Photos";
    MakeFile(first / "x.txt", "first", ThisSystem().plain, {1'600'000'000, 0});
    MakeFile(second / "x.txt", "the second", ThisSystem().plain, {1'600'000'000, 0});
    MakeFile(second / "y.txt", "the second's y", ThisSystem().plain, {1'600'000'000, 0});
    fs::create_directories(dst);
    ASSERT_EQ(Run(Operation::Move, ExistingMode::OverwriteOlder, {first, second}).failed, 1u);
    ASSERT_FALSE(fs::exists(first / "x.txt"));
    ASSERT_FALSE(fs::exists(second / "y.txt"));
    SetModified(second / "x.txt", {1'700'000'000, 0});
    MakeFile(first / "y.txt", "the first's y, newer", ThisSystem().plain, {1'700'000'000, 0});

    for (const ExistingMode mode : {ExistingMode::OverwriteOlder, ExistingMode::OverwriteAll}) {
        recorder = Recorder();
        const Summary summary = Run(Operation::Move, mode, {first, second});

        EXPECT_EQ(summary.failed, 2u) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
        EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (second / "x.txt").string(),
                                      "may be the copy of a file of " + first.string()))
            << testing::PrintToString(recorder.Lines(IssueKind::Failed));
        EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (first / "y.txt").string(),
                                      "may be the copy of a file of " + second.string()))
            << testing::PrintToString(recorder.Lines(IssueKind::Failed));
        EXPECT_EQ(ReadFileBytes(dst / "Photos" / "x.txt"), "first");
        EXPECT_EQ(ReadFileBytes(dst / "Photos" / "y.txt"), "the second's y");
        EXPECT_TRUE(fs::exists(second / "x.txt"));
        EXPECT_TRUE(fs::exists(first / "y.txt"));
    }
}

struct OverlapCase {
    std::string name;
    std::vector<std::string> listed; // below the source folder; "L" is a link to "A"
    std::string skipped;             // the listed entry taken with another one, if any
    std::string skipReason;
    std::vector<std::string> copies; // folders the target gets
};

void PrintTo(const OverlapCase& c, std::ostream* os) {
    *os << c.name;
}

class MoveOverlap : public EngineTest, public testing::WithParamInterface<OverlapCase> {};

// The list leads to one folder twice, or to a folder inside another one: each file is moved
// once, and nothing is reported that did not go wrong.
TEST_P(MoveOverlap, MovesEachFileOnceAndReportsNoFailure) {
    const OverlapCase& c = GetParam();
    const bool throughALink = std::find(c.listed.begin(), c.listed.end(), "L") != c.listed.end();
    if (throughALink && !ThisSystem().links) {
        GTEST_SKIP() << "the tests make no links here";
    }
    MakeFile(src / "A" / "f1", "1");
    MakeFile(src / "A" / "sub" / "g1", "g");
    MakeFile(src / "A" / "sub" / "g2", "gg");
    MakeFile(src / "B" / "h1", "h");
    if (ThisSystem().links) {
        fs::create_directory_symlink("A", src / "L");
    }
    fs::create_directories(dst);
    std::vector<fs::path> listed;
    for (const std::string& name : c.listed) {
        listed.push_back(src / name);
    }

    const Summary summary = Run(Operation::Move, ExistingMode::OverwriteOlder, listed);

    EXPECT_EQ(summary.failed, 0u) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(summary.done, 4u);
    if (!c.skipped.empty()) {
        EXPECT_TRUE(recorder.Reported(IssueKind::Skipped, (src / c.skipped).string(), c.skipReason))
            << testing::PrintToString(recorder.Lines(IssueKind::Skipped));
    }
    std::multiset<std::string> files;
    for (const auto& [name, what] : Listing(dst)) {
        if (what.starts_with("file:")) {
            files.insert(name.substr(name.rfind('/') + 1) + "=" + what.substr(5));
        }
    }
    EXPECT_EQ(files, (std::multiset<std::string>{"f1=1", "g1=g", "g2=gg", "h1=h"}));
    for (const std::string& copy : c.copies) {
        EXPECT_TRUE(fs::is_directory(dst / copy)) << copy;
    }
    EXPECT_FALSE(fs::exists(src / "A" / "f1"));
    EXPECT_FALSE(fs::exists(src / "B"));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MoveOverlap,
    testing::Values(
        OverlapCase{"ALinkToAListedFolder", {"A", "L", "B"}, "L", "It is ", {"A", "B"}},
        OverlapCase{"AListedLinkFirst", {"L", "A", "B"}, "A", "It is ", {"L", "B"}},
        OverlapCase{
            "AFolderInsideAListedOne", {"A", "A/sub", "B"}, "A/sub", "It lies in ", {"A", "B"}},
        OverlapCase{
            "AFolderListedBeforeTheOneItLiesIn", {"A/sub", "A", "B"}, "", "", {"sub", "A", "B"}}),
    [](const auto& info) { return info.param.name; });

// A Move that ended once one listed folder had gone wholly to the target: the next run finds
// that folder's copy and no source, and completes the rest.
TEST_F(EngineTest, MoveAgainAfterAListedFolderWentWhollyReportsSuccess) {
    MakeFile(dst / "Docs" / "letter.txt", "moved before");
    MakeFile(src / "Photos" / "a.txt", "a");

    const Summary summary =
        Run(Operation::Move, ExistingMode::OverwriteOlder, {src / "Docs", src / "Photos"});

    EXPECT_TRUE(summary.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_TRUE(recorder.Reported(IssueKind::Skipped, (src / "Docs").string(), "an earlier run"));
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(src / "Photos"));

    recorder = Recorder();
    const Summary copied = Run(Operation::Copy, ExistingMode::OverwriteOlder, {src / "Docs"});
    EXPECT_TRUE(
        recorder.Reported(IssueKind::Failed, (src / "Docs").string(), "Cannot open the folder"))
        << "Copy has nothing to complete: a missing folder is a failure";
    EXPECT_FALSE(copied.Succeeded());
}

TEST_F(EngineTest, RenameCopiedWritesTheSecondOfTwoSameNamedFilesUnderAFreeName) {
    MakeFile(src / "a" / "Photos" / "x.txt", "first");
    MakeFile(src / "b" / "Photos" / "x.txt", "second");
    fs::create_directories(dst);

    const Summary summary = Run(Operation::Move, ExistingMode::RenameCopied,
                                {src / "a" / "Photos", src / "b" / "Photos"});

    EXPECT_TRUE(summary.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "x.txt"), "first");
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "x (2).txt"), "second");
    EXPECT_FALSE(fs::exists(src / "a" / "Photos"));
    EXPECT_FALSE(fs::exists(src / "b" / "Photos"));
}

// The first file is rewritten in place while the second is copied, after its own copy is
// done and before Move removes it.
TEST_F(EngineTest, MoveKeepsASourceRewrittenInPlaceWithItsSizeAndTimeKept) {
    options.moveBatchEntries = 100;
    MakeFile(src / "Photos" / "one.txt", "original one");
    MakeFile(src / "Photos" / "two.txt", "original two");
    fs::create_directories(dst);
    std::vector<std::string> started;
    recorder.onFileStarted = [&](const std::string& path) {
        started.push_back(path);
        if (started.size() == 2) {
            RewriteKeepingSizeAndTime(started.front(), "REWRITTEN");
        }
    };

    const Summary summary = Run(Operation::Move, ExistingMode::OverwriteAll);

    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, started.front(), "changed"))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(ReadFileBytes(started.front()).substr(0, 9), "REWRITTEN");
    EXPECT_FALSE(fs::exists(started.back()));
}

// Holds the job after its first chunk of `path`, runs `change` on the file, and lets it go on.
void ChangeWhileCopying(Control& control, ProgressBoard& board, Recorder& recorder,
                        const fs::path& path, std::function<void()> change, std::thread& changer) {
    recorder.onFileStarted = [&control, &board, &changer, path, change](const std::string& file) {
        if (file != path.string()) {
            return;
        }
        control.Pause();
        changer = std::thread([&control, &board, change] {
            while (!board.Snapshot().paused) {
                std::this_thread::yield();
            }
            change();
            control.Resume();
        });
    };
}

TEST_F(EngineTest, ACopyOfAFileRewrittenWhileReadFailsThatFile) {
    const fs::path big = src / "Photos" / "big.bin";
    MakeFile(big, Bytes(4 * options.chunkBytes, 1));
    MakeFile(src / "Photos" / "small.txt", "small");
    fs::create_directories(dst);
    std::thread changer;
    ChangeWhileCopying(
        control, board, recorder, big,
        [&] { RewriteKeepingSizeAndTime(big, Bytes(options.chunkBytes, 9)); }, changer);

    const Summary summary = Run(Operation::Copy);
    changer.join();

    EXPECT_EQ(summary.failed, 1u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, big.string(), "changed while"))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_FALSE(fs::exists(dst / "Photos" / "big.bin"));
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "small.txt"), "small");
    EXPECT_TRUE(TemporaryLeftovers(dst).empty());
}

TEST_F(EngineTest, AFileThatGrowsWhileCopiedIsCopiedOnlyAsFarAsItWasThenFailed) {
    const fs::path growing = src / "Photos" / "growing.log";
    const std::size_t size = 4 * options.chunkBytes;
    MakeFile(growing, Bytes(size, 1));
    fs::create_directories(dst);
    std::thread changer;
    ChangeWhileCopying(
        control, board, recorder, growing,
        [&] {
            std::ofstream(growing, std::ios::app | std::ios::binary)
                << Bytes(40 * options.chunkBytes, 2);
        },
        changer);

    const Summary summary = Run(Operation::Copy);
    changer.join();

    EXPECT_EQ(summary.failed, 1u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, growing.string(), "changed while"));
    const Progress progress = board.Snapshot();
    EXPECT_EQ(progress.bytesDone, size) << "no byte beyond what the file held when opened";
    EXPECT_TRUE(TemporaryLeftovers(dst).empty());
}

// What an interrupted Move leaves: copies in place whose sources are still there.
TEST_F(EngineTest, MoveAgainRemovesTheSourcesWhoseCopiesAreAlreadyInPlace) {
    for (const ExistingMode mode : {ExistingMode::OverwriteOlder, ExistingMode::SkipAll}) {
        fs::remove_all(src);
        fs::remove_all(dst);
        MakeFile(src / "Photos" / "done.txt", "copied before");
        MakeFile(src / "Photos" / "sub" / "also.txt", "also copied");
        fs::create_directories(dst);
        ASSERT_TRUE(Run(Operation::Copy).Succeeded())
            << testing::PrintToString(recorder.Lines(IssueKind::Failed));
        MakeFile(src / "Photos" / "new.txt", "not yet copied");
        MakeFile(src / "Photos" / "other.txt", "the source");
        MakeFile(dst / "Photos" / "other.txt", "another file", ThisSystem().plain,
                 {1'700'000'000, 0});
        recorder = Recorder();

        const Summary summary = Run(Operation::Move, mode);

        EXPECT_EQ(summary.done, 3u) << testing::PrintToString(recorder.Lines(IssueKind::Skipped));
        EXPECT_EQ(summary.failed, 0u);
        EXPECT_EQ(summary.skipped, 1u);
        EXPECT_EQ(Listing(src / "Photos"),
                  (std::map<std::string, std::string>{{"other.txt", "file:the source"}}));
        EXPECT_EQ(ReadFileBytes(dst / "Photos" / "done.txt"), "copied before");
        EXPECT_EQ(ReadFileBytes(dst / "Photos" / "sub" / "also.txt"), "also copied");
        EXPECT_EQ(ReadFileBytes(dst / "Photos" / "new.txt"), "not yet copied");
        EXPECT_EQ(ReadFileBytes(dst / "Photos" / "other.txt"), "another file");
    }
}

// What an interrupted Copy leaves: folders still owner-only with the time of the kill, and
// hidden temporary files.
TEST_F(EngineTest, CopyAgainGivesFoldersTheirModeAndTimeAndRemovesItsStaleTemporaryFiles) {
    MakeFile(src / "Photos" / "sub" / "a.txt", "a");
    SetPermissions(src / "Photos" / "sub", ThisSystem().restrictedFolder);
    SetModified(src / "Photos" / "sub", {1'300'000'000, 42});
    SetModified(src / "Photos", {1'200'000'000, 7});
    for (const fs::path& folder : {dst / "Photos", dst / "Photos" / "sub"}) {
        fs::create_directories(folder);
        SetPermissions(folder, ThisSystem().fillingFolder);
    }
    MakeFile(dst / "Photos" / ".velcrest-abcdef123456.part", "half");
    MakeFile(dst / "Photos" / "sub" / ".velcrest-0123456789ab.part", "half");
    MakeFile(dst / "Photos" / ".velcrest-notmine.txt", "someone's");

    ASSERT_TRUE(Run(Operation::Copy).Succeeded())
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));

    EXPECT_TRUE(TemporaryLeftovers(dst).empty());
    EXPECT_TRUE(fs::exists(dst / "Photos" / ".velcrest-notmine.txt"));
    for (const char* name : {"Photos", "Photos/sub"}) {
        const Status original = LinkStatus(src / name);
        const Status copy = LinkStatus(dst / name);
        EXPECT_EQ(copy.permissions, original.permissions) << name;
        EXPECT_EQ(copy.modified, original.modified) << name;
    }
}

} // namespace
