// velcrest-copy on Linux: its window is Qt's.
#include "copier/program.h"
#include "copier/qt/copywindow.h"
#include "copier/signals.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using velcrest::copier::Request;

// A variable set to an empty value counts as not set.
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Looks at the environment only and tries no connection. QT_QPA_PLATFORM counts because it can
// choose a Qt platform that needs no display.
bool HasDisplay() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv) {
    // Qt sees no argument of ours: a target named like one of its options stays a target.
    int qtArgc = 1;
    // QApplication keeps referring to the count and this array, so both live here, outside the
    // lambdas.
    char* qtArgv[] = {argv[0], nullptr};
    velcrest::copier::ProgramWindows windows;
    windows.available = HasDisplay();
    windows.showCommandLineError = [&](const std::string& error) {
        QApplication app(qtArgc, qtArgv);
        velcrest::copier::CommandLineErrorBox(error)->exec();
    };
    windows.runJob = [&](const Request& request) {
        QApplication app(qtArgc, qtArgv);
        velcrest::copier::QtCopyWindow window(request);
        // Comes before Start, so a signal finds the control from the job's beginning. The window,
        // declared after app, is also destroyed before it.
        velcrest::copier::CancelOnSignals(window.control());
        window.show();
        window.Start();
        QApplication::exec();
        return window.ExitStatus();
    };
    return velcrest::copier::RunCopyProgram(std::vector<std::string>(argv + 1, argv + argc),
                                            windows);
}
