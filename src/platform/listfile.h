#pragma once

#include <string>
#include <vector>

namespace velcrest {

// Creates a new, empty file with the prefix "tmp" in the user's temporary folder and
// returns its full path. Raises IoError with the system's message when it cannot.
std::string CreateTempListFile();

// Replaces the file's content by the lines, each ended by CR LF: UTF-8 on Linux; on Windows
// the ANSI code page, or UTF-16LE with a byte-order mark when a line does not fit it.
// Raises IoError when the file cannot be opened, written or closed.
void WriteListFile(const std::string& path, const std::vector<std::string>& lines);

// Removes a list file that no copier reads any longer; one that is gone already is no
// failure. True when it is gone.
bool DeleteListFile(const std::string& path);

} // namespace velcrest
