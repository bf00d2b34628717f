#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velcrest {

// A program to start: Linux passes `arguments` as the argument vector (no shell); Windows
// hands `parameters` to the shell as the command line.
struct LaunchRequest {
    std::string file;
    std::vector<std::string> arguments;
    std::string parameters;
};

// Starts the program and returns as soon as it has started, without waiting for it. Returns
// the reason when it could not be started.
std::optional<std::string> LaunchProgram(const LaunchRequest& request);

} // namespace velcrest
