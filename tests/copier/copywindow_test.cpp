// The copier window's behaviour through a view that records what it is told.
#include "copier/copywindow.h"
#include "endings.h"
#include "sandbox.h"
#include "trees.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

using namespace velcrest::copier;
using namespace velcrest::test;

namespace {

using Item = CopyWindow::Item;

// Stands in for the real window. Each setter overwrites the last value for its item, so a test
// reads the state after the calls so far and not their history. Issue lines are the exception:
// they pile up in the order they arrive.
class RecordingView : public CopyWindow::View {
public:
    void SetText(Item item, const std::string& text) override { texts[item] = text; }
    // Kept inverted, like the enabled state below: reading a missing map key gives false, so an
    // item the window has said nothing about counts as visible and enabled.
    void Show(Item item, bool visible) override { hidden[item] = !visible; }
    void Enable(Item item, bool enabled) override { disabled[item] = !enabled; }
    void Focus(Item item) override { focused = item; }
    void SetProgress(int permille) override { progress = permille; }
    void AppendIssue(IssueKind kind, const std::string& line) override {
        issues[kind].push_back(line);
    }
    void SetIssueCaption(IssueKind kind, const std::string& caption) override {
        captions[kind] = caption;
    }
    void ShowIssues(IssueKind kind) override { shownIssues = kind; }
    void SetTickInterval(int milliseconds) override { tickInterval = milliseconds; }
    void Close() override { closed = true; }

    // The tests read this with operator[], which adds an empty string for a missing item. A check
    // against "" therefore also holds for a text that was not set at all.
    std::map<Item, std::string> texts;
    std::map<Item, bool> hidden;
    std::map<Item, bool> disabled;
    // Empty until Focus is called, so a comparison with an item fails if no focus was set.
    std::optional<Item> focused;
    // Starts below the 0 to 1000 scale, so a test that expects 0 shows that the window set the bar
    // itself.
    int progress = -1;
    std::map<IssueKind, std::vector<std::string>> issues;
    std::map<IssueKind, std::string> captions;
    std::optional<IssueKind> shownIssues;
    int tickInterval = 0;
    bool closed = false;
};

class CopyWindowTest : public testing::Test {
protected:
    // Photos holds exactly two files, one of them in a subfolder; the expected "2 files copied"
    // texts count on that. The target folder exists but is empty.
    CopyWindowTest() {
        MakeFile(src / "Photos" / "a.txt", "a");
        MakeFile(src / "Photos" / "sub" / "b.bin", Bytes(100000, 1));
        fs::create_directories(dst);
    }

    Request MakeRequest(bool closeWhenDone, ExistingMode existing = ExistingMode::OverwriteOlder) {
        Request request;
        request.job.listFile =
            WriteList(temp.path() / "tmpList.tmp", {(src / "Photos").string()}).string();
        // The trailing slash is part of the target, and the expected header texts repeat it.
        request.job.target = dst.string() + "/";
        request.job.existing = existing;
        request.closeWhenDone = closeWhenDone;
        return request;
    }

    // Ticks as the view's timer would, until `done` holds. The limit only stops a job that
    // hangs: under Wine, on a loaded machine, a folder of ten thousand files takes minutes.
    template <typename Done> static void TickUntil(CopyWindow& window, Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        // The condition is checked before the first tick, so one that already holds causes no
        // tick.
        while (!done() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            window.Tick();
        }
        // A failed assertion leaves only this function; the caller goes on to its own checks.
        ASSERT_TRUE(done());
    }

    // Declared first because src and dst are built from it: members are initialised in the order
    // of declaration.
    const TempDir temp;
    const fs::path src = temp.path() / "src";
    const fs::path dst = temp.path() / "dst";
    RecordingView view;
};

// Start is not called here, so everything checked must come from FormCreate alone.
TEST_F(CopyWindowTest, StartsWithItsFirstTexts) {
    CopyWindow window(view, MakeRequest(false));
    window.FormCreate();
    EXPECT_EQ(view.texts[Item::labelHeader], "Copying to " + dst.string() + "/");
    EXPECT_EQ(view.texts[Item::labelStatus], "Counting the files...");
    EXPECT_EQ(view.texts[Item::btnPause], "&Pause");
    EXPECT_EQ(view.texts[Item::btnCancel], "&Cancel");
    EXPECT_TRUE(view.hidden[Item::labelNotes]);
    EXPECT_EQ(view.captions[IssueKind::Failed], "Failed (0)");
    EXPECT_EQ(view.captions[IssueKind::Skipped], "Skipped (0)");
    EXPECT_EQ(view.progress, 0);
}

// The header says which way the files go.
TEST_F(CopyWindowTest, TheHeaderSaysWhereTheFilesGoOrComeFrom) {
    // Copy is left out, as the test above covers its header. Test names no target.
    const struct {
        Operation operation;
        std::string header;
    } cases[] = {
        {Operation::Move, "Moving to " + dst.string() + "/"},
        {Operation::Restore, "Restoring from " + dst.string() + "/"},
        {Operation::Test, "Testing the listed folders"},
    };
    // The three windows share one view, so the header of the previous case is still there until
    // FormCreate replaces it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        Request request = MakeRequest(false);
        request.job.operation = c.operation;
        CopyWindow window(view, request);
        window.FormCreate();
        EXPECT_EQ(view.texts[Item::labelHeader], c.header);
    }
}

