#include "copier/terminal.h"

#include "copier/engine.h"
#include "copier/progress.h"
#include "copier/quote.h"
#include "copier/runrecord.h"
#include "copier/signals.h"
#include "platform/console.h"

#include <chrono>
#include <future>
#include <mutex>

namespace velcrest::copier {

namespace {

constexpr auto kTick = std::chrono::milliseconds(250);
// Without a terminal, a progress line this often keeps a log readable.
constexpr auto kLogInterval = std::chrono::seconds(5);

// Cuts the text to `columns` characters, counting UTF-8 sequences as one.
std::string FitColumns(const std::string& text, std::size_t columns) {
    std::size_t shown = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80 && ++shown > columns) {
            return text.substr(0, pos);
        }
    }
    return text;
}

class TerminalReport : public Observer {
public:
    explicit TerminalReport(Operation operation)
        : operation_(operation), interactive_(IsInteractiveTerminal(StandardStream::Error)),
          checksumsShown_(IsInteractiveTerminal(StandardStream::Output)) {}

    // Unchanged files are counted in the summary: a nightly run of an up-to-date backup
    // names only what failed or was left for another reason.
    void OnIssue(const Issue& issue) override {
        if (issue.unchanged) {
            return;
        }
        Say((issue.kind == IssueKind::Failed ? "Failed: " : "Skipped: ") +
            TerminalSafe(issue.path) + ": " + issue.reason);
    }

    void OnNote(const std::string& text) override { Say("Note: " + TerminalSafe(text)); }

    void OnChecksum(const std::string& path, const std::string& hexDigest) override {
        const std::lock_guard lock(mutex_);
        // A list written to a file keeps the names as they are; one shown on a terminal
        // must not let a name's escape sequences through.
        WriteToStandardStream(StandardStream::Output,
                              ChecksumLine(hexDigest, checksumsShown_ ? TerminalSafe(path) : path));
    }

    void Tick(const Progress& progress) {
        const auto now = RateMeter::Clock::now();
        meter_.Sample(now, progress.bytesDone);
        if (!interactive_ && now - lastLogged_ < kLogInterval) {
            return;
        }
        lastLogged_ = now;
        std::string line = FormatStatusLine(progress, meter_, operation_);
        const std::lock_guard lock(mutex_);
        if (interactive_) {
            const std::size_t columns = TerminalColumns(StandardStream::Error);
            if (!progress.currentFile.empty() && line.size() + 4 < columns) {
                line += " \xC2\xB7 " + TerminalSafe(progress.currentFile);
            }
            WriteToStandardStream(StandardStream::Error,
                                  std::string(kClearLine) + FitColumns(line, columns - 1));
            statusShown_ = true;
        } else {
            WriteToStandardStream(StandardStream::Error, line + "\n");
        }
    }

    void Finish(const Summary& summary) { Say(FormatSummary(summary, operation_)); }

private:
    static constexpr std::string_view kClearLine = "\r\033[K";

    // One line on standard error, in place of the status line shown on a terminal.
    void Say(const std::string& line) {
        const std::lock_guard lock(mutex_);
        WriteToStandardStream(StandardStream::Error,
                              (statusShown_ ? std::string(kClearLine) : std::string()) + line +
                                  "\n");
        statusShown_ = false;
    }

    Operation operation_;
    bool interactive_;
    bool checksumsShown_;
    std::mutex mutex_;
    bool statusShown_ = false;
    RateMeter meter_;
    RateMeter::Clock::time_point lastLogged_ = RateMeter::Clock::now();
};

} // namespace

int RunInTerminal(const Request& request) {
    Control control;
    CancelOnSignals(control);
    ProgressBoard board;
    TerminalReport report(request.job.operation);
    auto job =
        std::async(std::launch::async, [&] { return RunJob(request.job, control, board, report); });
    while (job.wait_for(kTick) != std::future_status::ready) {
        report.Tick(board.Snapshot());
    }
    const Summary summary = job.get();
    const int status = summary.Succeeded() ? 0 : 1;
    if (const auto problem = RecordRunEnd(status, summary)) {
        report.OnNote(*problem);
    }
    report.Finish(summary);
    return status;
}

std::string ChecksumLine(const std::string& hexDigest, const std::string& path) {
    if (path.find_first_of("\\\n\r") == std::string::npos) {
        return hexDigest + "  " + path + "\n";
    }
    std::string escaped;
    for (const char c : path) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            escaped += c;
        }
    }
    return "\\" + hexDigest + "  " + escaped + "\n";
}

} // namespace velcrest::copier
