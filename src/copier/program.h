#pragma once

#include "copier/options.h"

#include <functional>
#include <string>
#include <vector>

namespace velcrest::copier {

// What the program's windows are, on this system.
struct ProgramWindows {
    // A window can be shown (a display is there).
    bool available = false;
    // Shows a command line that cannot run, until the user closes it.
    std::function<void(const std::string& error)> showCommandLineError;
    // Runs the job in the window; returns the exit status.
    std::function<int(const Request& request)> runJob;
};

// velcrest-copy from its arguments (after the program's name) to its exit status: a wrong
// command line, the usage, or the job, in the window or on the terminal.
int RunCopyProgram(const std::vector<std::string>& arguments, const ProgramWindows& windows);

} // namespace velcrest::copier
