// Velcrest's preview of a job: the engine's reading of the trees on a thread of its own,
// counted per listed folder, with the drive's free space; Cancel while a share hangs; and the
// preview window's behaviour over it.
#include "enginefixture.h"
#include "heldwork.h"
#include "job/jobPreview.h"
#include "ui/previewForm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>

using namespace velcrest;
using namespace velcrest::test;
using namespace std::chrono_literals;

namespace {

// The Music files on both sides take their times from this one value. The unchanged pair shares
// it, and the older copy lies 60 seconds before it.
constexpr Time kSourceTime{1'600'000'000, 0};

// Counts regular files in the temporary folder whose names begin with "tmp", as list files' names
// do. Tests compare the number before and after a preview, so files that were already there do not
// matter.
std::size_t TempListFiles() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        count += entry.is_regular_file() && entry.path().filename().string().starts_with("tmp");
    }
    return count;
}

// Builds the same small trees afresh for each test, on top of the src, dst and temp folders of
// EngineTest. The expected figures follow from the sizes: Photos has 1000 + 3000 bytes to add and
// Music 500 to replace, 4500 in all. Changing a size or a time here changes the numbers in nearly
// every test below.
class JobPreviewTest : public EngineTest {
protected:
    JobPreviewTest() {
        fs::create_directories(dst);
        // Photos: two new files. Music: one changed, one unchanged.
        MakeFile(src / "Photos" / "a.jpg", Bytes(1000, 1));
        MakeFile(src / "Photos" / "2024" / "b.jpg", Bytes(3000, 2));
        // The source is newer than its copy by 60 seconds, so /OverwriteOlder replaces it.
        MakeFile(src / "Music" / "changed.mp3", Bytes(500, 3), ThisSystem().plain, kSourceTime);
        MakeFile(dst / "Music" / "changed.mp3", "old", ThisSystem().plain,
                 {kSourceTime.value.Seconds() - 60, 0});
        // Content and time are equal on both sides, which makes the file count as unchanged and
        // adds nothing to the bytes.
        MakeFile(src / "Music" / "same.mp3", "same", ThisSystem().plain, kSourceTime);
        MakeFile(dst / "Music" / "same.mp3", "same", ThisSystem().plain, kSourceTime);
    }

    // The operation and the existing-file switch are passed as text, so tests can also give words
    // that the preview must refuse. Results come in the order of the names: Photos is folders[0]
    // and Music is folders[1].
    PreviewRequest Request(std::string operation = "Copy",
                           std::string existing = "/OverwriteOlder") const {
        DriveInfo drive;
        drive.letter = 'E';
        drive.type = DriveType::Removable;
        // The root is an ordinary folder under the test's temporary path, so no removable drive is
        // needed.
        drive.root = TargetOf(dst);
        return {Utf8(src), {"Photos", "Music"}, drive, std::move(operation), std::move(existing)};
    }

    // Runs the preview as the window does and waits for its outcome.
    PreviewOutcome Outcome(const PreviewRequest& request) {
        // The optional tells "never called" apart from an outcome that is merely empty. It is
        // declared before the preview and so outlives it, because the callback writes to it by
        // reference.
        std::optional<PreviewOutcome> outcome;
        JobPreview preview(ui);
        preview.Start(request, [&](const PreviewOutcome& told) { outcome = told; });
        // The outcome is handed over through the UI queue: the callback runs here, on the test's
        // own thread, once the reading thread has posted it.
        EXPECT_TRUE(ui.RunPosted());
        EXPECT_TRUE(outcome.has_value());
        // GoogleTest's ASSERT macros need a function that returns void, so a missing outcome is
        // noted by EXPECT and an empty one returned, which avoids reading an empty optional.
        return outcome.value_or(PreviewOutcome{});
    }

    WaitingUiThread ui;
};

