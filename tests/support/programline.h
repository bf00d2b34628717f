#pragma once

#include <optional>
#include <string>

namespace velcrest::test {

// What follows the program's own name on the command line it was started with, as Windows
// hands it over: one string that the program splits itself. Nothing where programs receive
// an argument vector only.
std::optional<std::string> ProgramCommandLine();

} // namespace velcrest::test
