#pragma once

#include <string>

namespace velcrest {

// Where the copier is looked for when none is configured: TeraCopy's usual place on
// Windows; velcrest-copy beside the running program on Linux.
std::string DefaultCopierPath();

// The folder the copier's file dialog opens in: the Program Files folder on Windows, the
// running program's folder on Linux; empty when it cannot be found.
std::string ProgramFilesFolder();

} // namespace velcrest
