#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace velcrest {

// Files in which the program keeps state for its user across runs, such as the history of
// backups. Every change happens under an exclusive lock that all processes share, so
// records written at once by several programs are all kept.

// The user's state folder for Quenmoor's programs: $XDG_STATE_HOME/Quenmoor (else
// ~/.local/state/Quenmoor) on Linux, the local application-data folder's Quenmoor on
// Windows.
std::string StateFolder();

// Appends the line and a line break to the file in one write, creating the file and its
// folder; when the file does not end in a line break (a write was cut short), the line
// starts on a line of its own. When the file has grown beyond `limit` bytes, it is then replaced,
// atomically, by what `shrink` makes of its whole content. Raises IoError with the system's reason.
void AppendToStateFile(const std::string& path, const std::string& line, std::size_t limit,
                       const std::function<std::string(const std::string&)>& shrink);

// The file's content; empty when there is no such file. Raises IoError with the system's
// reason when it cannot be read.
std::string ReadStateFile(const std::string& path);

// The last `bytes` bytes of the file (all of it when it is shorter), from the start of a
// line; empty when there is no such file. Raises IoError when it cannot be read.
std::string ReadStateFileTail(const std::string& path, std::size_t bytes);

} // namespace velcrest
