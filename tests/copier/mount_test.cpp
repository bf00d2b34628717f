// The copier against real filesystems of its own: a full one, a read-only one and one that
// keeps modification times to the second. Each is a small image loop-mounted in a private
// mount namespace, which needs root.
#include "copier/engine.h"
#include "mountns.h"
#include "process.h"
#include "sandbox.h"
#include "trees.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

using namespace velcrest::copier;
using namespace velcrest::test;

namespace {

std::string namespaceProblem;

class MountTest : public testing::Test {
protected:
    static void SetUpTestSuite() { namespaceProblem = EnterPrivateMountNamespace(); }

    void SetUp() override {
        if (!namespaceProblem.empty()) {
            GTEST_SKIP() << namespaceProblem;
        }
    }

    void TearDown() override {
        if (mounted_) {
            ::umount2(volume.c_str(), MNT_DETACH);
        }
    }

    // A fresh ext4 filesystem of `kib` KiB mounted at `volume`.
    void MountVolume(std::size_t kib, const std::vector<std::string>& mkfsOptions = {},
                     const std::string& mountOptions = "loop") {
        const fs::path image = temp.path() / "volume.img";
        fs::create_directories(volume);
        { std::ofstream(image).close(); }
        fs::resize_file(image, kib * 1024);
        std::vector<std::string> mkfs{"/sbin/mkfs.ext4",
                                      "-q",
                                      "-F",
                                      "-m",
                                      "0",
                                      "-E",
                                      "lazy_itable_init=0,lazy_journal_init=0"};
        mkfs.insert(mkfs.end(), mkfsOptions.begin(), mkfsOptions.end());
        mkfs.push_back(image.string());
        const ProcessResult made = RunProgram(mkfs);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const ProcessResult mounted =
            RunProgram({"/bin/mount", "-o", mountOptions, image.string(), volume.string()});
        ASSERT_EQ(mounted.exitCode, 0) << mounted.err;
        mounted_ = true;
    }

    Summary Run(Operation operation, ExistingMode existing = ExistingMode::OverwriteOlder) {
        const fs::path list = WriteList(temp.path() / "tmpList.tmp", {(src / "Photos").string()});
        recorder = Recorder();
        const Job job{operation, list.string(), volume.string() + "/", existing};
        return RunJob(job, control, board, recorder);
    }

    const TempDir temp;
    const fs::path src = temp.path() / "src";
    const fs::path volume = temp.path() / "volume";
    Control control;
    ProgressBoard board;
    Recorder recorder;

private:
    bool mounted_ = false;
};

void MakeTreeLargerThanTheDisk(const fs::path& photos) {
    MakeFile(photos / "a.txt", Bytes(256 * 1024, 1));
    MakeFile(photos / "big.bin", Bytes(8 * 1024 * 1024, 2));
    MakeFile(photos / "c.txt", Bytes(256 * 1024, 3));
}

TEST_F(MountTest, AFullDiskFailsTheFileThatDoesNotFitAndTheRestIsCopied) {
    MountVolume(4096);
    MakeTreeLargerThanTheDisk(src / "Photos");

    const Summary summary = Run(Operation::Copy);

    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.done, 2u);
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (src / "Photos" / "big.bin").string(),
                                  "No space left on device"))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_FALSE(fs::exists(volume / "Photos" / "big.bin"));
    EXPECT_TRUE(TemporaryLeftovers(volume).empty());
    for (const char* name : {"a.txt", "c.txt"}) {
        EXPECT_EQ(ReadFileBytes(volume / "Photos" / name), ReadFileBytes(src / "Photos" / name));
    }
}

TEST_F(MountTest, MoveToAFullDiskKeepsTheSourceThatDidNotFit) {
    MountVolume(4096);
    MakeTreeLargerThanTheDisk(src / "Photos");
    const std::string big = ReadFileBytes(src / "Photos" / "big.bin");

    const Summary summary = Run(Operation::Move);

    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.done, 2u);
    EXPECT_EQ(Listing(src / "Photos"),
              (std::map<std::string, std::string>{{"big.bin", "file:" + big}}));
    EXPECT_EQ(fs::file_size(volume / "Photos" / "a.txt"), 256u * 1024);
}

TEST_F(MountTest, AReadOnlyFilesystemIsReportedAndMoveRemovesNothing) {
    MountVolume(1024, {}, "loop,ro");
    MakeFile(src / "Photos" / "a.txt", "a");

    for (const Operation operation : {Operation::Copy, Operation::Move}) {
        const Summary summary = Run(operation);
        EXPECT_EQ(summary.failed, 1u);
        EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (src / "Photos").string(),
                                      "Read-only file system"));
    }
    EXPECT_EQ(ReadFileBytes(src / "Photos" / "a.txt"), "a");
}

// With 128-byte inodes ext4 keeps whole seconds: a copy's time is then the source's cut to
// the second, which must still count as the same time.
TEST_F(MountTest, TimesKeptToTheSecondStillMatch) {
    MountVolume(2048, {"-I", "128"});
    MakeFile(src / "Photos" / "a.txt", "a", 0644, {1'600'000'000, 700'000'000});
    MakeFile(src / "Photos" / "b.txt", "b", 0644, {1'600'000'001, 1});

    ASSERT_TRUE(Run(Operation::Copy).Succeeded());
    EXPECT_EQ(LinkStat(volume / "Photos" / "a.txt").st_mtim.tv_nsec, 0);
    const ino_t copied = LinkStat(volume / "Photos" / "a.txt").st_ino;

    const Summary again = Run(Operation::Copy);
    EXPECT_EQ(again.skipped, 2u) << "an unchanged file is not older than its copy";
    EXPECT_EQ(LinkStat(volume / "Photos" / "a.txt").st_ino, copied);

    const Summary moved = Run(Operation::Move, ExistingMode::OverwriteAll);
    EXPECT_TRUE(moved.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_FALSE(fs::exists(src / "Photos"));
}

} // namespace