TEST_F(JobPreviewTest, CountsEachListedFolderAndTheTotalAsTheFollowingCopyDoes) {
    const auto sourceBefore = Listing(src);
    const auto targetBefore = Listing(dst);
    const std::size_t listsBefore = TempListFiles();

    const PreviewOutcome outcome = Outcome(Request());

    // ASSERT, not EXPECT: the lines below index the vector and would read past its end if a folder
    // were lacking.
    ASSERT_EQ(outcome.folders.size(), 2u);
    const PreviewCounts& photos = outcome.folders[0];
    EXPECT_EQ(photos.folder, "Photos");
    EXPECT_EQ(photos.add, 2u);
    EXPECT_EQ(photos.replace, 0u);
    EXPECT_EQ(photos.bytes, 4000u);
    const PreviewCounts& music = outcome.folders[1];
    EXPECT_EQ(music.folder, "Music");
    EXPECT_EQ(music.add, 0u);
    EXPECT_EQ(music.replace, 1u);
    EXPECT_EQ(music.unchanged, 1u);
    // Only changed.mp3 is to be written. The 4 bytes of same.mp3 stay out of the sum.
    EXPECT_EQ(music.bytes, 500u);
    EXPECT_EQ(outcome.total.add, 2u);
    EXPECT_EQ(outcome.total.replace, 1u);
    EXPECT_EQ(outcome.total.unchanged, 1u);
    EXPECT_EQ(outcome.total.skipped + outcome.total.failed, 0u);
    EXPECT_EQ(outcome.total.bytes, 4500u);
    EXPECT_TRUE(outcome.notices.empty()) << testing::PrintToString(outcome.notices);
    ASSERT_TRUE(outcome.space.has_value()) << "a local folder's free space is read";
    EXPECT_EQ(outcome.Fit(), PreviewFit::Fits);

    EXPECT_EQ(Listing(src), sourceBefore);
    EXPECT_EQ(Listing(dst), targetBefore) << "a preview writes nothing";
    EXPECT_EQ(TempListFiles(), listsBefore) << "the preview's list file is removed";

    // The real copy comes last because it changes the target. It must find the trees the preview
    // saw: 2 added + 1 replaced = 3 done, and 1 unchanged.
    const copier::Summary copied =
        Run(copier::Operation::Copy, copier::ExistingMode::OverwriteOlder,
            {src / "Photos", src / "Music"});
    EXPECT_EQ(copied.done, outcome.total.add + outcome.total.replace);
    EXPECT_EQ(copied.unchanged, outcome.total.unchanged);
}

// The words are given in lower case here, while the other tests use "Copy" and "/OverwriteOlder";
// both spellings must be understood.
TEST_F(JobPreviewTest, MoveCountsTheSourcesItRemovesAndStoredWordsInAnyCase) {
    const PreviewOutcome outcome = Outcome(Request("move", "/overwriteolder"));

    ASSERT_EQ(outcome.folders.size(), 2u);
    EXPECT_EQ(outcome.folders[0].removeFromSource, 2u);
    // The unchanged copy is in place: its source goes as well.
    EXPECT_EQ(outcome.folders[1].removeFromSource, 2u);
    // Removals are counted apart from writes: 4 sources would go, but only 3 files are written.
    EXPECT_EQ(outcome.total.add + outcome.total.replace, 3u);
    EXPECT_TRUE(fs::exists(src / "Photos" / "a.jpg"));
}

// Only Music has files on both sides, so it alone tells the modes apart. changed.mp3 has an older
// copy and same.mp3 an equal one: /SkipAll skips the first, while /OverwriteAll and /RenameCopied
// act on both.
TEST_F(JobPreviewTest, ExistingFileModesDecideAsTheJob) {
    const struct {
        const char* existing;
        std::uint64_t replace, rename, skipped;
    } cases[] = {
        // The unchanged copy is counted as unchanged, not skipped.
        {"/SkipAll", 0, 0, 1},
        // Every file that has a copy, the unchanged one too.
        {"/OverwriteAll", 2, 0, 0},
        {"/RenameCopied", 0, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.existing);
        const PreviewOutcome outcome = Outcome(Request("Copy", c.existing));
        const PreviewCounts& music = outcome.folders.at(1);
        EXPECT_EQ(music.replace, c.replace);
        EXPECT_EQ(music.rename, c.rename);
        EXPECT_EQ(music.skipped, c.skipped);
    }
}

