// Restore: the copies on the target come back into the folders the list names, deleting
// nothing and keeping what is newer there.
#include "enginefixture.h"

#include <gtest/gtest.h>

using namespace velcrest::copier;
using namespace velcrest::test;

namespace {

// Tests put a folder on the target with a Copy, damage or add to the original, run a Restore and
// compare the folder with what it held before. SetUp makes the copy and keeps its listing in
// backedUp; Restore then names the same folder of the root, not its copy on the target. Reports
// gather in the shared recorder, which starts afresh after the copy so that checks see the restore
// alone. The times written around this one decide which side counts as newer.
constexpr Time kBackedUp{1'600'000'000, 500};

// The root's folders backed up to the target, as a Copy leaves them.
class RestoreTest : public EngineTest {
protected:
    void SetUp() override {
        MakeFile(photos / "a.txt", "a", ThisSystem().plain, kBackedUp);
        MakeFile(photos / "changed.txt", "as backed up", ThisSystem().plain, kBackedUp);
        MakeFile(photos / "2024" / "b.jpg", Bytes(70'000, 1), ThisSystem().plain, kBackedUp);
        fs::create_directories(dst);
        ASSERT_TRUE(Run(Operation::Copy).Succeeded());
        backedUp = Listing(photos);
        recorder = Recorder();
    }

    Summary Restore(ExistingMode existing = ExistingMode::OverwriteOlder) {
        return Run(Operation::Restore, existing, {photos});
    }

    const fs::path photos = src / "Photos";
    std::map<std::string, std::string> backedUp;
};

TEST_F(RestoreTest, DeletedAndChangedFilesComeBackByteForByteWithTheirTimes) {
    fs::remove(photos / "a.txt");
    fs::remove_all(photos / "2024");
    // 1'500'000'000 is earlier than the 1'600'000'000 of the copy, so the damaged file counts as
    // older and OverwriteOlder replaces it.
    MakeFile(photos / "changed.txt", "damaged", ThisSystem().plain, {1'500'000'000});

    const Summary summary = Restore();

    EXPECT_TRUE(summary.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    // a.txt and 2024/b.jpg are added and changed.txt is replaced, which makes 3; the recreated
    // folder 2024 is not counted.
    EXPECT_EQ(summary.done, 3u);
    EXPECT_EQ(Listing(photos), backedUp);
    for (const char* name : {"a.txt", "changed.txt", "2024/b.jpg"}) {
        EXPECT_EQ(LinkStatus(photos / name).modified, kBackedUp.value) << name;
    }
    EXPECT_TRUE(TemporaryLeftovers(photos).empty());
}

struct KeptCase {
    std::string name;
    Time modified; // of the file in the root, "changed.txt"
    std::string bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KeptCase; failures then show the case's name instead of raw bytes.
void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.name;
}

class KeptFiles : public RestoreTest, public testing::WithParamInterface<KeptCase> {};

TEST_P(KeptFiles, AreKeptAndNamedUnlessTheSwitchSaysToReplaceThem) {
    const KeptCase& c = GetParam();
    const fs::path changed = photos / "changed.txt";
    MakeFile(changed, c.bytes, ThisSystem().plain, c.modified);

    const Summary kept = Restore();

    EXPECT_EQ(ReadFileBytes(changed), c.bytes);
    EXPECT_EQ(kept.skipped - kept.unchanged, 1u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Skipped, Utf8(dst / "Photos" / "changed.txt"),
                                  "Kept: " + Utf8(changed)))
        << testing::PrintToString(recorder.Lines(IssueKind::Skipped));

    const Summary replaced = Restore(ExistingMode::OverwriteAll);

    EXPECT_TRUE(replaced.Succeeded());
    EXPECT_EQ(ReadFileBytes(changed), "as backed up");
}

// 1'700'000'000 is later than the copy's time. The second case has the same time but other
// content, which shows that OverwriteOlder needs a strictly older file before it replaces one.
// Case names become part of the test names, so they hold no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, KeptFiles,
                         testing::Values(KeptCase{"Newer", {1'700'000'000}, "edited since"},
                                         KeptCase{"SameTimeOtherContent", kBackedUp, "other"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(RestoreTest, DeletesNothingWhateverTheSwitch) {
    MakeFile(photos / "new since.txt", "mine");
    MakeFile(photos / "2024" / "new folder" / "c.txt", "mine too");
    fs::remove(photos / "a.txt");
    const auto before = Listing(photos);

    // The modes run one after another on the same folder. The first brings a.txt back, so the
    // listing no longer equals before; the check is therefore that the earlier names still exist,
    // not that the listings match.
    for (const ExistingMode mode : {ExistingMode::OverwriteOlder, ExistingMode::OverwriteAll,
                                    ExistingMode::RenameDestination}) {
        EXPECT_TRUE(Restore(mode).Succeeded())
            << testing::PrintToString(recorder.Lines(IssueKind::Failed));
        for (const auto& [name, what] : before) {
            EXPECT_TRUE(fs::exists(photos / PathOf(name))) << name;
        }
    }
    EXPECT_EQ(ReadFileBytes(photos / "a.txt"), "a");
}

TEST_F(RestoreTest, APreviewTellsWhatComesBackAndWritesNothing) {
    fs::remove(photos / "a.txt");
    MakeFile(photos / "changed.txt", "damaged", ThisSystem().plain, {1'500'000'000});
    const auto before = Listing(photos);

    const Summary preview = Preview(Operation::Restore, ExistingMode::OverwriteOlder, {photos});

    EXPECT_EQ(Listing(photos), before);
    std::map<std::string, PlannedAction> actions;
    for (const PlannedFile& file : recorder.planned) {
        // Planned paths begin with the name of the listed folder, hence the Photos prefix below;
        // 2024/b.jpg is unchanged and is not planned at all.
        actions[file.relativePath] = file.action;
    }
    const std::string separator(1, PreferredSeparator());
    EXPECT_EQ(actions, (std::map<std::string, PlannedAction>{
                           {"Photos" + separator + "a.txt", PlannedAction::Add},
                           {"Photos" + separator + "changed.txt", PlannedAction::Replace}}));
    EXPECT_EQ(preview.unchanged, 1u);
    EXPECT_EQ(Restore().done, preview.done);
}

TEST_F(RestoreTest, FoldersOfAnotherFolderAreRefusedByName) {
    MakeFile(temp.path() / "elsewhere" / "Docs" / "d.txt", "d");
    fs::remove(photos / "a.txt");

    // Docs lies in elsewhere and Photos in src, so their parent folders differ. Docs costs one
    // failure, and Photos is still restored.
    const Summary summary = Run(Operation::Restore, ExistingMode::OverwriteOlder,
                                {photos, temp.path() / "elsewhere" / "Docs"});

    EXPECT_EQ(summary.failed, 1u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, Utf8(temp.path() / "elsewhere" / "Docs"),
                                  "folders of one folder"))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(ReadFileBytes(photos / "a.txt"), "a");
}

TEST_F(RestoreTest, AKeptVersionComesBackFromItsDatedFolderWhenAskedTo) {
    const fs::path changed = photos / "changed.txt";
    MakeFile(changed, "edited since", ThisSystem().plain, {1'700'000'000});
    Job keeping = JobFor(Operation::Copy, ExistingMode::OverwriteOlder, {photos}, dst);
    keeping.keepVersions = true;
    // The edited file is newer than its copy, so the Copy replaces that copy and keeps the old
    // one, "as backed up", under a dated folder. The other files are unchanged and leave no
    // version, so kept is 1.
    ASSERT_EQ(RunJob(keeping, control, board, recorder, options).kept, 1u);
    const fs::path versions = dst / PathOf(std::string(velcrest::kVersionsFolder));
    const std::string dated = Utf8(fs::directory_iterator(versions)->path().filename());
    MakeFile(changed, "damaged since", ThisSystem().plain, {1'700'000'100});
    fs::remove(photos / "a.txt");
    const auto restoreFrom = [&](const std::string& version, ExistingMode existing) {
        Job job = JobFor(Operation::Restore, existing, {photos}, dst);
        job.fromVersion = version;
        recorder = Recorder();
        return RunJob(job, control, board, recorder, options);
    };

    const Summary keptNewer = restoreFrom(dated, ExistingMode::OverwriteOlder);

    EXPECT_EQ(ReadFileBytes(changed), "damaged since") << "newer than the kept version";
    EXPECT_EQ(keptNewer.skipped - keptNewer.unchanged, 1u);
    EXPECT_FALSE(fs::exists(photos / "a.txt")) << "not in that version";

    const Summary replaced = restoreFrom(dated, ExistingMode::OverwriteAll);

    EXPECT_TRUE(replaced.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(ReadFileBytes(changed), "as backed up");
    EXPECT_EQ(LinkStatus(changed).modified, kBackedUp.value);
    // The 2 entries are Photos and changed.txt in it: restoring copies out of the version and does
    // not move it.
    EXPECT_EQ(Listing(versions / PathOf(dated)).size(), 2u) << "the version stays where it is";

    const Summary missing = restoreFrom("2001-01-01 000000", ExistingMode::OverwriteAll);

    EXPECT_FALSE(missing.Succeeded());
    EXPECT_TRUE(
        recorder.Reported(IssueKind::Failed, Utf8(versions / "2001-01-01 000000" / "Photos"), ""))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
}

} // namespace