// Adds the parameter to the fixture, so each ending gets a temporary folder and a view of its own.
class Endings : public CopyWindowTest, public testing::WithParamInterface<Ending> {};

// /Close closes the window only when every file succeeded; a finished window can be closed.
TEST_P(Endings, CloseTheWindowOnlyWhenAskedAndEverythingSucceeded) {
    const Ending& ending = GetParam();
    if (ending.aFileFails) {
        // A folder with the file's name cannot be replaced even by OverwriteAll, so exactly one of
        // the two files fails.
        fs::create_directories(dst / "Photos" / "a.txt");
    }
    CopyWindow window(view, MakeRequest(ending.closeWhenDone, ExistingMode::OverwriteAll));
    window.FormCreate();
    window.Start();
    // Checked before any tick: Start itself has to set the interval. The end of the job then has
    // to change it to kFinishedTickMs.
    EXPECT_EQ(view.tickInterval, CopyWindow::kTickMs);

    TickUntil(window, [&] { return window.Finished(); });

    EXPECT_EQ(view.closed, ending.closes);
    EXPECT_EQ(window.ExitStatus(), ending.aFileFails ? 1 : 0);
    EXPECT_EQ(view.texts[Item::labelStatus], ending.status);
    EXPECT_EQ(view.texts[Item::btnCancel], "&Close");
    EXPECT_FALSE(view.disabled[Item::btnCancel]);
    EXPECT_TRUE(view.disabled[Item::btnPause]);
    EXPECT_EQ(view.focused, Item::btnCancel);
    EXPECT_EQ(view.tickInterval, CopyWindow::kFinishedTickMs);
    EXPECT_TRUE(view.hidden[Item::labelCurrentFile]);
    EXPECT_TRUE(view.hidden[Item::labelSpeed]);
    // The bar is full in the failing case too, since a failed file is also dealt with.
    EXPECT_EQ(view.progress, 1000);
    if (ending.aFileFails) {
        EXPECT_EQ(view.shownIssues, IssueKind::Failed);
        EXPECT_EQ(view.captions[IssueKind::Failed], "Failed (1)");
        ASSERT_EQ(view.issues[IssueKind::Failed].size(), 1u);
        EXPECT_EQ(view.issues[IssueKind::Failed][0],
                  (src / "Photos" / "a.txt").string() +
                      " \u2014 A folder of the same name is in the way at the target");
    }
    // In the case that closes by itself the view is closed already; for the other two the click is
    // what closes it.
    window.btnCancelClick();
    EXPECT_TRUE(view.closed);
}

INSTANTIATE_TEST_SUITE_P(Cases, Endings, testing::ValuesIn(CopyWindowEndings()), EndingName);

TEST_F(CopyWindowTest, PauseHoldsTheJobAndCancelStopsItWithTheBarWhereItGot) {
    CopyWindow window(view, MakeRequest(false));
    window.FormCreate();
    // Pausing before Start holds the job ahead of its first file, so the 0% and the missing a.txt
    // below do not depend on timing.
    window.btnPauseClick();
    EXPECT_EQ(view.texts[Item::btnPause], "&Resume");
    window.Start();
    TickUntil(window, [&] { return view.texts[Item::labelStatus].starts_with("Paused 0%"); });
    EXPECT_EQ(view.texts[Item::labelSpeed], "");
    EXPECT_FALSE(fs::exists(dst / "Photos" / "a.txt"));

    window.EscapePressed();
    EXPECT_FALSE(view.closed) << "Esc leaves a running job alone";
    // The click only asks for the cancel. The button goes dead at once, while the window counts as
    // finished some ticks later.
    window.btnCancelClick();
    EXPECT_TRUE(view.disabled[Item::btnCancel]);
    TickUntil(window, [&] { return window.Finished(); });

    EXPECT_EQ(view.texts[Item::labelStatus], "Cancelled: 0 files copied.");
    EXPECT_LT(view.progress, 1000);
    EXPECT_EQ(window.ExitStatus(), 1);
    EXPECT_FALSE(view.closed);
    // The same key that did nothing to the running job closes the window now that the job has
    // ended.
    window.EscapePressed();
    EXPECT_TRUE(view.closed);
}

