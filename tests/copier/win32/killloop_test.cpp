// velcrest-copy.exe ended by TerminateProcess at random moments, which nothing in it can
// catch: a run started again completes the job exactly, leaves no temporary file, and a Move
// never loses a source.
#include "copier/fileops.h"
#include "job/commandline.h"
#include "platform/win32/winapi.h"
#include "trees.h"
#include "win32/programs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <random>
#include <thread>

using namespace velcrest::test;

namespace {

// CommandLine joins this to the folder of the running test program, so a relative path works from
// whatever directory the test is started in.
const std::string kCopier = VELCREST_COPY_PATH;
// Rounds for each operation: rounds 1 to 4 copy and rounds 5 to 8 move.
constexpr int kRounds = 4;

// Folders of small files and two larger ones.
void MakeSources(const fs::path& photos) {
    // The seed is fixed because the tree is built again after each Move round and must then equal
    // the listing taken in the constructor.
    std::mt19937 random(7);
    for (int album = 0; album < 3; ++album) {
        for (int file = 0; file < 15; ++file) {
            MakeFile(photos / ("album " + std::to_string(album)) / ("img" + std::to_string(file)),
                     Bytes(1024 + random() % 8192, random()));
        }
    }
    MakeFile(photos / "video.mp4", Bytes(3 * 1024 * 1024, random()));
    MakeFile(photos / "deep" / "er" / "archive.zip", Bytes(1024 * 1024 + 3, random()));
}

class KilledCopier : public testing::Test {
protected:
    KilledCopier() {
        MakeSources(photos);
        // Taken before the first run, since a Move empties the source folder and leaves nothing to
        // compare with.
        original = Listing(photos);
        WriteList(list, {Utf8(photos)});
    }

    // The command line as the job composes it, for the target folder of the round.
    std::string CommandLine(const std::string& operation, const fs::path& target) const {
        const fs::path program =
            (fs::path(velcrest::win32::RunningExecutablePath()).parent_path() / kCopier)
                .lexically_normal();
        // Appending an empty path gives the target a trailing separator, which marks it as a
        // folder.
        const velcrest::CopierCommandLine command{operation, Utf8(list), Utf8(target / ""),
                                                  "/OverwriteOlder", "/NoClose"};
        return "\"" + Utf8(program) + "\" " + command.parameters();
    }

    ProcessOptions Terminal() const {
        ProcessOptions options;
        options.extraEnvironment = {"VELCREST_COPY_NO_WINDOW=1"};
        return options;
    }

    // Members are initialised in this order, so temp has to stay ahead of the two paths built from
    // it.
    const TempDir temp;
    const fs::path photos = temp.path() / "src" / "Photos";
    const fs::path list = temp.path() / "tmpKill.tmp";
    std::map<std::string, std::string> original;
};

TEST_F(KilledCopier, RunsAgainToTheSameTargetAsOneWholeRun) {
    // One undisturbed Copy into folder 0 measures how long a run takes; the rounds use folders 1
    // to 8 and never meet its files.
    const auto start = std::chrono::steady_clock::now();
    fs::create_directories(temp.path() / "0");
    ASSERT_EQ(RunProgram(CommandLine("Copy", temp.path() / "0"), Terminal()).exitCode, 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    std::mt19937 random(20261214);
    int terminated = 0;

    for (int round = 1; round <= 2 * kRounds; ++round) {
        const bool moving = round > kRounds;
        const std::string operation = moving ? "Move" : "Copy";
        // With a span of 200000 us the delay lies between 0 and 200000 us, both included. The
        // added 1 also keeps the divisor from being zero.
        const auto delay = std::chrono::microseconds(random() % (span.count() + 1));
        SCOPED_TRACE(operation + " terminated after " + std::to_string(delay.count()) + " us");
        const fs::path target = temp.path() / std::to_string(round);
        fs::create_directories(target);
        {
            StartedProgram copier(CommandLine(operation, target), Terminal());
            std::this_thread::sleep_for(delay);
            copier.Terminate();
            // Waiting matters even after Terminate, which returns before the process is gone. A
            // program that ended by itself first keeps its own exit code and is not counted.
            terminated += copier.Wait().exitCode == StartedProgram::kTerminated ? 1 : 0;
        }
        if (moving) {
            // What the terminated Move removed is at the target already, whole.
            for (const auto& [name, what] : original) {
                if (!fs::exists(photos / PathOf(name))) {
                    const auto copied = Listing(target / "Photos");
                    ASSERT_TRUE(copied.count(name) == 1 && copied.at(name) == what)
                        << name << " is neither at the source nor whole at the target";
                }
            }
        }

        const ProcessResult again = RunProgram(CommandLine(operation, target), Terminal());

        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(Listing(target / "Photos"), original);
        EXPECT_TRUE(TemporaryLeftovers(target).empty())
            << testing::PrintToString(TemporaryLeftovers(target));
        // A finished Move has removed the source folder too, so the next round needs it built
        // afresh.
        if (moving) {
            EXPECT_FALSE(fs::exists(photos));
            MakeSources(photos);
        }
        if (HasFailure()) {
            break;
        }
    }
    // Without this the test would pass even if each copier finished before its delay was over.
    EXPECT_GT(terminated, 0) << "every run ended before it was terminated";
}

} // namespace
