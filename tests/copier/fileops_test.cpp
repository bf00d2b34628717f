/*
 * Checks the rules the copier applies to names, times and progress figures on values made up in
 * memory: no test here opens a file or waits for real time to pass. The tests share no state and
 * can run in any order. Texts are compared whole, so a changed word, separator or rounding in the
 * formatting code fails here.
 */
#include "copier/casefold.h"
#include "copier/fileops.h"
#include "copier/progress.h"

#include <gtest/gtest.h>

using namespace velcrest::copier;

namespace {

// A dot counts as the start of an extension only after the first character: .bashrc gets its
// number at the end, .config.json before .json. A name that ends in a dot has an empty extension,
// and the number goes before that dot.
TEST(NumberedName, PutsTheNumberBeforeTheLastExtension) {
    const std::pair<std::string, std::string> cases[] = {
        {"report.txt", "report (2).txt"},
        {"archive.tar.gz", "archive.tar (2).gz"},
        {"README", "README (2)"},
        {".bashrc", ".bashrc (2)"},
        {".config.json", ".config (2).json"},
        {"trailing.", "trailing (2)."},
    };
    for (const auto& [name, numbered] : cases) {
        EXPECT_EQ(NumberedName(name, 2), numbered) << name;
    }
    EXPECT_EQ(NumberedName("a.txt", 17), "a (17).txt");
}

// Rounding down to a step loses at most one nanosecond less than the step, so each error here is
// the largest its step can cause: 99 for a step of 100. An error of 0 gives a step of 1, not 0.
TEST(TimeGranularity, FollowsTheRoundingSeen) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 1},                         // ext4, tmpfs
        {99, 100},                      // SMB, NTFS
        {9'999'999, 10'000'000},        // exFAT
        {999'999'999, 1'000'000'000},   // ext4 with small inodes
        {1'999'999'999, 2'000'000'000}, // FAT
    };
    for (const auto& [error, step] : cases) {
        EXPECT_EQ(GranularityForError(error).nanoseconds, step) << error;
    }
}

