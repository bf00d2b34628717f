/*
 * Runs a job as a preview and tells its findings on two streams. RunJob calls PreviewReport back
 * as it goes: a planned file is added to the totals and printed on standard output, while issues
 * and notes go to standard error. The closing line joins those totals with the Summary that RunJob
 * returns, so it can only be made after the run.
 */
#include "copier/preview.h"

#include "copier/engine.h"
#include "copier/quote.h"
#include "copier/signals.h"
#include "platform/console.h"

#include <ostream>

namespace velcrest::copier {

namespace {

char ActionLetter(PlannedAction action) {
    switch (action) {
    case PlannedAction::Add:
        return '+';
    case PlannedAction::Replace:
        return '>';
    case PlannedAction::Rename:
        return 'R';
    case PlannedAction::RemoveSource:
        return '-';
    case PlannedAction::Exclude:
        return 'x';
    }
    return '?';
}

// Lines to standard output as they come, kept until the end in one buffered stream; what
// the job would not do goes to standard error as Copy says it.
class PreviewReport : public Observer {
public:
    void OnPlanned(const PlannedFile& file) override {
        totals.Count(file);
        StandardOutput() << PlannedLine(file);
    }
    void OnFileStarted(const std::string& /*path*/) override { ++looked; }
    void OnIssue(const Issue& issue) override {
        // Unchanged files get no line of their own here; they show only as a count in the summary.
        if (!issue.unchanged) {
            Say((issue.kind == IssueKind::Failed ? "Would fail: " : "Skipped: ") +
                TerminalSafe(issue.path) + ": " + issue.reason);
        }
    }
    void OnNote(const std::string& text) override { Say("Note: " + TerminalSafe(text)); }

    PreviewTotals totals;
    std::uint64_t looked = 0;

private:
    static void Say(const std::string& line) {
        WriteToStandardStream(StandardStream::Error, line + "\n");
    }
};

} // namespace

void PreviewTotals::Count(const PlannedFile& file) {
    switch (file.action) {
    case PlannedAction::Add:
        ++add;
        break;
    case PlannedAction::Replace:
        ++replace;
        break;
    case PlannedAction::Rename:
        ++rename;
        break;
    case PlannedAction::RemoveSource:
        ++removeFromSource;
        break;
    case PlannedAction::Exclude:
        break;
    }
    // Added whatever the action is, so an entry for which nothing is written must carry 0 bytes.
    bytes += file.bytes;
}

std::string PlannedLine(const PlannedFile& file) {
    return std::string(1, ActionLetter(file.action)) + " " + TerminalSafe(file.relativePath) + "\n";
}

std::string FormatPreviewSummary(const PreviewTotals& totals, const Summary& summary) {
    // The skipped count includes the unchanged files, so they are subtracted to name each file
    // once: 5 skipped with 3 unchanged reads "3 unchanged, 2 skipped".
    return std::string(summary.cancelled ? "Preview cancelled: " : "Preview: ") +
           FormatCount(totals.add) + " to add, " + FormatCount(totals.replace) + " to replace, " +
           FormatCount(totals.rename) + " under a new name, " +
           FormatCount(totals.removeFromSource) + " to remove from the source, " +
           FormatCount(summary.unchanged) + " unchanged, " +
           FormatCount(summary.skipped - summary.unchanged) + " skipped, " +
           FormatCount(summary.failed) + " would fail" +
           (summary.excluded > 0 ? ", " + FormatCount(summary.excluded) + " excluded" : "") + "; " +
           FormatBytes(totals.bytes) + " (" + FormatCount(totals.bytes) + " bytes) to write.";
}

int RunPreviewInTerminal(const Job& job) {
    Control control;
    CancelOnSignals(control);
    ProgressBoard board;
    PreviewReport report;
    // The job is passed on as it came; its preview flag must already be set by the caller.
    const Summary summary = RunJob(job, control, board, report);
    StandardOutput() << FormatPreviewSummary(report.totals, summary) << "\n";
    StandardOutput().flush();
    // Failures alone do not make the status 1 if at least one file was started. An empty tree
    // without failures counts as read too; failures with no file started mean that nothing could
    // be read.
    const bool read = report.looked > 0 || summary.failed == 0;
    return summary.cancelled || !read ? 1 : 0;
}

} // namespace velcrest::copier
