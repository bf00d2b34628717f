/*
 * Runs a job preview for a window and puts its outcome into words. FormActivate() starts preview_
 * with the stored request, and the outcome comes back through Finished(), which fills the grid,
 * the total, the space line and the notices. Finished() and btnCancelClick() both end in
 * Stopped(), which leaves Close as the button to use.
 */
#include "ui/previewForm.h"

#include "copier/progress.h"
#include "job/restoreRequest.h"

#include <utility>

namespace velcrest {

namespace {

using copier::FormatBytes;
using copier::FormatCount;

// The cells stand in the order of the headers in Columns(); a change to one needs the same change
// in the other.
std::vector<std::string> Row(const PreviewCounts& counts) {
    return {counts.folder,
            FormatCount(counts.add),
            FormatCount(counts.replace),
            FormatCount(counts.rename),
            FormatCount(counts.removeFromSource),
            FormatCount(counts.unchanged),
            FormatCount(counts.skipped),
            FormatCount(counts.failed),
            FormatBytes(counts.bytes)};
}

// The break goes before a line, and only once there is text, so "a" and "b" give "a", a break and
// "b", with none at the end. An empty list gives an empty text.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

} // namespace

std::string PreviewTotalText(const PreviewCounts& total) {
    return "Total: " + FormatCount(total.add) + " to add, " + FormatCount(total.replace) +
           " to replace, " + FormatCount(total.rename) + " under a new name, " +
           FormatCount(total.removeFromSource) + " to remove from the source, " +
           FormatCount(total.unchanged) + " unchanged, " + FormatCount(total.skipped) +
           " skipped, " + FormatCount(total.failed) + " would fail; " + FormatBytes(total.bytes) +
           " to write.";
}

// outcome.space is read only for the two known answers, so Fit() may give those only when the
// space is set. Unknown leaves the switch for the sentence at the end.
std::string PreviewSpaceText(const PreviewOutcome& outcome, char driveLetter) {
    const std::string drive = std::string(1, driveLetter) + ":";
    switch (outcome.Fit()) {
    case PreviewFit::Fits:
        return "It fits on " + drive + ", which has " + FormatBytes(outcome.space->free) + " free.";
    case PreviewFit::DoesNotFit:
        return "It does not fit on " + drive + ", which has " + FormatBytes(outcome.space->free) +
               " free: " + FormatBytes(outcome.Missing()) + " more is needed.";
    case PreviewFit::Unknown:
        break;
    }
    return "The free space of " + drive + " is not known.";
}

const std::vector<std::string>& TfrmPreview::Columns() {
    // Static, because the caller gets a reference that must outlive the call.
    static const std::vector<std::string> columns{
        "Folder", "Add", "Replace", "New name", "Remove", "Unchanged", "Skip", "Fail", "To write"};
    return columns;
}

TfrmPreview::TfrmPreview(View& view, UiThread& ui, PreviewRequest request,
                         JobPreview::Engine engine)
    : view_(view), request_(std::move(request)), preview_(ui, std::move(engine)) {}

void TfrmPreview::FormShow() {
    activation_.Shown();
}

void TfrmPreview::FormActivate() {
    if (!activation_.Activated()) {
        return;
    }
    view_.SetText(Control::labelTotal, kReading);
    view_.Enable(Control::btnCancel, true);
    view_.Focus(Control::btnCancel);
    // Started last, so that the reading text and the enabled Cancel button are in place before
    // Finished() can replace them. The callback holds this form by pointer and must not run once
    // the form is gone.
    preview_.Start(request_, [this](const PreviewOutcome& outcome) { Finished(outcome); });
}

void TfrmPreview::btnCancelClick() {
    // Cancelled before the text changes, as a later Finished() would write its total over it. The
    // grid, the space line and the notices are left as they were.
    preview_.Cancel();
    view_.SetText(Control::labelTotal, kCancelled);
    Stopped();
}

void TfrmPreview::Finished(const PreviewOutcome& outcome) {
    std::vector<std::vector<std::string>> rows;
    for (const PreviewCounts& folder : outcome.folders) {
        rows.push_back(Row(folder));
    }
    view_.SetRows(rows);
    view_.SetText(Control::labelTotal, PreviewTotalText(outcome.total));
    // A restore writes into the root: the drive's space is not what it needs.
    view_.SetText(Control::labelSpace, request_.operation == kRestoreOperation
                                           ? kRestoreDeletesNothing
                                           : PreviewSpaceText(outcome, request_.target.letter));
    view_.SetText(Control::memoNotices, Lines(outcome.notices));
    Stopped();
}

void TfrmPreview::Stopped() {
    // FormActivate() gave Cancel the focus; as it is disabled here, the focus moves to Close so
    // that the keyboard still has a button to act on.
    view_.Enable(Control::btnCancel, false);
    view_.Focus(Control::btnClose);
}

} // namespace velcrest
