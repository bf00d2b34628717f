#pragma once

#include <string>

namespace velcrest {

// Where the copier is looked for when none is configured. Windows: TeraCopy's usual place
// when TeraCopy is there, else velcrest-copy.exe beside the running program when that is
// there, else TeraCopy's place still. Linux: velcrest-copy beside the running program.
std::string DefaultCopierPath();

// Velcrest's own copier, velcrest-copy (velcrest-copy.exe on Windows), in the folder of the
// running program, where the packages put it; empty when that folder cannot be told.
std::string OwnCopierPath();

// The folder the copier's file dialog opens in: the Program Files folder on Windows, the
// running program's folder on Linux; empty when it cannot be found.
std::string ProgramFilesFolder();

// The name pattern of the copier's file dialog: "*.exe" on Windows. Empty on Linux, where a
// program is any file marked executable and the dialog lists those instead.
#ifdef _WIN32
inline constexpr const char* CopierFileMask = "*.exe";
#else
inline constexpr const char* CopierFileMask = "";
#endif

} // namespace velcrest
