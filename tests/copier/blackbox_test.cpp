// velcrest-copy started as Velcrest's job starts it, on each system: the command line the job
// composes (on Windows one string, quoted as it quotes it), the outcome in the exit status and
// on standard error.
#include "copier/files.h"
#include "job/history.h"
#include "programs.h"
#include "sandbox.h"
#include "trees.h"

#include <gtest/gtest.h>

using namespace velcrest::test;

namespace {

const std::string kCopier = VELCREST_COPY_PATH;

class CopierAsTheJobStartsIt : public testing::Test {
protected:
    CopierAsTheJobStartsIt() { fs::create_directories(dst); }

    ProcessResult Launch(const std::string& operation, const std::vector<fs::path>& folders = {},
                         const std::string& existing = "/OverwriteOlder",
                         const ProcessOptions& options = {}) {
        const fs::path list = WriteList(temp.path() / "tmpAbc123.tmp", Names(folders));
        const velcrest::CopierCommandLine command{operation, Utf8(list), Utf8(dst / ""), existing,
                                                  "/NoClose"};
        return RunAsTheJobDoes(kCopier, command, options);
    }

    std::vector<std::string> Names(const std::vector<fs::path>& folders) const {
        std::vector<std::string> names;
        for (const fs::path& folder : folders.empty() ? std::vector{photos} : folders) {
            names.push_back(Utf8(folder));
        }
        return names;
    }

