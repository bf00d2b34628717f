#include "copier/program.h"

#include "copier/files.h"
#include "copier/preview.h"
#include "copier/quote.h"
#include "copier/runrecord.h"
#include "copier/signals.h"
#include "copier/terminal.h"
#include "platform/console.h"

#include <cstdlib>

namespace velcrest::copier {

namespace {

constexpr int kWrongCommandLine = 2;

// Velcrest's unattended runs ask for the terminal this way, since the command line stays
// the one every copier is given.
bool NoWindowAsked() {
    const std::string value = EnvironmentVariable("VELCREST_COPY_NO_WINDOW");
    return !value.empty() && value != "0";
}

bool InTerminal(bool noWindowOption, const ProgramWindows& windows) {
    return noWindowOption || NoWindowAsked() || !windows.available;
}

} // namespace

int RunCopyProgram(const std::vector<std::string>& arguments, const ProgramWindows& windows) {
    // First of all: a run ended while the window is still being made is recorded too.
    CatchTerminationSignals();
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.error.empty()) {
        WriteToStandardStream(StandardStream::Error,
                              "velcrest-copy: " + parsed.error + "\n\n" + UsageText());
        // The outcome is known now; the history need not wait until the message is closed.
        if (const auto problem = RecordRunEnd(kWrongCommandLine)) {
            WriteToStandardStream(StandardStream::Error,
                                  "velcrest-copy: note: " + TerminalSafe(*problem) + "\n");
        }
        if (InTerminal(parsed.noWindow, windows)) {
            return kWrongCommandLine;
        }
        // No job follows: a signal ends the message at once, as it would any program.
        EndOnTerminationSignals();
        windows.showCommandLineError(parsed.error);
        return kWrongCommandLine;
    }
    if (parsed.showHelp) {
        WriteToStandardStream(StandardStream::Output, UsageText());
        return 0;
    }
    RaiseOpenFileLimit();
    const Request& request = *parsed.request;
    if (request.job.preview) {
        return RunPreviewInTerminal(request.job);
    }
    if (InTerminal(request.noWindow, windows)) {
        return RunInTerminal(request);
    }
    return windows.runJob(request);
}

} // namespace velcrest::copier
