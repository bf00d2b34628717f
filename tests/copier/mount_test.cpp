// The copier against real filesystems of its own: a full one, a read-only one, one that
// keeps modification times to the second, and the FAT32 and exFAT of USB sticks. Each is a small
// image loop-mounted in a private mount namespace, which needs root.
#include "copier/engine.h"
#include "copier/preview.h"
#include "job/versions.h"
#include "mountns.h"
#include "posix/programs.h"
#include "sandbox.h"
#include "trees.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>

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

// Writes until the filesystem takes no more.
void FillUp(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (const std::size_t chunk : {std::size_t{1024 * 1024}, std::size_t{4096}}) {
        const std::string bytes(chunk, 'x');
        while (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
        }
    }
    ::fsync(fd);
    ::close(fd);
}

// Once not a block more fits, the rest cannot either: one file says why, one line says the
// job stopped, and the bar stays where the job got.
TEST_F(MountTest, AFullDiskStopsTheJobWithOneMessage) {
    MountVolume(2048);
    constexpr int kFiles = 100;
    for (int i = 0; i < kFiles; ++i) {
        MakeFile(src / "Photos" / ("f" + std::to_string(i)), Bytes(8192, i));
    }
    fs::create_directories(volume / "Photos");
    FillUp(volume / "filler");

    const Summary summary = Run(Operation::Copy);

    EXPECT_EQ(summary.failed, 2u) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, volume.string() + "/",
                                  "The target is full; the job stopped after"))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    const Progress progress = board.Snapshot();
    EXPECT_TRUE(progress.stopped);
    EXPECT_LT(Permille(progress), 100);
    EXPECT_TRUE(TemporaryLeftovers(volume).empty());
}

