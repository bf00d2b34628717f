#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velcrest {

// A program to start: Linux passes `arguments` as the argument vector (no shell); Windows
// hands `parameters` to the shell as the command line. `environment` is added to the
// program's environment.
struct LaunchRequest {
    std::string file;
    std::vector<std::string> arguments;
    std::string parameters;
    std::vector<std::pair<std::string, std::string>> environment = {};
};

// How a started program ended.
struct ProgramExit {
    enum class Kind { Exited, Signalled, Unknown };
    Kind kind = Kind::Unknown;
    int code = 0; // the exit status, or the signal that ended it

    bool succeeded() const { return kind == Kind::Exited && code == 0; }
};

// Called once when a started program has ended, on a thread of the launcher's own.
using ExitHandler = std::function<void(const ProgramExit&)>;

// Starts the program and returns as soon as it has started, without waiting for it. Returns
// the reason when it could not be started. The launcher watches the program and, when it
// ends, hands `onExit` how it ended.
std::optional<std::string> LaunchProgram(const LaunchRequest& request, ExitHandler onExit = {});

// The system's name of a signal ("Killed"), for reports.
std::string SignalName(int signal);

} // namespace velcrest
