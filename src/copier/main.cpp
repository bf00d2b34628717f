#include "copier/copywindow.h"
#include "copier/files.h"
#include "copier/options.h"
#include "copier/quote.h"
#include "copier/runrecord.h"
#include "copier/signals.h"
#include "copier/terminal.h"
#include "platform/console.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWrongCommandLine = 2;

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool HasDisplay() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

// Velcrest's unattended runs ask for the terminal this way, since the command line stays
// the one every copier is given.
bool NoWindowAsked() {
    const char* value = std::getenv("VELCREST_COPY_NO_WINDOW");
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

bool InTerminal(bool noWindowOption) {
    return noWindowOption || NoWindowAsked() || !HasDisplay();
}

// Velcrest starts the copier without a terminal: a wrong command line is shown in a window
// as well.
int ShowCommandLineError(const std::string& error, char* program) {
    // No job follows: a signal ends the message at once, as it would any program.
    velcrest::copier::EndOnTerminationSignals();
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    QApplication app(qtArgc, qtArgv);
    velcrest::copier::CommandLineErrorBox(error)->exec();
    return kWrongCommandLine;
}

int RunInWindow(const velcrest::copier::Request& request, char* program) {
    // Qt sees no argument of ours: a target named like one of its options stays a target.
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    QApplication app(qtArgc, qtArgv);
    velcrest::copier::CopyWindow window(request);
    velcrest::copier::CancelOnSignals(window.control());
    window.show();
    window.Start();
    QApplication::exec();
    return window.ExitStatus();
}

} // namespace

int main(int argc, char** argv) {
    using namespace velcrest::copier;
    using velcrest::StandardStream;
    using velcrest::WriteToStandardStream;
    // First of all: a run ended while the window is still being made is recorded too.
    CatchTerminationSignals();
    const ParsedCommandLine parsed =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        WriteToStandardStream(StandardStream::Error,
                              "velcrest-copy: " + parsed.error + "\n\n" + UsageText());
        // The outcome is known now; the history need not wait until the message is closed.
        if (const auto problem = RecordRunEnd(kWrongCommandLine)) {
            WriteToStandardStream(StandardStream::Error,
                                  "velcrest-copy: note: " + TerminalSafe(*problem) + "\n");
        }
        return InTerminal(parsed.noWindow) ? kWrongCommandLine
                                           : ShowCommandLineError(parsed.error, argv[0]);
    }
    if (parsed.showHelp) {
        WriteToStandardStream(StandardStream::Output, UsageText());
        return 0;
    }
    RaiseOpenFileLimit();
    const Request& request = *parsed.request;
    if (InTerminal(request.noWindow)) {
        return RunInTerminal(request);
    }
    return RunInWindow(request, argv[0]);
}
