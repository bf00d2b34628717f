#include "job/processingForm.h"

#include <exception>

namespace velcrest {

namespace {

// An error's message as one log line: each line break becomes a blank.
std::string OneLine(const std::string& text) {
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (!crlf) {
            line += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
        }
    }
    return line;
}

} // namespace

TfrmProcessing::TfrmProcessing(View& view, DriveSources drives, Launcher launch)
    : view_(view), drives_(std::move(drives)), launch_(std::move(launch)) {}

void TfrmProcessing::FormShow() {
    activation_.Shown();
}

void TfrmProcessing::FormActivate() {
    if (!activation_.Activated()) {
        return;
    }
    // However the job ends, the window can be closed.
    struct EnableClose {
        View& view;
        ~EnableClose() {
            view.Enable(Control::btnClose, true);
            view.Focus(Control::btnClose);
        }
    } enableClose{view_};
    RunJob();
}

void TfrmProcessing::RunJob() {
    CopyJob job([this](const std::string& line) { view_.AppendLine(line); }, drives_, launch_);
    try {
        job.Run();
    } catch (const std::exception& error) {
        // The log says that the job stopped, and why, before the error report does.
        job.ErrorOutput(OneLine(error.what()));
        throw;
    }
}

} // namespace velcrest