TEST_F(CopyWindowTest, ResumeLetsAPausedJobFinish) {
    CopyWindow window(view, MakeRequest(false));
    window.FormCreate();
    window.btnPauseClick();
    window.Start();
    // Waits until the hold shows in the status. Without this, the second click could lift the
    // pause before the job had reached it.
    TickUntil(window, [&] { return view.texts[Item::labelStatus].starts_with("Paused"); });
    window.btnPauseClick();
    EXPECT_EQ(view.texts[Item::btnPause], "&Pause");
    TickUntil(window, [&] { return window.Finished(); });
    EXPECT_EQ(window.ExitStatus(), 0)
        << view.texts[Item::labelStatus] << testing::PrintToString(view.issues[IssueKind::Failed]);
    EXPECT_EQ(ReadFileBytes(dst / "Photos" / "sub" / "b.bin"), Bytes(100000, 1));
}

// The close box of a running job cancels it; the window goes once the job has stopped.
TEST_F(CopyWindowTest, AskedToCloseWhileRunningItCancelsAndClosesWhenStopped) {
    CopyWindow window(view, MakeRequest(false));
    window.FormCreate();
    // Held from the start, so the two small files cannot be done before CloseQuery is asked.
    window.btnPauseClick();
    window.Start();
    EXPECT_FALSE(window.CloseQuery());
    EXPECT_TRUE(window.control().Cancelled());
    TickUntil(window, [&] { return window.Finished(); });
    // The request was made without close-when-done, so it is the refused close that the window has
    // remembered.
    EXPECT_TRUE(view.closed);
    EXPECT_EQ(window.ExitStatus(), 1);
    EXPECT_TRUE(window.CloseQuery());
}

// The session ending stops a running job at once, as a signal does, and waits for it: the
// program ends once this returns.
TEST_F(CopyWindowTest, TheSessionEndingStopsARunningJobAndWaitsForIt) {
    CopyWindow window(view, MakeRequest(false));
    window.FormCreate();
    // EndSession thus meets a held job, which it must get to stop without a Resume.
    window.btnPauseClick();
    window.Start();
    window.EndSession();
    // No ticks in between: the job has to be over by the time EndSession returns.
    EXPECT_TRUE(window.Finished());
    EXPECT_TRUE(window.control().CancelledBySignal());
    EXPECT_TRUE(view.closed);
    EXPECT_EQ(window.ExitStatus(), 1);
    EXPECT_EQ(view.texts[Item::labelStatus], "Cancelled: 0 files copied.");
    EXPECT_FALSE(fs::exists(dst / "Photos" / "a.txt"));
}

// A finished window left open ends on a termination signal, as a running one does.
TEST_F(CopyWindowTest, ASignalClosesAFinishedWindow) {
    CopyWindow window(view, MakeRequest(false));
    window.FormCreate();
    window.Start();
    TickUntil(window, [&] { return window.Finished(); });
    EXPECT_FALSE(view.closed);
    window.control().CancelFromSignal();
    window.Tick();
    EXPECT_TRUE(view.closed);
    // The job had succeeded before the signal came, and the signal does not turn that into a
    // failure.
    EXPECT_EQ(window.ExitStatus(), 0);
}

// The window lists so many skips and counts the rest, saying once that it does.
TEST_F(CopyWindowTest, ListsAsManyIssuesAsItShowsAndCountsTheRest) {
    // Two more than fit. With a limit of N there are N + 2 skips and N + 1 lines, the last being
    // the note; a note given for each extra file would make N + 2 lines.
    constexpr std::uint64_t kFiles = CopyWindow::kShownIssues + 2;
    // Plain empty files, made as fast as the system allows: they are many.
    fs::create_directories(src / "Many");
    fs::create_directories(dst / "Many");
    for (std::uint64_t i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i);
        WriteFileBytes(src / "Many" / name, "");
        WriteFileBytes(dst / "Many" / name, "");
    }
    Request request = MakeRequest(false, ExistingMode::SkipAll);
    // Replaces the list that MakeRequest wrote, so only Many is copied and the two Photos files do
    // not enter the counts.
    request.job.listFile =
        WriteList(temp.path() / "tmpList.tmp", {(src / "Many").string()}).string();
    CopyWindow window(view, request);
    window.FormCreate();
    window.Start();
    TickUntil(window, [&] { return window.Finished(); });

    const std::vector<std::string>& listed = view.issues[IssueKind::Skipped];
    ASSERT_EQ(listed.size(), CopyWindow::kShownIssues + 1);
    EXPECT_EQ(listed.back(), "(further entries are not listed here)");
    EXPECT_EQ(view.captions[IssueKind::Skipped], "Skipped (" + std::to_string(kFiles) + ")");
    // With no failures to show, the skipped entries are the ones brought up.
    EXPECT_EQ(view.shownIssues, IssueKind::Skipped);
}

} // namespace