// Each request is turned down as a whole: no folder entry, no counts, and exactly one notice with
// the reason. "Test" is a known operation, yet it is answered in the same way because it would
// write nothing.
TEST_F(JobPreviewTest, TellsWhatItCannotPreviewAndReadsNothingForIt) {
    const struct {
        const char* what;
        PreviewRequest request;
        std::string notice;
    } cases[] = {
        {"test", Request("Test"), "Test writes nothing: there is nothing to preview"},
        {"unknown operation", Request("Mirror"), "Unknown operation \"Mirror\""},
        {"unknown switch", Request("Copy", "/Newest"), "Unknown existing-file switch \"/Newest\""},
        {"no root",
         [&] {
             PreviewRequest r = Request();
             r.rootDirectory.clear();
             return r;
         }(),
         "Missing root directory assignment."},
        {"no folders",
         [&] {
             PreviewRequest r = Request();
             r.names.clear();
             return r;
         }(),
         "You must define at least one Source Folder location"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PreviewOutcome outcome = Outcome(c.request);
        EXPECT_TRUE(outcome.folders.empty());
        EXPECT_EQ(outcome.total.add, 0u);
        EXPECT_EQ(outcome.notices, std::vector<std::string>{c.notice});
    }
}

TEST_F(JobPreviewTest, WhatThePatternsLeaveOutIsNeitherCountedNorWritten) {
    PreviewRequest request = Request();
    // "2024" matches a folder and takes b.jpg out with it; "*.mp3" matches both Music files. What
    // remains is a.jpg with its 1000 bytes.
    request.excludePatterns = {"2024", "*.mp3"};

    const PreviewOutcome outcome = Outcome(request);

    // Music keeps its entry although every file in it is left out.
    ASSERT_EQ(outcome.folders.size(), 2u);
    EXPECT_EQ(outcome.folders[0].add, 1u);
    EXPECT_EQ(outcome.folders[0].bytes, 1000u);
    EXPECT_EQ(outcome.folders[1].replace + outcome.folders[1].unchanged, 0u);
    EXPECT_EQ(outcome.total.bytes, 1000u);
    // Leaving files out by pattern does not make the reading incomplete.
    EXPECT_TRUE(outcome.complete);
}

TEST_F(JobPreviewTest, AMissingFolderIsToldAndTheOthersCounted) {
    PreviewRequest request = Request();
    request.names = {"Gone", "Photos"};

    const PreviewOutcome outcome = Outcome(request);

    // A missing folder gets a notice but no entry, so positions in folders need not match those in
    // names: Photos is second in the request and first here.
    ASSERT_EQ(outcome.folders.size(), 1u);
    EXPECT_EQ(outcome.folders[0].folder, "Photos");
    EXPECT_EQ(outcome.total.add, 2u);
    EXPECT_EQ(outcome.notices,
              std::vector<std::string>{"Path does not exist (" + Utf8(src / "Gone") + ")"});
}

// The count before a job starts tells the bytes only when the preview read everything: a count
// that could not be made must not hold a job back with a wrong amount.
TEST_F(JobPreviewTest, TheSpaceCheckTellsTheBytesToWriteOnlyWhenEverythingWasRead) {
    // An ordinary file serves as the drive's root, so the target cannot be read as a folder.
    const fs::path notAFolder = temp.path() / "drive-is-a-file";
    MakeFile(notAFolder, "x");
    // The drive can be read, but a file stands where the job would put a folder.
    const fs::path blocked = temp.path() / "blocked";
    MakeFile(blocked / "Photos", "x");
    const struct {
        const char* what;
        std::string targetRoot;
        std::string rootDirectory;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"readable", TargetOf(dst), Utf8(src), 4500},
        {"target that cannot be read", TargetOf(notAFolder), Utf8(src), std::nullopt},
        {"folder that cannot be made", TargetOf(blocked), Utf8(src), std::nullopt},
        {"root that is gone", TargetOf(dst), Utf8(temp.path() / "gone"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewRequest request = Request();
        request.target.root = c.targetRoot;
        request.rootDirectory = c.rootDirectory;
        // Two layers: the outer optional says whether the callback ran, the inner one whether the
        // bytes are known. With a single layer, "not known" would look the same as "never told".
        std::optional<std::optional<SpaceNeed>> told;
        JobSpaceCheck check(ui);
        check.Start(request, [&](const std::optional<SpaceNeed>& need) { told = need; });
        ASSERT_TRUE(ui.RunPosted());
        ASSERT_TRUE(told.has_value());
        EXPECT_EQ(told->has_value(), c.bytes.has_value());
        if (c.bytes && *told) {
            EXPECT_EQ((*told)->bytes, *c.bytes);
            // Other programs write to the same disk: its free space is read, not predicted.
            EXPECT_GT((*told)->free, 0u);
        }
    }
}

// Covers the edges: 100 bytes fit into exactly 100 free, 101 lack 1, and writing nothing fits even
// on a full drive. If the space was not read, the answer is Unknown and nothing is reported
// missing. The second number of DriveSpace is the free space.
TEST(PreviewOutcomeFit, ComparesTheBytesToWriteWithTheFreeSpace) {
    const struct {
        std::uint64_t bytes;
        std::optional<DriveSpace> space;
        PreviewFit fit;
        std::uint64_t missing;
    } cases[] = {
        {100, DriveSpace{1000, 100}, PreviewFit::Fits, 0},
        {101, DriveSpace{1000, 100}, PreviewFit::DoesNotFit, 1},
        {0, DriveSpace{1000, 0}, PreviewFit::Fits, 0},
        {5, std::nullopt, PreviewFit::Unknown, 0},
    };
    for (const auto& c : cases) {
        PreviewOutcome outcome;
        outcome.total.bytes = c.bytes;
        outcome.space = c.space;
        EXPECT_EQ(outcome.Fit(), c.fit) << c.bytes;
        EXPECT_EQ(outcome.Missing(), c.missing) << c.bytes;
    }
}

// The gate holds each engine run at its start, as a share that does not answer would. Both runs
// are still held when the preview is destroyed, so the gate, the counter and the flag are declared
// outside the inner block and outlive it.
TEST_F(JobPreviewTest, CancelReturnsAtOnceWhileTheTreesHangAndNoOutcomeArrives) {
    Gate share;
    // Atomic because the engine runs add to it on their own threads.
    std::atomic<int> cancelledRuns = 0;
    bool told = false;
    {
        JobPreview preview(ui, [&](const copier::Job& job, copier::Control& control,
                                   copier::ProgressBoard& board, copier::Observer& observer) {
            share.Enter();
            const copier::Summary summary = JobPreview::RunEngine(job, control, board, observer);
            cancelledRuns += summary.cancelled ? 1 : 0;
            return summary;
        });
        preview.Start(Request(), [&](const PreviewOutcome&) { told = true; });
        // Without this wait, Cancel could come before the engine had started, and the test would
        // not show a cancel during a hang.
        ASSERT_TRUE(share.WaitEntered());
        preview.Cancel();
        // Returned while the engine hangs; a second preview starts and is dropped with the
        // window.
        preview.Start(Request(), [&](const PreviewOutcome&) { told = true; });
    }
    share.Open();
    // A dropped preview still posts when its run ends. Waiting for both posts gives a late outcome
    // its chance to arrive before told is checked.
    while (ui.Count() < 2) {
        ASSERT_TRUE(ui.RunPosted());
    }
    // Runs whatever may still be queued, without waiting for more.
    ui.RunPosted(0s);
    EXPECT_FALSE(told);
    EXPECT_EQ(cancelledRuns, 2) << "each engine stops at its next look";
    EXPECT_EQ(Listing(dst).count("Photos"), 0u);
}

using PreviewControl = TfrmPreview::Control;

// Stands in for the real window and keeps the last value set for each control. Reading a control
// that was never set through the map's operator[] yields an empty text or false.
class RecordingPreviewView : public TfrmPreview::View {
public:
    void SetRows(const std::vector<std::vector<std::string>>& shown) override { rows = shown; }
    void SetText(PreviewControl control, const std::string& text) override {
        texts[control] = text;
    }
    // The parameter hides the member of the same name, hence this->.
    void Enable(PreviewControl control, bool enabled) override { this->enabled[control] = enabled; }
    void Focus(PreviewControl control) override { focused = control; }

    std::vector<std::vector<std::string>> rows;
    std::map<PreviewControl, std::string> texts;
    std::map<PreviewControl, bool> enabled;
    std::optional<PreviewControl> focused;
};

TEST_F(JobPreviewTest, TheWindowShowsEachFolderTheTotalAndTheSpaceOncePerShowing) {
    RecordingPreviewView view;
    TfrmPreview window(view, ui, Request());
    window.FormShow();
    window.FormActivate();
    // These checks cannot race with the reading: its outcome waits in the queue until RunPosted
    // below.
    EXPECT_EQ(view.texts[PreviewControl::labelTotal], TfrmPreview::kReading);
    EXPECT_TRUE(view.enabled[PreviewControl::btnCancel]);
    // The window manager activates it again: nothing more is read.
    window.FormActivate();

    ASSERT_TRUE(ui.RunPosted());
    // One post for two activations shows that the second one started no reading.
    EXPECT_EQ(ui.Count(), 1);
    // After the folder name the columns run in the order of the total's text: add, replace, new
    // name, remove from source, unchanged, skipped, failed, then the bytes. Sizes are in units of
    // 1024: 4000 / 1024 is shown as 3.9 KiB, and 500 stays in bytes.
    EXPECT_EQ(view.rows, (std::vector<std::vector<std::string>>{
                             {"Photos", "2", "0", "0", "0", "0", "0", "0", "3.9 KiB"},
                             {"Music", "0", "1", "0", "0", "1", "0", "0", "500 B"}}));
    EXPECT_EQ(view.texts[PreviewControl::labelTotal],
              "Total: 2 to add, 1 to replace, 0 under a new name, 0 to remove from the source, 1 "
              "unchanged, 0 skipped, 0 would fail; 4.4 KiB to write.");
    // Only the beginning is compared, because the free space of the real disk varies.
    EXPECT_TRUE(view.texts[PreviewControl::labelSpace].starts_with("It fits on E:, which has "))
        << view.texts[PreviewControl::labelSpace];
    EXPECT_EQ(view.texts[PreviewControl::memoNotices], "");
    EXPECT_FALSE(view.enabled[PreviewControl::btnCancel]);
    EXPECT_EQ(view.focused, PreviewControl::btnClose);
}

// A restore reads the other way: from the copies on the drive into the root, a folder gone
// from the root included; a folder without a copy is told, and the drive's space is no
// measure of it.
TEST_F(JobPreviewTest, ARestoreCountsWhatComesBackIntoTheRoot) {
    MakeFile(dst / "Gone" / "c.txt", "gone");
    PreviewRequest request = Request("Restore");
    // Three cases in one request: Music is on both sides, Gone only on the drive, and Photos only
    // in the root. Photos therefore gets a notice instead of a row.
    request.names = {"Music", "Gone", "Photos"};
    RecordingPreviewView view;
    TfrmPreview window(view, ui, request);
    window.FormShow();
    window.FormActivate();
    ASSERT_TRUE(ui.RunPosted());

    // Music's changed file is newer in the root: it stays.
    EXPECT_EQ(view.rows, (std::vector<std::vector<std::string>>{
                             {"Music", "0", "0", "0", "0", "1", "1", "0", "0 B"},
                             {"Gone", "1", "0", "0", "0", "0", "0", "0", "4 B"}}));
    EXPECT_EQ(view.texts[PreviewControl::memoNotices],
              "\"Photos\" has no copy on the drive (" + Utf8(dst / "Photos") + "); skipped");
    EXPECT_EQ(view.texts[PreviewControl::labelSpace], TfrmPreview::kRestoreDeletesNothing);
    EXPECT_FALSE(fs::exists(src / "Gone"));
}

TEST_F(JobPreviewTest, TheWindowListsWhatItCouldNotPreview) {
    PreviewRequest request = Request();
    // "Gone" is a proper name with no folder behind it, whereas "bad/name" holds a separator and
    // is refused as a name. The notices appear one per line, in the order of the request.
    request.names = {"Gone", "bad/name"};
    RecordingPreviewView view;
    TfrmPreview window(view, ui, request);
    window.FormShow();
    window.FormActivate();
    ASSERT_TRUE(ui.RunPosted());
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(view.texts[PreviewControl::memoNotices],
              "Path does not exist (" + Utf8(src / "Gone") +
                  ")\n\"bad/name\" is not the name of a folder in the root directory; skipped");
}

TEST_F(JobPreviewTest, CancelInTheWindowStopsAtOnceAndTheLateOutcomeIsDropped) {
    Gate share;
    RecordingPreviewView view;
    TfrmPreview window(view, ui, Request(),
                       [&](const copier::Job& job, copier::Control& control,
                           copier::ProgressBoard& board, copier::Observer& observer) {
                           share.Enter();
                           return JobPreview::RunEngine(job, control, board, observer);
                       });
    window.FormShow();
    window.FormActivate();
    ASSERT_TRUE(share.WaitEntered());

    // The engine is still held at the gate, so the checks that follow show that the window answers
    // without waiting for it.
    window.btnCancelClick();

    EXPECT_EQ(view.texts[PreviewControl::labelTotal], TfrmPreview::kCancelled);
    EXPECT_FALSE(view.enabled[PreviewControl::btnCancel]);
    EXPECT_EQ(view.focused, PreviewControl::btnClose);
    share.Open();
    // The post of the cancelled run must really arrive here; only then do the next two lines prove
    // that it changes nothing on the window.
    ASSERT_TRUE(ui.RunPosted());
    EXPECT_EQ(view.texts[PreviewControl::labelTotal], TfrmPreview::kCancelled);
    EXPECT_TRUE(view.rows.empty());
}

// The job needs 3 MiB. With 1 MiB free, 3 - 1 = 2.0 MiB is missing; with exactly 3 MiB free it
// fits. Shifting by 20 turns a number into MiB.
TEST(PreviewSpaceText, SaysWhetherTheJobFitsAndWhatIsMissing) {
    PreviewOutcome outcome;
    outcome.total.bytes = 3 * 1024 * 1024;
    EXPECT_EQ(PreviewSpaceText(outcome, 'F'), "The free space of F: is not known.");
    outcome.space = DriveSpace{10u << 20, 1u << 20};
    EXPECT_EQ(PreviewSpaceText(outcome, 'F'),
              "It does not fit on F:, which has 1.0 MiB free: 2.0 MiB more is needed.");
    outcome.space = DriveSpace{10u << 20, 3u << 20};
    EXPECT_EQ(PreviewSpaceText(outcome, 'F'), "It fits on F:, which has 3.0 MiB free.");
}

} // namespace