    const TempDir temp;
    const fs::path src = temp.path() / "src";
    const fs::path photos = src / "Photos";
    const fs::path dst = temp.path() / "dst";
};

struct SwitchCase {
    std::string existingSwitch;
    std::map<std::string, std::string> expected; // the target's files and their content
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.existingSwitch;
}

class ExistingFileSwitch : public CopierAsTheJobStartsIt,
                           public testing::WithParamInterface<SwitchCase> {};

// Three files meet one at the target: one newer at the source, one older, and one newer of
// the same size. Each switch treats them in its own way.
TEST_P(ExistingFileSwitch, TreatsTheFilesAtTheTargetAsItSays) {
    const std::uint32_t plain = ThisSystem().plain;
    const Time older{1'600'000'000};
    const Time newer{1'700'000'000};
    MakeFile(photos / "newer.txt", "source", plain, newer);
    MakeFile(dst / "Photos" / "newer.txt", "target!", plain, older);
    MakeFile(photos / "older.txt", "source", plain, older);
    MakeFile(dst / "Photos" / "older.txt", "target!", plain, newer);
    MakeFile(photos / "same.txt", "source", plain, newer);
    MakeFile(dst / "Photos" / "same.txt", "target", plain, older);

    const ProcessResult result = Launch("Copy", {}, GetParam().existingSwitch);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::map<std::string, std::string> found;
    for (const auto& [name, what] : Listing(dst / "Photos")) {
        found[name] = what.substr(5);
    }
    EXPECT_EQ(found, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ExistingFileSwitch,
    testing::Values(
        SwitchCase{"/SkipAll",
                   {{"newer.txt", "target!"}, {"older.txt", "target!"}, {"same.txt", "target"}}},
        SwitchCase{"/OverwriteAll",
                   {{"newer.txt", "source"}, {"older.txt", "source"}, {"same.txt", "source"}}},
        SwitchCase{"/OverwriteOlder",
                   {{"newer.txt", "source"}, {"older.txt", "target!"}, {"same.txt", "source"}}},
        SwitchCase{"/OverwriteDiffSize",
                   {{"newer.txt", "source"}, {"older.txt", "source"}, {"same.txt", "target"}}},
        SwitchCase{"/RenameCopied",
                   {{"newer.txt", "target!"},
                    {"newer (2).txt", "source"},
                    {"older.txt", "target!"},
                    {"older (2).txt", "source"},
                    {"same.txt", "target"},
                    {"same (2).txt", "source"}}},
        SwitchCase{"/RenameDestination",
                   {{"newer.txt", "source"},
                    {"newer (2).txt", "target!"},
                    {"older.txt", "source"},
                    {"older (2).txt", "target!"},
                    {"same.txt", "source"},
                    {"same (2).txt", "target"}}}),
    [](const auto& info) { return info.param.existingSwitch.substr(1); });

TEST_F(CopierAsTheJobStartsIt, MovesTheFoldersAndRemovesTheSources) {
    MakeFile(photos / "a.txt", "a");
    MakeFile(photos / "album" / "b.bin", Bytes(300'000, 7));
    const auto original = Listing(photos);

    const ProcessResult result = Launch("Move");

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("Done: 2 files moved."), std::string::npos) << result.err;
    EXPECT_EQ(Listing(dst / "Photos"), original);
    EXPECT_FALSE(fs::exists(photos));
}

// Test reads everything and exits with 1 when the copy is not the source's: a corrupted
// file, a missing one and one that the source does not have are each named.
TEST_F(CopierAsTheJobStartsIt, TestNamesACorruptedAMissingAndAnExtraFile) {
    MakeFile(photos / "kept.txt", "kept");
    MakeFile(photos / "corrupted.bin", Bytes(50'000, 1));
    MakeFile(photos / "missing.txt", "missing");
    ASSERT_EQ(Launch("Copy").exitCode, 0);
    ASSERT_EQ(Launch("Test").exitCode, 0);
    std::string bytes = ReadFileBytes(dst / "Photos" / "corrupted.bin");
    bytes[25'000] ^= 1;
    MakeFile(dst / "Photos" / "corrupted.bin", bytes);
    fs::remove(dst / "Photos" / "missing.txt");
    MakeFile(dst / "Photos" / "extra.txt", "extra");
    const auto copied = Listing(dst);

    const ProcessResult result = Launch("Test");

    EXPECT_EQ(result.exitCode, 1);
    for (const std::string& named :
         {"Failed: " + Utf8(photos / "corrupted.bin") + ": The copy differs from the source",
          "Failed: " + Utf8(photos / "missing.txt") + ": ",
          "Failed: " + Utf8(dst / "Photos" / "extra.txt") +
              ": Only at the target, not in the source"}) {
        EXPECT_NE(result.err.find(named), std::string::npos) << named << "\n" << result.err;
    }
    EXPECT_EQ(Listing(dst), copied) << "Test writes nothing";
}

// A folder named outside the ANSI code page comes in a UTF-16 list file and is copied whole.
TEST_F(CopierAsTheJobStartsIt, CopiesFoldersNamedInAUtf16List) {
    const fs::path photo = src / PathOf("\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE"); // Фото
    const fs::path greek = src / PathOf("\xCE\xA6\xCF\x89\xCF\x84\xCE\xB1 \xE2\x9C\x93"); // Φωτα ✓
    MakeFile(photo / PathOf("\xD0\xBB\xD0\xB5\xD1\x82\xD0\xBE.jpg"), "summer"); // лето.jpg
    MakeFile(greek / "a.txt", "a");

    const ProcessResult result = Launch("Copy", {photo, greek});

    EXPECT_EQ(ReadFileBytes(temp.path() / "tmpAbc123.tmp").substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Listing(dst / photo.filename()), Listing(photo));
    EXPECT_EQ(Listing(dst / greek.filename()), Listing(greek));
}

// Asked by Velcrest, the copier adds its end and counts to the record of the run's start, in a
// history that may lie in a folder named outside the ANSI code page.
TEST_F(CopierAsTheJobStartsIt, AddsItsEndAndCountsToTheHistory) {
    MakeFile(photos / "a.txt", "a");
    MakeFile(photos / "b.txt", "b");
    MakeFile(dst / "Photos" / "b.txt", "newer", ThisSystem().plain, {2'000'000'000});
    const fs::path user = temp.path() / PathOf("\xD0\xA4\xD1\x91\xD0\xB4\xD0\xBE\xD1\x80");
    const std::string history = Utf8(user / "history.jsonl");
    velcrest::RunRecord run;
    run.id = "20261214T093400Z-0badcafe";
    run.started = velcrest::History::Now();
    run.operation = "Copy";
    velcrest::History(history).RecordStart(run);
    ProcessOptions asked;
    asked.extraEnvironment = {"VELCREST_HISTORY=" + history, "VELCREST_RUN=" + run.id};

    const ProcessResult result = Launch("Copy", {}, "/OverwriteOlder", asked);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<velcrest::RunRecord> runs = velcrest::History(history).Runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].exit.has_value() && runs[0].counts.has_value());
    EXPECT_TRUE(runs[0].exit->succeeded());
    EXPECT_EQ(runs[0].counts->copied, 1);
    EXPECT_EQ(runs[0].counts->skipped, 1);
    EXPECT_EQ(runs[0].counts->failed, 0);
    EXPECT_EQ(velcrest::OutcomeOf(runs[0], {}), velcrest::RunOutcome::Succeeded);
}

} // namespace
