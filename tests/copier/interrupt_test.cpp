// velcrest-copy killed at moments drawn from fixed seeds, then run again to its end: the
// target must then be the source, with nothing of the copier's own left over, and the run
// again must say so, also when the killed one had moved a whole folder or everything. The
// target is a folder on the local disk, or a share on this machine that answers like a
// distant one.
#include "copier/fileops.h"
#include "delayedshare.h"
#include "job/versions.h"
#include "mountns.h"
#include "posix/programs.h"
#include "sandbox.h"
#include "trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <thread>

using namespace velcrest::test;

namespace {

const std::string kCopier = VELCREST_COPY_PATH;
constexpr int kRounds = 20;

// How finely the target keeps modification times.
enum class Times { Nanoseconds, Seconds };

// Every entry below the folder with what a copy keeps of it: content or link text, mode and
// modification time.
std::map<std::string, std::string> Snapshot(const fs::path& folder, Times times) {
    std::map<std::string, std::string> entries = Listing(folder);
    for (auto& [name, what] : entries) {
        const velcrest::copier::Status info = LinkStatus(folder / name);
        if (what.starts_with("file:")) {
            what = "file of " + std::to_string(what.size() - 5) + " bytes, hash " +
                   std::to_string(std::hash<std::string>()(what));
        }
        what += " mode " + std::to_string(info.permissions) + " time " +
                std::to_string(info.modified.Seconds());
        if (times == Times::Nanoseconds) {
            what += "." + std::to_string(info.modified.nanoseconds -
                                         info.modified.Seconds() * 1'000'000'000);
        }
    }
    return entries;
}

// What the tree to copy holds.
struct TreeShape {
    int filesPerAlbum;
    bool link;
};

// Folders of small files, two larger files, an empty folder and, where the shape asks for one,
// a link, with modes and times of their own.
void MakeTree(const fs::path& photos, unsigned seed, TreeShape shape) {
    std::mt19937 random(seed);
    for (int folder = 0; folder < 3; ++folder) {
        const fs::path sub = photos / ("album " + std::to_string(folder));
        for (int file = 0; file < shape.filesPerAlbum; ++file) {
            MakeFile(sub / ("img" + std::to_string(file) + ".jpg"),
                     Bytes(1024 + random() % 8192, random()), file % 5 == 0 ? 0600 : 0644,
                     {1'500'000'000 + static_cast<std::int64_t>(random() % 100'000), 1000 * file});
        }
        fs::permissions(sub, static_cast<fs::perms>(folder == 1 ? 0750 : 0755));
        SetModified(sub, {1'400'000'000 + folder, 17});
    }
    MakeFile(photos / "video.mp4", Bytes(3 * 1024 * 1024, random()), 0640);
    MakeFile(photos / "deep" / "er" / "archive.zip", Bytes(1024 * 1024 + 3, random()));
    fs::create_directories(photos / "empty");
    if (shape.link) {
        fs::create_symlink("video.mp4", photos / "latest");
        SetModified(photos / "latest", {1'450'000'000, 5});
    }
    for (const char* folder : {"deep/er", "deep", "empty", ""}) {
        SetModified(photos / folder, {1'300'000'000, 99});
    }
}

// A second listed folder, small, walked first: often wholly moved when the kill comes.
void MakeDocuments(const fs::path& docs) {
    for (int file = 0; file < 5; ++file) {
        MakeFile(docs / ("letter" + std::to_string(file) + ".txt"), Bytes(2000 + file, file));
    }
    SetModified(docs, {1'300'000'000, 7});
}

// The entries that differ between two snapshots, for a readable failure.
std::string Differences(const std::map<std::string, std::string>& found,
                        const std::map<std::string, std::string>& expected) {
    std::string text;
    for (const auto& [name, what] : found) {
        const auto other = expected.find(name);
        if (other == expected.end() || other->second != what) {
            text += "\n  found    " + name + ": " + what;
        }
    }
    for (const auto& [name, what] : expected) {
        const auto other = found.find(name);
        if (other == found.end() || other->second != what) {
            text += "\n  expected " + name + ": " + what;
        }
    }
    return text;
}

// Where the copies go.
struct Destination {
    std::string name;
    // Above 0: a share on this machine whose every answer comes this much later in each
    // direction; 0: a folder on the local disk.
    double shareDelayMs;
    TreeShape tree;
    // sshfs speaks SFTP version 3, whose times are whole seconds.
    Times times;
};

void PrintTo(const Destination& destination, std::ostream* os) {
    *os << destination.name;
}

// Why this process cannot mount, once it has tried.
std::optional<std::string> namespaceProblem;

class Interrupted : public testing::TestWithParam<Destination> {
protected:
    void SetUp() override {
        fs::create_directories(served);
        if (GetParam().shareDelayMs > 0) {
            if (!namespaceProblem) {
                namespaceProblem = EnterPrivateMountNamespace();
            }
            if (!namespaceProblem->empty()) {
                GTEST_SKIP() << "a share needs a mount of its own: " << *namespaceProblem;
            }
            share_.emplace(served, dst, GetParam().shareDelayMs);
            if (share_->unavailable()) {
                GTEST_SKIP() << share_->failure();
            }
            ASSERT_EQ(share_->failure(), "");
        }
        list = WriteList(temp.path() / "tmpList.tmp",
                         {(src / "Docs").string(), (src / "Photos").string()})
                   .string();
    }

    void MakeSources() const {
        MakeDocuments(src / "Docs");
        MakeTree(src / "Photos", 1, GetParam().tree);
    }

    // Both listed folders below `root`, as one listing.
    std::map<std::string, std::string> SnapshotOf(const fs::path& root) const {
        std::map<std::string, std::string> both;
        for (const char* folder : {"Docs", "Photos"}) {
            for (auto& [name, what] : Snapshot(root / folder, GetParam().times)) {
                both[std::string(folder) + "/" + name] = what;
            }
        }
        return both;
    }

    // Each round copies into a folder of its own: the last one is removed on the server's
    // side, where it costs no round trips, and the share's caches never see a name reused.
    void StartRound(int round) {
        fs::remove_all(served / std::to_string(round - 1));
        target = dst / std::to_string(round);
        fs::create_directory(target);
    }

    // What the copier placed, read where the data lies (on a share: the server's disk).
    fs::path Placed() const { return served / target.filename(); }

    std::vector<std::string> Command(const std::string& operation,
                                     const std::vector<std::string>& more = {}) const {
        std::vector<std::string> command{kCopier,    "--no-window",         operation,
                                         "*" + list, target.string() + "/", "/OverwriteOlder",
                                         "/NoClose"};
        command.insert(command.end(), more.begin(), more.end());
        return command;
    }

    // Starts the copier and kills it after `delay`, or lets it end first.
    void RunAndKill(const std::string& operation, std::chrono::microseconds delay,
                    const std::vector<std::string>& more = {}) const {
        StartedProgram copier(Command(operation, more));
        std::this_thread::sleep_for(delay);
        ::kill(copier.pid(), SIGKILL);
        copier.Wait();
    }

    // How long a whole Copy takes here: the kills fall within it.
    std::chrono::microseconds MeasureCopy(const std::function<void()>& arrange = {},
                                          const std::vector<std::string>& more = {}) {
        StartRound(0);
        if (arrange) {
            arrange();
        }
        const auto start = std::chrono::steady_clock::now();
        const ProcessResult result = RunProgram(Command("Copy", more));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
    }

    const TempDir temp;
    const fs::path src = temp.path() / "src";
    const fs::path served = temp.path() / "dst";
    // The copier's target; on a share, the mount of `served`.
    const fs::path dst = GetParam().shareDelayMs > 0 ? temp.path() / "share" : served;
    fs::path target;
    std::string list;

private:
    std::optional<DelayedShare> share_;
};

TEST_P(Interrupted, KilledCopiesAndMovesRunAgainToTheSameTargetAsOneWholeRun) {
    MakeSources();
    const auto original = SnapshotOf(src);
    const std::chrono::microseconds span = MeasureCopy() * 5 / 4;
    std::mt19937 random(20240607);

    for (int round = 1; round <= 2 * kRounds; ++round) {
        const bool moving = round > kRounds;
        const std::string operation = moving ? "Move" : "Copy";
        const auto delay = std::chrono::microseconds(random() % (span.count() + 1));
        SCOPED_TRACE(operation + " killed after " + std::to_string(delay.count()) + " us");
        StartRound(round);
        if (moving) {
            fs::remove_all(src);
            MakeSources();
        }

        RunAndKill(operation, delay);
        SCOPED_TRACE(std::string(fs::exists(src / "Docs") ? "Docs left" : "Docs gone") + ", " +
                     (fs::exists(src / "Photos") ? "Photos left" : "Photos gone"));
        const ProcessResult again = RunProgram(Command(operation));
        EXPECT_EQ(again.exitCode, 0) << again.err;

        const auto copied = SnapshotOf(Placed());
        EXPECT_TRUE(copied == original) << Differences(copied, original);
        EXPECT_TRUE(TemporaryLeftovers(served).empty())
            << testing::PrintToString(TemporaryLeftovers(served));
        if (moving) {
            EXPECT_FALSE(fs::exists(src / "Docs"));
            EXPECT_FALSE(fs::exists(src / "Photos"));
        } else {
            EXPECT_EQ(SnapshotOf(src), original);
        }
        if (HasFailure()) {
            break;
        }
    }
}

// The root loses its listed folders, or one of them; a restore killed at any moment and run again
// brings back every file as it was backed up.
TEST_P(Interrupted, AKilledRestoreRunAgainBringsBackEveryFile) {
    MakeSources();
    const auto original = SnapshotOf(src);
    const std::chrono::microseconds span = MeasureCopy() * 5 / 4;
    std::mt19937 random(20241214);

    for (int round = 1; round <= kRounds; ++round) {
        const auto delay = std::chrono::microseconds(random() % (span.count() + 1));
        SCOPED_TRACE("Restore killed after " + std::to_string(delay.count()) + " us");
        fs::remove_all(src / "Photos");
        if (round % 2 == 1) {
            fs::remove_all(src / "Docs");
        }

        RunAndKill("Restore", delay);
        const ProcessResult again = RunProgram(Command("Restore"));
        EXPECT_EQ(again.exitCode, 0) << again.err;

        const auto restored = SnapshotOf(src);
        EXPECT_TRUE(restored == original) << Differences(restored, original);
        EXPECT_TRUE(TemporaryLeftovers(src).empty())
            << testing::PrintToString(TemporaryLeftovers(src));
        if (HasFailure()) {
            break;
        }
    }
}

// Test reads a file and its copy in each of its workers (by default eight on a share) and
// tells exactly what one worker tells, in the same order: a copy with other bytes, a missing
// copy and a file only the copy has.
TEST_P(Interrupted, TestWithWorkersTellsEveryDifferenceAsOneWorkerDoes) {
    MakeSources();
    StartRound(1);
    ASSERT_EQ(RunProgram(Command("Copy")).exitCode, 0);
    std::vector<fs::path> copies;
    for (auto it = fs::recursive_directory_iterator(Placed()); it != fs::end(it); ++it) {
        if (!it->is_symlink() && it->is_regular_file() && fs::file_size(it->path()) > 0) {
            copies.push_back(it->path());
        }
    }
    std::sort(copies.begin(), copies.end());
    ASSERT_GE(copies.size(), 3u);
    std::string bytes = ReadFileBytes(copies.front());
    bytes[0] = static_cast<char>(bytes[0] ^ 0x5a);
    const auto time = fs::last_write_time(copies.front());
    WriteFileBytes(copies.front(), bytes);
    fs::last_write_time(copies.front(), time);
    fs::remove(copies[copies.size() / 2]);
    WriteFileBytes(Placed() / "Docs" / "only-in-the-copy.txt", "extra");

    const ProcessResult pooled = RunProgram(
        Command("Test", GetParam().shareDelayMs > 0 ? std::vector<std::string>{}
                                                    : std::vector<std::string>{"/Workers:8"}));
    const ProcessResult alone = RunProgram(Command("Test", {"/Workers:1"}));

    EXPECT_EQ(pooled.exitCode, 1);
    EXPECT_EQ(pooled.err, alone.err);
    EXPECT_EQ(pooled.out, alone.out);
    for (const char* told :
         {"The copy differs from the source", "Missing at the target", "only-in-the-copy.txt"}) {
        EXPECT_NE(pooled.err.find(told), std::string::npos) << told << " in\n" << pooled.err;
    }
}

// Every file at the target, older than its source and with other content, so that Copy
// replaces each one.
void MakeOlderCopies(const fs::path& target, TreeShape shape) {
    MakeDocuments(target / "Docs");
    MakeTree(target / "Photos", 2, shape);
    for (auto it = fs::recursive_directory_iterator(target); it != fs::end(it); ++it) {
        if (!it->is_symlink() && it->is_regular_file()) {
            SetModified(it->path(), {1'000'000'000, 0});
        }
    }
}

// Every entry below the dated folders of the target's versions folder, as a set of what was
// kept of it, whichever run kept it.
std::map<std::string, std::set<std::string>> KeptVersions(const fs::path& target, Times times) {
    std::map<std::string, std::set<std::string>> kept;
    const fs::path versions = target / std::string(velcrest::kVersionsFolder);
    if (!fs::exists(versions)) {
        return kept;
    }
    for (const auto& dated : fs::directory_iterator(versions)) {
        for (const auto& [name, what] : Snapshot(dated.path(), times)) {
            kept[name].insert(what);
        }
    }
    return kept;
}

using KeepingVersionsInterrupted = Interrupted;

// The old file leaves its name only for the versions folder, and only once its replacement is
// written and on the device under its temporary name: a kill at any moment loses neither.
TEST_P(KeepingVersionsInterrupted, KilledCopiesThatKeepReplacedFilesLoseNeitherVersion) {
    MakeSources();
    const auto original = SnapshotOf(src);
    const std::vector<std::string> keep{"/KeepVersions"};
    const auto arrange = [&] { MakeOlderCopies(target, GetParam().tree); };
    const std::chrono::microseconds span = MeasureCopy(arrange, keep) * 5 / 4;
    std::mt19937 random(20261214);

    for (int round = 1; round <= kRounds; ++round) {
        const auto delay = std::chrono::microseconds(random() % (span.count() + 1));
        SCOPED_TRACE("Copy killed after " + std::to_string(delay.count()) + " us");
        StartRound(round);
        arrange();
        const auto older = SnapshotOf(target);

        RunAndKill("Copy", delay, keep);
        const ProcessResult again = RunProgram(Command("Copy", keep));
        EXPECT_EQ(again.exitCode, 0) << again.err;

        EXPECT_TRUE(SnapshotOf(Placed()) == original)
            << Differences(SnapshotOf(Placed()), original);
        const auto kept = KeptVersions(Placed(), GetParam().times);
        for (const auto& [name, what] : older) {
            if (what.starts_with("file ")) {
                EXPECT_EQ(kept.count(name) != 0 ? kept.at(name).count(what) : 0u, 1u)
                    << name << " was " << what << "; kept: "
                    << testing::PrintToString(kept.count(name) != 0 ? kept.at(name)
                                                                    : std::set<std::string>());
            }
        }
        EXPECT_TRUE(TemporaryLeftovers(served).empty())
            << testing::PrintToString(TemporaryLeftovers(served));
        if (HasFailure()) {
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Destinations, KeepingVersionsInterrupted,
                         testing::Values(Destination{
                             "LocalDisk", 0, {40, true}, Times::Nanoseconds}),
                         [](const auto& info) { return info.param.name; });

// On the share, fewer files: each costs a chain of round trips. Its tree holds no link:
// through sshfs, setting a link's time sets the time of the file the link names.
INSTANTIATE_TEST_SUITE_P(
    Destinations, Interrupted,
    testing::Values(Destination{"LocalDisk", 0, {40, true}, Times::Nanoseconds},
                    Destination{
                        "ShareWithAOneMillisecondRoundTrip", 0.5, {8, false}, Times::Seconds}),
    [](const auto& info) { return info.param.name; });

} // namespace
