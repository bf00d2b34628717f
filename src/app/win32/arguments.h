#pragma once

#include <string>
#include <vector>

namespace velcrest::win32 {

// The program's arguments, the program's name first, as UTF-8.
std::vector<std::string> ProgramArguments();

} // namespace velcrest::win32