TEST(TimeGranularity, DecidesSameAndOlderWithinOneStep) {
    const FileTime source = FileTime::At(1000, 700'000'000);
    const FileTime fatCopy = FileTime::At(1000);
    // The copy is 0.7 s behind its source: older when the step is 1 ns, the same time when it is 2
    // s.
    EXPECT_FALSE(SameTime(source, fatCopy, {1}));
    EXPECT_TRUE(OlderThan(fatCopy, source, {1}));
    EXPECT_TRUE(SameTime(source, fatCopy, {2'000'000'000}));
    EXPECT_FALSE(OlderThan(fatCopy, source, {2'000'000'000}));
    // 997 s lies 3.7 s before the source, more than the 2 s step, so even a coarse target tells
    // this copy as older.
    EXPECT_TRUE(OlderThan(FileTime::At(997), source, {2'000'000'000}));
    EXPECT_FALSE(OlderThan(source, fatCopy, {1}));
}

TEST(TemporaryName, IsRecognised) {
    EXPECT_TRUE(IsTemporaryName(".velcrest-abc123def456.part"));
    EXPECT_FALSE(IsTemporaryName("velcrest-abc.part"));
    EXPECT_FALSE(IsTemporaryName(".velcrest-abc.txt"));
}

TEST(ProgressTexts, ShowAmountsSummaryAndShare) {
    Progress progress;
    progress.phase = Phase::Working;
    progress.filesTotal = 1340;
    progress.filesDone = 12;
    progress.bytesTotal = 3ull * 1024 * 1024 * 1024;
    progress.bytesDone = 1536ull * 1024 * 1024;
    EXPECT_EQ(FormatAmounts(progress), "12 of 1,340 files \xC2\xB7 1.5 GiB of 3.0 GiB");
    // The bytes alone are exactly half done, yet the texts below say 49%, so the share is not a
    // plain ratio of bytes; hence the margin.
    EXPECT_NEAR(Permille(progress), 500, 10);
    RateMeter meter;
    meter.Sample(RateMeter::Clock::time_point{}, 0);
    // 512 MiB in one second leaves 3 s for the remaining 1.5 GiB, the 0:03 in the text.
    meter.Sample(RateMeter::Clock::time_point{} + std::chrono::seconds(1), 512ull * 1024 * 1024);
    EXPECT_EQ(FormatStatusLine(progress, meter, Operation::Move),
              "Moving 49% \xC2\xB7 12 of 1,340 files \xC2\xB7 1.5 GiB of 3.0 GiB \xC2\xB7 "
              "512 MiB/s \xC2\xB7 0:03 left");
    progress.paused = true;
    EXPECT_EQ(FormatPhase(progress, Operation::Copy), "Paused 49%");
    progress.phase = Phase::Finished;
    EXPECT_EQ(Permille(progress), 1000);

    EXPECT_EQ(FormatSummary({3, 0, 2, false}, Operation::Copy), "Done: 3 files copied, 2 skipped.");
    EXPECT_EQ(FormatSummary({1, 1, 0, false}, Operation::Move),
              "Finished with errors: 1 file moved, 1 failed.");
    EXPECT_EQ(FormatSummary({0, 0, 0, true}, Operation::Test), "Cancelled: 0 files read.");
    EXPECT_EQ(FormatDuration(3725), "1:02:05");
    EXPECT_EQ(FormatDuration(42), "0:42");
}

TEST(ProgressTexts, TheSummaryCountsUnchangedFilesApart) {
    // The third count includes the unchanged files given last, and the text takes them out again:
    // 5 with 3 unchanged leaves 2 skipped, 2,880 with 2,880 leaves none to mention.
    EXPECT_EQ(FormatSummary({0, 0, 2880, false, 2880}, Operation::Copy),
              "Done: 0 files copied, 2,880 unchanged.");
    EXPECT_EQ(FormatSummary({3, 1, 5, false, 3}, Operation::Move),
              "Finished with errors: 3 files moved, 1 failed, 3 unchanged, 2 skipped.");
}

TEST(ProgressTexts, TheSummaryCountsKeptVersionsAndExclusionsOnlyWhenThereAreAny) {
    const struct {
        Summary summary;
        const char* text;
    } cases[] = {
        {{.done = 12, .kept = 12, .excluded = 40},
         "Done: 12 files copied, 12 kept as versions, 40 excluded."},
        {{.done = 3, .kept = 1}, "Done: 3 files copied, 1 kept as a version."},
        {{.done = 3, .excluded = 1}, "Done: 3 files copied, 1 excluded."},
        {{.done = 3, .failed = 1, .skipped = 2, .kept = 1234},
         "Finished with errors: 3 files copied, 1 failed, 2 skipped, 1,234 kept as versions."},
        {{.done = 3}, "Done: 3 files copied."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatSummary(c.summary, Operation::Copy), c.text);
    }
}

// exFAT compares names through a table of upper case letters, Unicode's; FAT's long names
// likewise.
TEST(CaseFolded, PutsEveryLetterInUpperCase) {
    // The 0xC3 that ends the invalid name would begin a two-byte letter whose second byte never
    // comes; the letters before it still fold.
    const std::pair<std::string, std::string> cases[] = {
        {"img.txt", "IMG.TXT"},
        {"IMG.txt", "IMG.TXT"},
        {"\xC3\xA4pfel", "\xC3\x84PFEL"},                         // äpfel
        {"\xCF\x83\xCE\xB5\xCE\xBB", "\xCE\xA3\xCE\x95\xCE\x9B"}, // σελ
        {"\xD1\x8F.doc", "\xD0\xAF.DOC"},                         // я.doc
        {"bad\xFF\xC3", "BAD\xFF\xC3"},                           // not UTF-8: kept
        {"1-2_3 (4).JPG", "1-2_3 (4).JPG"},
    };
    for (const auto& [name, folded] : cases) {
        EXPECT_EQ(CaseFolded(name), folded) << name;
    }
    EXPECT_EQ(FoldedKey("Photos", 7), FoldedKey("pHOTOS", 7));
    EXPECT_NE(FoldedKey("Photos", 7), FoldedKey("Photos", 8));
}

TEST(RateMeter, MeasuresOverTheLastSeconds) {
    RateMeter meter;
    const auto start = RateMeter::Clock::time_point{};
    meter.Sample(start, 0);
    // One sample spans no time, so there is no rate yet.
    EXPECT_FALSE(meter.BytesPerSecond());
    meter.Sample(start + std::chrono::seconds(2), 200);
    ASSERT_TRUE(meter.BytesPerSecond());
    EXPECT_DOUBLE_EQ(*meter.BytesPerSecond(), 100);
    EXPECT_DOUBLE_EQ(*meter.SecondsLeft(1000), 10);
    for (int second = 3; second <= 20; ++second) {
        meter.Sample(start + std::chrono::seconds(second), 200 + (second - 2) * 1000);
    }
    // Over all 20 s the 18,200 bytes would average 910, outside the margin: the slow first two
    // seconds must have dropped out of the measure.
    EXPECT_NEAR(*meter.BytesPerSecond(), 1000, 1);
}

} // namespace
