/*
 * Fills the history window: FormShow() notes a showing in activation_, and the FormActivate() that
 * it lets through turns each run into a row of texts for the view.
 */
#include "ui/historyForm.h"

#include "job/history.h"
#include "ui/dialogs.h"

namespace velcrest {

namespace {

std::string FoldersText(const RunRecord& run) {
    const std::string folders = std::to_string(run.folders);
    return run.skipped == 0 ? folders : folders + " (" + std::to_string(run.skipped) + " skipped)";
}

} // namespace

TfrmHistory::TfrmHistory(View& view, Dialogs& dialogs, History& history)
    : view_(view), dialogs_(dialogs), history_(history) {}

void TfrmHistory::FormShow() {
    activation_.Shown();
}

void TfrmHistory::FormActivate() {
    if (!activation_.Activated()) {
        return;
    }
    std::string problem;
    const std::vector<RunRecord> runs = history_.Runs(&problem);
    // Read once before the loop, so that all rows are judged against the same set of pending runs.
    const std::set<std::string> pending = PendingRuns::Ids();
    std::vector<Row> rows;
    rows.reserve(runs.size());
    for (const RunRecord& run : runs) {
        rows.push_back({LocalStartText(run), TargetText(run), OperationText(run), FoldersText(run),
                        OutcomeText(run, pending)});
    }
    view_.SetRows(rows);
    // The message comes after the rows, so the runs that could be read are already handed over.
    if (!problem.empty()) {
        dialogs_.ShowInformation(problem);
    }
}

} // namespace velcrest
