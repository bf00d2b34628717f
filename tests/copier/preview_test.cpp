// The preview: what Copy and Move would do to each file, told without writing, and counted
// as the job that follows counts.
#include "copier/preview.h"
#include "enginefixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace velcrest::copier;
using namespace velcrest::test;

namespace {

// The base time for the cases with an existing target. Existing repeats its 500 in the target's
// time, so an age of 0 gives two equal times.
constexpr Time kSourceTime{1'600'000'000, 500};

// One row of the table: which trees to make, what to run, and what the preview must say. The rows
// are filled by position, so a new field belongs at the end. The lines are a multimap because a
// moved file has two letters under one path, '+' and '-'.
struct PreviewCase {
    std::string name;
    Operation operation;
    ExistingMode mode;
    // Makes the source's and the target's trees.
    std::function<void(const fs::path& src, const fs::path& dst)> make;
    // The letters the preview gives, by the path from the listed folder's parent.
    std::multimap<std::string, char> lines;
    std::uint64_t skipped = 0; // besides the unchanged ones
    std::uint64_t unchanged = 0;
};

// GoogleTest finds this by its name and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const PreviewCase& c, std::ostream* os) {
    *os << c.name;
}

// The target holds "f.txt" of `bytes`, its time `age` seconds before the source's ("new!").
std::function<void(const fs::path&, const fs::path&)> Existing(std::int64_t age,
                                                               std::string bytes) {
    // The values are captured by copy, since the function runs long after Existing has returned.
    // An age of 60 makes the target one minute older than the source, -60 one minute newer, and 0
    // just as old. The source has 4 bytes, so "old!" has the same size and "other" does not.
    return [age, bytes](const fs::path& src, const fs::path& dst) {
        MakeFile(src / "Photos" / "f.txt", "new!", ThisSystem().plain, kSourceTime);
        MakeFile(dst / "Photos" / "f.txt", bytes, ThisSystem().plain,
                 {kSourceTime.value.Seconds() - age, 500});
    };
}

// The target folder exists but is empty, so both files are additions.
void NewTree(const fs::path& src, const fs::path& dst) {
    MakeFile(src / "Photos" / "a.txt", "a");
    MakeFile(src / "Photos" / "2024" / "b.jpg", Bytes(3000, 1));
    fs::create_directories(dst / "Photos");
}

// The same source as in NewTree, but "Photos" itself is missing at the target: the preview must
// give the same lines without making the folder.
void MissingTargetFolder(const fs::path& src, const fs::path& dst) {
    MakeFile(src / "Photos" / "a.txt", "a");
    MakeFile(src / "Photos" / "2024" / "b.jpg", Bytes(3000, 1));
    fs::create_directories(dst);
}

// These lists must stand before kCases, whose rows copy them while they are initialised in order
// of definition.
const std::multimap<std::string, char> kNewTree{{"Photos/a.txt", '+'}, {"Photos/2024/b.jpg", '+'}};
const std::multimap<std::string, char> kReplaced{{"Photos/f.txt", '>'}};

// Each row gives the letters expected, then the files skipped for a reason, then the unchanged
// ones. In "SameSizeOtherTimeBySize" source and target both have 4 bytes, so the comparison by
// size skips the file, while "SameSizeOtherTime" replaces the same pair because of its age.
// "MoveWhoseCopyIsInPlace" expects just '-': nothing needs writing, but the source still goes.
const PreviewCase kCases[] = {
    {"New", Operation::Copy, ExistingMode::OverwriteOlder, NewTree, kNewTree},
    {"MissingTargetFolder", Operation::Copy, ExistingMode::OverwriteOlder, MissingTargetFolder,
     kNewTree},
    {"Changed", Operation::Copy, ExistingMode::OverwriteOlder, Existing(60, "old, longer"),
     kReplaced},
    {"OlderSource", Operation::Copy, ExistingMode::OverwriteOlder, Existing(-60, "newer"), {}, 1},
    {"Unchanged", Operation::Copy, ExistingMode::OverwriteOlder, Existing(0, "new!"), {}, 0, 1},
    {"SameSizeOtherTime", Operation::Copy, ExistingMode::OverwriteOlder, Existing(60, "old!"),
     kReplaced},
    {"SameSizeOtherTimeBySize",
     Operation::Copy,
     ExistingMode::OverwriteDiffSize,
     Existing(60, "old!"),
     {},
     1},
    {"SameTimeOtherSize",
     Operation::Copy,
     ExistingMode::OverwriteOlder,
     Existing(0, "other"),
     {},
     1},
    {"SkipAll", Operation::Copy, ExistingMode::SkipAll, Existing(60, "old"), {}, 1},
    {"OverwriteAll", Operation::Copy, ExistingMode::OverwriteAll, Existing(-60, "newer"),
     kReplaced},
    {"RenameCopied",
     Operation::Copy,
     ExistingMode::RenameCopied,
     Existing(60, "old"),
     {{"Photos/f.txt", 'R'}}},
    {"RenameDestination",
     Operation::Copy,
     ExistingMode::RenameDestination,
     Existing(60, "old"),
     {{"Photos/f.txt", 'R'}}},
    {"MoveNew",
     Operation::Move,
     ExistingMode::OverwriteOlder,
     NewTree,
     {{"Photos/a.txt", '+'},
      {"Photos/a.txt", '-'},
      {"Photos/2024/b.jpg", '+'},
      {"Photos/2024/b.jpg", '-'}}},
    {"MoveWhoseCopyIsInPlace",
     Operation::Move,
     ExistingMode::OverwriteOlder,
     Existing(0, "new!"),
     {{"Photos/f.txt", '-'}}},
    {"MoveOlderSource",
     Operation::Move,
     ExistingMode::OverwriteOlder,
     Existing(-60, "newer"),
     {},
     1},
};

class PreviewTrees : public EngineTest, public testing::WithParamInterface<PreviewCase> {
protected:
    // Takes the first character of each printed line as the letter. Separators become '/' so that
    // one table serves every system.
    std::multimap<std::string, char> PlannedLetters() const {
        std::multimap<std::string, char> letters;
        for (const PlannedFile& file : recorder.planned) {
            std::string relative = file.relativePath;
            std::replace(relative.begin(), relative.end(), PreferredSeparator(), '/');
            letters.emplace(relative, PlannedLine(file).front());
        }
        return letters;
    }
};

TEST_P(PreviewTrees, TellWhatTheJobDoesWithoutWritingAndCountAsItCounts) {
    const PreviewCase& c = GetParam();
    c.make(src, dst);
    const auto sourceBefore = Listing(src);
    const auto targetBefore = Listing(dst);

    const Summary preview = Preview(c.operation, c.mode, {src / "Photos"});

    EXPECT_EQ(PlannedLetters(), c.lines);
    EXPECT_EQ(preview.failed, 0u) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    // The preview counts unchanged files among the skipped ones: the "Unchanged" case has 1
    // skipped and 1 unchanged, which leaves the 0 of the table.
    EXPECT_EQ(preview.skipped - preview.unchanged, c.skipped)
        << testing::PrintToString(recorder.Lines(IssueKind::Skipped));
    EXPECT_EQ(preview.unchanged, c.unchanged);
    EXPECT_EQ(Listing(src), sourceBefore);
    EXPECT_EQ(Listing(dst), targetBefore) << "a preview writes nothing";
    PreviewTotals totals;
    std::uintmax_t written = 0;
    for (const PlannedFile& file : recorder.planned) {
        totals.Count(file);
        // Removing a source writes no bytes. In "MoveNew" each file is planned twice but counts
        // once, giving 1 + 3000 = 3001 bytes. The sizes must be read here, before the real job
        // moves the sources away.
        if (file.action != PlannedAction::RemoveSource) {
            written += fs::file_size(src / PathOf(file.relativePath));
        }
    }
    EXPECT_EQ(totals.bytes, written);

    // An empty recorder keeps the preview's reports out of those of the job that now runs on the
    // same, still untouched trees.
    recorder = Recorder();
    const Summary job = Run(c.operation, c.mode, {src / "Photos"});

    EXPECT_EQ(job.done, preview.done);
    // A move counts a file as done when its source is removed, a copy when it is written.
    // "MoveWhoseCopyIsInPlace" shows the difference: nothing is written, one source is removed,
    // and the job reports 1.
    EXPECT_EQ(job.done,
              c.operation == Operation::Move ? totals.removeFromSource : totals.written());
    EXPECT_EQ(job.skipped, preview.skipped);
    EXPECT_EQ(job.unchanged, preview.unchanged);
    EXPECT_EQ(job.failed, preview.failed);
}

// The names become part of the test names, so they must be unique and hold letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Cases, PreviewTrees, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

} // namespace
