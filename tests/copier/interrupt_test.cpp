// velcrest-copy killed at moments drawn from fixed seeds, then run again to its end: the
// target must then be the source, with nothing of the copier's own left over, and the run
// again must say so, also when the killed one had moved a whole folder or everything.
#include "copier/fileops.h"
#include "process.h"
#include "sandbox.h"
#include "trees.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <thread>

using namespace velcrest::test;

namespace {

const std::string kCopier = VELCREST_COPY_PATH;
constexpr int kRounds = 20;

// Every entry below the folder with what a copy keeps of it: content or link text, mode and
// modification time.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries = Listing(folder);
    for (auto& [name, what] : entries) {
        const struct stat info = LinkStat(folder / name);
        if (what.starts_with("file:")) {
            what = "file of " + std::to_string(what.size() - 5) + " bytes, hash " +
                   std::to_string(std::hash<std::string>()(what));
        }
        what += " mode " + std::to_string(info.st_mode) + " time " +
                std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    return entries;
}

// Folders of small files, two larger files, a link and an empty folder, with modes and times
// of their own.
void MakeTree(const fs::path& photos, unsigned seed) {
    std::mt19937 random(seed);
    for (int folder = 0; folder < 3; ++folder) {
        const fs::path sub = photos / ("album " + std::to_string(folder));
        for (int file = 0; file < 40; ++file) {
            MakeFile(sub / ("img" + std::to_string(file) + ".jpg"),
                     Bytes(1024 + random() % 8192, random()), file % 5 == 0 ? 0600 : 0644,
                     {1'500'000'000 + static_cast<time_t>(random() % 100'000), 1000 * file});
        }
        fs::permissions(sub, static_cast<fs::perms>(folder == 1 ? 0750 : 0755));
        SetModified(sub, {1'400'000'000 + folder, 17});
    }
    MakeFile(photos / "video.mp4", Bytes(3 * 1024 * 1024, random()), 0640);
    MakeFile(photos / "deep" / "er" / "archive.zip", Bytes(1024 * 1024 + 3, random()));
    fs::create_directories(photos / "empty");
    fs::create_symlink("video.mp4", photos / "latest");
    SetModified(photos / "latest", {1'450'000'000, 5});
    for (const char* folder : {"deep/er", "deep", "empty", ""}) {
        SetModified(photos / folder, {1'300'000'000, 99});
    }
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

// A second listed folder, small, walked first: often wholly moved when the kill comes.
void MakeDocuments(const fs::path& docs) {
    for (int file = 0; file < 5; ++file) {
        MakeFile(docs / ("letter" + std::to_string(file) + ".txt"), Bytes(2000 + file, file));
    }
    SetModified(docs, {1'300'000'000, 7});
}

class Interrupted : public testing::Test {
protected:
    Interrupted() {
        fs::create_directories(dst);
        list = WriteList(temp.path() / "tmpList.tmp",
                         {(src / "Docs").string(), (src / "Photos").string()})
                   .string();
    }

    void MakeSources() const {
        MakeDocuments(src / "Docs");
        MakeTree(src / "Photos", 1);
    }

    // Both copies, or both sources, as one listing.
    static std::map<std::string, std::string> SnapshotOf(const fs::path& root) {
        std::map<std::string, std::string> both;
        for (const char* folder : {"Docs", "Photos"}) {
            for (auto& [name, what] : Snapshot(root / folder)) {
                both[std::string(folder) + "/" + name] = what;
            }
        }
        return both;
    }

    std::vector<std::string> Command(const std::string& operation) const {
        return {kCopier,           "--no-window", operation, "*" + list, dst.string() + "/",
                "/OverwriteOlder", "/NoClose"};
    }

    // Starts the copier and kills it after `delay`, or lets it end first.
    void RunAndKill(const std::string& operation, std::chrono::microseconds delay) const {
        StartedProgram copier(Command(operation));
        std::this_thread::sleep_for(delay);
        ::kill(copier.pid(), SIGKILL);
        copier.Wait();
    }

    // How long a whole Copy takes here: the kills fall within it.
    std::chrono::microseconds MeasureCopy() {
        const auto start = std::chrono::steady_clock::now();
        const ProcessResult result = RunProgram(Command("Copy"));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        fs::remove_all(dst);
        fs::create_directories(dst);
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
    }

    const TempDir temp;
    const fs::path src = temp.path() / "src";
    const fs::path dst = temp.path() / "dst";
    std::string list;
};

TEST_F(Interrupted, KilledCopiesAndMovesRunAgainToTheSameTargetAsOneWholeRun) {
    MakeSources();
    const auto original = SnapshotOf(src);
    const std::chrono::microseconds span = MeasureCopy() * 5 / 4;
    std::mt19937 random(20240607);

    for (int round = 0; round < 2 * kRounds; ++round) {
        const bool moving = round >= kRounds;
        const std::string operation = moving ? "Move" : "Copy";
        const auto delay = std::chrono::microseconds(random() % (span.count() + 1));
        SCOPED_TRACE(operation + " killed after " + std::to_string(delay.count()) + " us");
        fs::remove_all(dst);
        fs::create_directories(dst);
        if (moving) {
            fs::remove_all(src);
            MakeSources();
        }

        RunAndKill(operation, delay);
        SCOPED_TRACE(std::string(fs::exists(src / "Docs") ? "Docs left" : "Docs gone") + ", " +
                     (fs::exists(src / "Photos") ? "Photos left" : "Photos gone"));
        const ProcessResult again = RunProgram(Command(operation));
        EXPECT_EQ(again.exitCode, 0) << again.err;

        const auto copied = SnapshotOf(dst);
        EXPECT_TRUE(copied == original) << Differences(copied, original);
        EXPECT_TRUE(TemporaryLeftovers(dst).empty())
            << testing::PrintToString(TemporaryLeftovers(dst));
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

} // namespace
