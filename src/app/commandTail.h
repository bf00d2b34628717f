#pragma once

#include <string_view>

namespace velcrest {

// What follows the program's name in a Windows command line, as the system hands it to a
// program: the arguments exactly as they were written, quotes and all, without the blanks
// before them. The name ends at its closing quote when it begins with one, else at the
// first blank, as the system's own parser takes it.
std::string_view ArgumentsAfterProgramName(std::string_view commandLine);

} // namespace velcrest