// With 128-byte inodes ext4 keeps whole seconds: a copy's time is then the source's cut to
// the second, which must still count as the same time.
TEST_F(MountTest, TimesKeptToTheSecondStillMatch) {
    MountVolume(2048, {"-I", "128"});
    MakeFile(src / "Photos" / "a.txt", "a", 0644, {1'600'000'000, 700'000'000});
    MakeFile(src / "Photos" / "b.txt", "b", 0644, {1'600'000'001, 1});

    ASSERT_TRUE(Run(Operation::Copy).Succeeded());
    const Status first = LinkStatus(volume / "Photos" / "a.txt");
    EXPECT_EQ(first.modified, FileTime::At(first.modified.Seconds()));
    const std::uint64_t copied = first.id.index;

    const Summary again = Run(Operation::Copy);
    EXPECT_EQ(again.skipped, 2u) << "an unchanged file is not older than its copy";
    EXPECT_EQ(LinkStatus(volume / "Photos" / "a.txt").id.index, copied);

    const Summary moved = Run(Operation::Move, ExistingMode::OverwriteAll);
    EXPECT_TRUE(moved.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_FALSE(fs::exists(src / "Photos"));
}

// A FAT32 or exFAT stick as users have them, through the FUSE drivers on a loop device.
struct StickKind {
    std::string name;
    std::vector<std::string> mkfs;
    std::vector<std::string> mount; // the device and the mount point follow
    // The mount names its device, as fuseblk mounts do; fusefat's own names none.
    bool namedByDevice = false;
};

void PrintTo(const StickKind& kind, std::ostream* os) {
    *os << kind.name;
}

const StickKind kFat32{
    "FAT32", {"/usr/sbin/mkfs.vfat", "-F", "32"}, {"/usr/bin/fusefat", "-o", "rw+"}};
const StickKind kFat32NamedByDevice{"FAT32NamedByItsDevice", kFat32.mkfs, kFat32.mount, true};
const StickKind kExfat{"exFAT", {"/usr/sbin/mkfs.exfat"}, {"/usr/sbin/mount.exfat-fuse"}};

// A loop device over an image file, mounted with a stick's driver; undone in reverse.
class MountedImage {
public:
    MountedImage(const StickKind& kind, const fs::path& image, const fs::path& mountPoint)
        : mountPoint_(mountPoint) {
        const ProcessResult loop =
            RunProgram({"/usr/sbin/losetup", "-f", "--show", image.string()});
        if (loop.exitCode != 0) {
            problem_ = "losetup: " + loop.err;
            return;
        }
        device_ = loop.out.substr(0, loop.out.find('\n'));
        fs::create_directories(mountPoint);
        std::vector<std::string> mount = kind.mount;
        if (kind.namedByDevice) {
            mount.back() += ",fsname=" + device_;
        }
        mount.push_back(device_);
        mount.push_back(mountPoint.string());
        const ProcessResult mounted = RunProgram(mount);
        mounted_ = mounted.exitCode == 0;
        problem_ = mounted_ ? std::string() : mount.front() + ": " + mounted.err;
    }
    ~MountedImage() {
        // A driver that was ended leaves a mount that only a lazy unmount takes away.
        if (mounted_ && RunProgram({"/bin/umount", mountPoint_.string()}).exitCode != 0) {
            RunProgram({"/bin/umount", "-l", mountPoint_.string()});
        }
        if (!device_.empty()) {
            RunProgram({"/usr/sbin/losetup", "-d", device_});
        }
    }
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    const std::string& problem() const { return problem_; }

private:
    fs::path mountPoint_;
    std::string device_;
    bool mounted_ = false;
    std::string problem_;
};

class Stick : public MountTest, public testing::WithParamInterface<StickKind> {
protected:
    void SetUp() override {
        MountTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        const StickKind& kind = GetParam();
        const std::string tool = kind.mount.front();
        if (!fs::exists(kind.mkfs.front()) || !fs::exists(tool)) {
            GTEST_SKIP() << kind.name << " needs " << kind.mkfs.front() << " and " << tool
                         << " (scripts/install-deps test)";
        }
        { std::ofstream(image_).close(); }
        fs::resize_file(image_, 64 * 1024 * 1024);
        std::vector<std::string> mkfs = kind.mkfs;
        mkfs.push_back(image_.string());
        const ProcessResult made = RunProgram(mkfs);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        stick_ = std::make_unique<MountedImage>(kind, image_, volume);
        ASSERT_EQ(stick_->problem(), "");
    }

    void TearDown() override { stick_.reset(); }

    Summary RunOn(Operation operation, ExistingMode existing,
                  const std::vector<fs::path>& folders) {
        std::vector<std::string> lines;
        for (const fs::path& folder : folders) {
            lines.push_back(folder.string());
        }
        const fs::path list = WriteList(temp.path() / "tmpList.tmp", lines);
        recorder = Recorder();
        const Job job{operation, list.string(), volume.string() + "/", existing};
        return RunJob(job, control, board, recorder);
    }

    // What the stick's device holds now: its image file as the loop device has written it,
    // mounted with the same driver elsewhere. (Not the loop device itself: reading that,
    // even with O_DIRECT, first writes out what the system holds for it.)
    std::map<std::string, std::string> OnTheDevice() {
        const fs::path copy = temp.path() / "read-back.img";
        fs::copy_file(image_, copy);
        const fs::path mountPoint = temp.path() / "read-back";
        StickKind plain = GetParam();
        plain.namedByDevice = false;
        const MountedImage readBack(plain, copy, mountPoint);
        EXPECT_EQ(readBack.problem(), "");
        auto listing = Listing(mountPoint);
        return listing;
    }

    // The process of the FUSE driver that serves the stick.
    pid_t Driver() const {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            std::string arguments;
            try {
                arguments = ReadFileBytes(entry.path() / "cmdline");
            } catch (const std::exception&) {
                continue;
            }
            if (arguments.find(std::string(1, '\0') + volume.string() + '\0') !=
                std::string::npos) {
                return static_cast<pid_t>(std::stoi(pid));
            }
        }
        return -1;
    }

private:
    const fs::path image_ = temp.path() / "stick.img";
    std::unique_ptr<MountedImage> stick_;
};

// "Photos" and "photos" from a Linux root are one folder on the stick, as are "a.JPG" and
// "a.jpg" in one folder: Move must not let the second replace the first and lose both.
TEST_P(Stick, NamesThatDifferOnlyInCaseNeverReplaceEachOther) {
    MakeFile(src / "Photos" / "a.JPG", "upper");
    MakeFile(src / "Photos" / "a.jpg", "lower");
    MakeFile(src / "photos" / "b.txt", "second folder");
    MakeFile(src / "Photos" / "b.txt", "first folder");

    const Summary summary =
        RunOn(Operation::Move, ExistingMode::OverwriteAll, {src / "Photos", src / "photos"});

    EXPECT_EQ(summary.failed, 2u) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    for (const auto& [first, second] :
         {std::pair{src / "Photos" / "a.JPG", src / "Photos" / "a.jpg"},
          std::pair{src / "Photos" / "b.txt", src / "photos" / "b.txt"}}) {
        EXPECT_NE(fs::exists(first), fs::exists(second)) << "one of the two moved, one stayed";
        const fs::path moved = fs::exists(first) ? second : first;
        const fs::path kept = fs::exists(first) ? first : second;
        EXPECT_TRUE(recorder.Reported(IssueKind::Failed, kept.string(), "would replace"))
            << testing::PrintToString(recorder.Lines(IssueKind::Failed));
        const std::string keptBytes = ReadFileBytes(kept);
        EXPECT_NE(ReadFileBytes(volume / "Photos" / moved.filename()), keptBytes);
        SetModified(kept, {1'700'000'000, 0});
    }
    EXPECT_TRUE(TemporaryLeftovers(volume).empty());

    // Run again with the kept sources newer: on the stick, the copy of each file that moved
    // is its only one, and neither is replaced.
    const auto onTheStick = Listing(volume);
    const Summary again =
        RunOn(Operation::Move, ExistingMode::OverwriteAll, {src / "Photos", src / "photos"});
    EXPECT_EQ(again.failed, 2u) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(Listing(volume), onTheStick);
    EXPECT_TRUE(fs::exists(src / "photos" / "b.txt") || fs::exists(src / "Photos" / "b.txt"));
}

// On a stick, names that differ only in case are one name: the preview, which learns that
// without writing, fails the same files as the copy, keeps what is stored under another case
// and finds the copies of an earlier run unchanged despite the stick's coarse times.
TEST_P(Stick, APreviewFailsAndSkipsWhatTheCopyDoesAndWritesNothing) {
    MakeFile(src / "Photos" / "a.JPG", "upper", 0644, {1'600'000'001, 999'999'999});
    MakeFile(src / "Photos" / "a.jpg", "lower", 0644, {1'600'000'001, 999'999'999});
    MakeFile(src / "Photos" / "kept.txt", "kept", 0644, {1'600'000'003, 1});
    ASSERT_TRUE(RunOn(Operation::Copy, ExistingMode::OverwriteOlder, {src / "Photos"}).failed == 1);
    MakeFile(src / "Photos" / "new.txt", "new");
    MakeFile(src / "Photos" / "stored.txt", "source");
    MakeFile(volume / "Photos" / "STORED.TXT", "another file's copy");
    const auto onTheStick = Listing(volume);

    recorder = Recorder();
    Job job{Operation::Copy, (temp.path() / "tmpList.tmp").string(), volume.string() + "/",
            ExistingMode::OverwriteAll};
    job.preview = true;
    const Summary preview = RunJob(job, control, board, recorder);

    EXPECT_EQ(Listing(volume), onTheStick);
    std::map<std::string, PlannedAction> planned;
    for (const PlannedFile& file : recorder.planned) {
        planned[file.relativePath] = file.action;
    }
    EXPECT_EQ(planned,
              (std::map<std::string, PlannedAction>{{"Photos/a.JPG", PlannedAction::Replace},
                                                    {"Photos/kept.txt", PlannedAction::Replace},
                                                    {"Photos/new.txt", PlannedAction::Add}}));
    EXPECT_EQ(preview.failed, 2u) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, (src / "Photos" / "stored.txt").string(),
                                  "differ only in letter case"));

    const Summary copied = RunOn(Operation::Copy, ExistingMode::OverwriteAll, {src / "Photos"});
    EXPECT_EQ(copied.done, preview.done);
    EXPECT_EQ(copied.failed, preview.failed);
    EXPECT_EQ(copied.skipped, preview.skipped);
    EXPECT_EQ(ReadFileBytes(volume / "Photos" / "STORED.TXT"), "another file's copy");

    recorder = Recorder();
    job.existing = ExistingMode::OverwriteOlder;
    const Summary again = RunJob(job, control, board, recorder);
    EXPECT_EQ(again.unchanged, 3u) << testing::PrintToString(recorder.Lines(IssueKind::Skipped));
    EXPECT_TRUE(recorder.planned.empty());
}

// FAT keeps times in two-second steps and neither keeps Unix permissions: a copy must still
// count as up to date, and the permissions are noted once, not failed file by file.
TEST_P(Stick, CoarseTimesAndMissingPermissionsNeitherFailNorRecopy) {
    for (int i = 0; i < 4; ++i) {
        MakeFile(src / "Photos" / ("f" + std::to_string(i)), Bytes(1000 + i, i),
                 i % 2 == 0 ? 0600 : 0755, {1'600'000'001 + i, 999'999'999});
    }
    MakeFile(src / "Photos" / "sub" / "g", "g", 0640, {1'600'000'003, 1});

    const Summary copied = RunOn(Operation::Copy, ExistingMode::OverwriteOlder, {src / "Photos"});
    EXPECT_TRUE(copied.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(copied.done, 5u);
    EXPECT_EQ(recorder.notes.size(), 1u) << testing::PrintToString(recorder.notes);

    const Summary again = RunOn(Operation::Copy, ExistingMode::OverwriteOlder, {src / "Photos"});
    EXPECT_TRUE(again.Succeeded());
    EXPECT_EQ(again.skipped, 5u) << "a just-copied file is not older than its source";

    const Summary moved = RunOn(Operation::Move, ExistingMode::OverwriteOlder, {src / "Photos"});
    EXPECT_TRUE(moved.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(moved.done, 5u) << testing::PrintToString(recorder.Lines(IssueKind::Skipped));
    EXPECT_FALSE(fs::exists(src / "Photos"));
    EXPECT_EQ(ReadFileBytes(volume / "Photos" / "sub" / "g"), "g");
}

// The stick gives every file the same permissions, which mean nothing for the root: files
// and folders a restore brings back get those of any new file and folder, and a file or
// folder that is still in the root keeps its own.
TEST_P(Stick, ARestoreGivesWhatItBringsBackTheRootsOwnPermissions) {
    MakeFile(src / "Photos" / "a.jpg", "a", 0640, {1'600'000'000, 0});
    MakeFile(src / "Photos" / "sub" / "b.jpg", "b", 0600, {1'600'000'000, 0});
    fs::permissions(src / "Photos", static_cast<fs::perms>(0750));
    ASSERT_TRUE(RunOn(Operation::Copy, ExistingMode::OverwriteOlder, {src / "Photos"}).Succeeded());
    fs::remove_all(src / "Photos" / "sub");
    fs::remove(src / "Photos" / "a.jpg");
    // A file the root holds in an older version than the stick's, open to its owner alone.
    MakeFile(src / "Photos" / "c.txt", "old", 0600, {1'500'000'000, 0});
    MakeFile(volume / "Photos" / "c.txt", "new", 0644, {1'600'000'000, 0});

    const Summary restored =
        RunOn(Operation::Restore, ExistingMode::OverwriteOlder, {src / "Photos"});

    EXPECT_TRUE(restored.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(ReadFileBytes(src / "Photos" / "sub" / "b.jpg"), "b");
    const auto modeOf = [](const fs::path& path) {
        return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::all);
    };
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(src / "Photos"), 0750u) << "the root's folder keeps its own";
    EXPECT_EQ(modeOf(src / "Photos" / "sub"), 0777u & ~mask);
    EXPECT_EQ(modeOf(src / "Photos" / "a.jpg"), 0666u & ~mask);
    EXPECT_EQ(modeOf(src / "Photos" / "sub" / "b.jpg"), 0666u & ~mask);
    EXPECT_EQ(ReadFileBytes(src / "Photos" / "c.txt"), "new");
    EXPECT_EQ(modeOf(src / "Photos" / "c.txt"), 0600u) << "a replaced file keeps its own";
}

// The first name in byte order ("IMG.txt") is copied and the other fails, on every run alike,
// whatever the target holds; once the copied one has moved away, its copy is still not
// replaced by the other, which the target takes for it.
TEST_P(Stick, NamesThatDifferOnlyInCaseFailOnEveryRunAndNeverReplaceEachOther) {
    const fs::path upper = src / "Photos" / "IMG.txt";
    const fs::path lower = src / "Photos" / "img.txt";
    MakeFile(upper, "upper", 0644, {1'600'000'000, 0});
    MakeFile(lower, "the lower one", 0644, {1'600'000'000, 0});
    const std::map<std::string, std::string> upperCopied{{"Photos", "folder"},
                                                         {"Photos/IMG.txt", "file:upper"}};
    const struct Round {
        std::string name;
        Operation operation;
        Time lowerTime;
        std::string reason;
    } rounds[] = {
        {"first copy", Operation::Copy, {1'600'000'000, 0}, "would replace"},
        {"second copy", Operation::Copy, {1'600'000'000, 0}, "would replace"},
        {"the other one newer", Operation::Copy, {1'700'000'000, 0}, "would replace"},
        {"move", Operation::Move, {1'700'000'000, 0}, "would replace"},
        {"move the other one alone", Operation::Move, {1'700'000'000, 0}, "The target holds"},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        SetModified(lower, round.lowerTime);

        const Summary summary =
            RunOn(round.operation, ExistingMode::OverwriteOlder, {src / "Photos"});

        EXPECT_EQ(summary.failed, 1u) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
        EXPECT_TRUE(recorder.Reported(IssueKind::Failed, lower.string(), round.reason))
            << testing::PrintToString(recorder.Lines(IssueKind::Failed));
        EXPECT_EQ(Listing(volume), upperCopied);
        EXPECT_EQ(ReadFileBytes(lower), "the lower one");
    }
    EXPECT_FALSE(fs::exists(upper));
}

// The kernel lets go of what it knows of files under memory pressure; a FUSE driver then
// deals out new inode numbers. Move still knows each copy it placed.
TEST_P(Stick, MoveRemovesEverySourceAfterTheKernelLetGoOfItsCopies) {
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i) {
        MakeFile(src / "Photos" / ("img" + std::to_string(i) + ".jpg"), Bytes(3000 + i, i));
    }
    const auto original = Listing(src / "Photos");
    int started = 0;
    bool dropped = false;
    recorder.onFileStarted = [&](const std::string&) {
        if (++started == kFiles / 2) {
            std::ofstream caches("/proc/sys/vm/drop_caches");
            caches << "2\n";
            caches.flush();
            dropped = static_cast<bool>(caches);
        }
    };
    const Job job{Operation::Move,
                  WriteList(temp.path() / "tmpList.tmp", {(src / "Photos").string()}).string(),
                  volume.string() + "/", ExistingMode::OverwriteOlder};

    const Summary summary = RunJob(job, control, board, recorder);

    if (!dropped) {
        GTEST_SKIP() << "the kernel's caches cannot be dropped here";
    }
    EXPECT_TRUE(summary.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(summary.done, static_cast<std::uint64_t>(kFiles));
    EXPECT_FALSE(fs::exists(src / "Photos"));
    EXPECT_EQ(Listing(volume / "Photos"), original);
}

// Pulled out, or its driver gone: the job stops there, with one message naming the stick,
// the bar where it got, and every source of a Move kept.
TEST_P(Stick, APulledStickStopsTheJobWithOneMessage) {
    constexpr int kFiles = 150;
    for (int i = 0; i < kFiles; ++i) {
        MakeFile(src / "Photos" / ("album " + std::to_string(i % 3)) / ("img" + std::to_string(i)),
                 Bytes(2000, i));
    }
    int started = 0;
    recorder.onFileStarted = [&](const std::string&) {
        if (++started == kFiles / 3) {
            ::kill(Driver(), SIGKILL);
        }
    };
    const Job job{Operation::Move,
                  WriteList(temp.path() / "tmpList.tmp", {(src / "Photos").string()}).string(),
                  volume.string() + "/", ExistingMode::OverwriteOlder};

    const Summary summary = RunJob(job, control, board, recorder);

    ASSERT_EQ(recorder.issues.size(), 1u)
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, volume.string() + "/",
                                  "The target is gone (the drive was unplugged or unmounted): "
                                  "Transport endpoint is not connected; the job stopped after"))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.done, 0u);
    const Progress progress = board.Snapshot();
    EXPECT_TRUE(progress.stopped);
    EXPECT_LT(progress.filesDone, static_cast<std::uint64_t>(kFiles));
    EXPECT_LT(Permille(progress), 1000);
    std::size_t kept = 0;
    for (const auto& [name, what] : Listing(src / "Photos")) {
        kept += what.starts_with("file:") ? 1 : 0;
    }
    EXPECT_EQ(kept, static_cast<std::size_t>(kFiles));
}

// FAT and exFAT refuse some characters that Linux names may hold.
TEST_P(Stick, NamesItsFilesystemRefusesAreSaidToBeRefused) {
    const std::pair<std::string, std::string> refused[] = {
        {"a<b>.txt", "(it holds '<')"},
        {"colon:name.txt", "(it holds ':')"},
        {"dir|x", "(it holds '|')"},
    };
    MakeFile(src / "Photos" / "fine.txt", "fine");
    MakeFile(src / "Photos" / "a<b>.txt", "a");
    MakeFile(src / "Photos" / "colon:name.txt", "c");
    MakeFile(src / "Photos" / "dir|x" / "inner.txt", "inner");

    for (const Operation operation : {Operation::Copy, Operation::Move}) {
        const Summary summary = RunOn(operation, ExistingMode::OverwriteOlder, {src / "Photos"});

        EXPECT_EQ(summary.failed, 3u) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
        for (const auto& [name, detail] : refused) {
            EXPECT_TRUE(
                recorder.Reported(IssueKind::Failed, (src / "Photos" / name).string(),
                                  "The target's filesystem does not allow this name " + detail))
                << testing::PrintToString(recorder.Lines(IssueKind::Failed));
        }
        EXPECT_EQ(ReadFileBytes(volume / "Photos" / "fine.txt"), "fine");
        EXPECT_TRUE(TemporaryLeftovers(volume).empty());
    }
    EXPECT_EQ(ReadFileBytes(src / "Photos" / "a<b>.txt"), "a");
    EXPECT_EQ(ReadFileBytes(src / "Photos" / "dir|x" / "inner.txt"), "inner");
    EXPECT_FALSE(fs::exists(src / "Photos" / "fine.txt"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Stick, testing::Values(kFat32, kExfat),
                         [](const auto& info) { return info.param.name; });

// "Done" and every removal by Move come once the data is on the device, not in a cache of
// the system's or of the driver's: read back from the device at once, before anything else
// could write it out, the stick holds it all.
class StickDevice : public Stick {};

TEST_P(StickDevice, HoldsEverythingTheJobSaysIsDone) {
    for (int i = 0; i < 61; ++i) {
        MakeFile(src / "Photos" / ("img" + std::to_string(i) + ".jpg"), Bytes(1000 + 37 * i, i));
    }
    MakeFile(src / "Photos" / "sub" / "note.txt", "note");
    for (int i = 0; i < 20; ++i) {
        MakeFile(src / "Docs" / ("letter" + std::to_string(i) + ".txt"), Bytes(500 + i, 100 + i));
    }
    std::map<std::string, std::string> expected{{"Photos", "folder"}, {"Docs", "folder"}};
    for (const char* folder : {"Photos", "Docs"}) {
        for (const auto& [name, what] : Listing(src / folder)) {
            expected[std::string(folder) + "/" + name] = what;
        }
    }

    const Summary copied = RunOn(Operation::Copy, ExistingMode::OverwriteOlder, {src / "Photos"});
    EXPECT_TRUE(copied.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    const Summary moved = RunOn(Operation::Move, ExistingMode::OverwriteOlder, {src / "Docs"});
    EXPECT_TRUE(moved.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_FALSE(fs::exists(src / "Docs"));

    EXPECT_EQ(OnTheDevice(), expected);
}

// A replaced file moves into the run's dated folder within the stick, with its time, and is
// on the device once the job says "Done"; the limits then remove the oldest dated folders.
TEST_P(StickDevice, KeepsWhatItReplacesInDatedFoldersWithinTheLimits) {
    const std::uint32_t plain = ThisSystem().plain;
    MakeFile(src / "Photos" / "a.txt", "first a", plain, {1'600'000'000, 0});
    MakeFile(src / "Photos" / "sub" / "b.txt", "first b", plain, {1'600'000'000, 0});
    const std::string versions = std::string(velcrest::kVersionsFolder);
    MakeFile(volume / versions / "2001-01-01 000000" / "Photos" / "a.txt", "ancient");
    const auto run = [&](velcrest::VersionLimits limits) {
        Job job{Operation::Copy,
                WriteList(temp.path() / "tmpList.tmp", {(src / "Photos").string()}).string(),
                volume.string() + "/", ExistingMode::OverwriteOlder};
        job.keepVersions = true;
        job.versionLimits = limits;
        recorder = Recorder();
        return RunJob(job, control, board, recorder);
    };
    const Summary first = run({});
    EXPECT_TRUE(first.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(first.kept, 0u);
    MakeFile(src / "Photos" / "a.txt", "second a", plain, {1'600'000'100, 0});

    const Summary second = run({0, 1});

    EXPECT_TRUE(second.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(second.kept, 1u);
    EXPECT_TRUE(recorder.notes.size() <= 1) << testing::PrintToString(recorder.notes);
    const auto device = OnTheDevice();
    std::vector<std::string> dated;
    for (const auto& [name, what] : device) {
        if (name.starts_with(versions + "/") &&
            name.find('/', versions.size() + 1) == std::string::npos) {
            dated.push_back(name.substr(versions.size() + 1));
        }
    }
    ASSERT_EQ(dated.size(), 1u) << testing::PrintToString(dated);
    EXPECT_TRUE(velcrest::DatedFolder::FromName(dated[0]).has_value()) << dated[0];
    const std::string kept = versions + "/" + dated[0] + "/Photos/";
    EXPECT_EQ(device.at(kept + "a.txt"), "file:first a");
    EXPECT_EQ(device.count(kept + "sub/b.txt"), 0u);
    EXPECT_EQ(device.at("Photos/a.txt"), "file:second a");
    EXPECT_EQ(device.at("Photos/sub/b.txt"), "file:first b");
    const std::int64_t keptTime =
        LinkStatus(volume / versions / dated[0] / "Photos" / "a.txt").modified.Seconds();
    EXPECT_LE(std::abs(keptTime - 1'600'000'000), 2) << "FAT keeps times in steps of 2 s";
}

INSTANTIATE_TEST_SUITE_P(Kinds, StickDevice, testing::Values(kFat32, kFat32NamedByDevice, kExfat),
                         [](const auto& info) { return info.param.name; });

class Fat32Stick : public Stick {};

TEST_P(Fat32Stick, AFileOverFourGiBFailsByNameAndTheRestIsCopied) {
    MakeFile(src / "Photos" / "small.txt", "small");
    const fs::path huge = src / "Photos" / "huge.img";
    { std::ofstream(huge).close(); }
    fs::resize_file(huge, 4ull * 1024 * 1024 * 1024 + 1);

    const Summary summary = RunOn(Operation::Move, ExistingMode::OverwriteOlder, {src / "Photos"});

    EXPECT_EQ(summary.failed, 1u) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_TRUE(recorder.Reported(IssueKind::Failed, huge.string(), "4 GiB"))
        << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_TRUE(fs::exists(huge));
    EXPECT_FALSE(fs::exists(volume / "Photos" / "huge.img"));
    EXPECT_EQ(ReadFileBytes(volume / "Photos" / "small.txt"), "small");
    EXPECT_TRUE(TemporaryLeftovers(volume).empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Fat32Stick, testing::Values(kFat32),
                         [](const auto& info) { return info.param.name; });

} // namespace
