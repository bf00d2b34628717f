#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velcrest::copier {

class ListFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The lines of a list file, as UTF-8: UTF-8 with a byte-order mark, UTF-16LE with a
// byte-order mark, or without one the system's own narrow encoding (UTF-8 on POSIX systems,
// the ANSI code page on Windows); lines ended by LF or CR LF, the last one maybe unended. Blank
// lines are dropped; every other line is kept byte for byte, since any byte but NUL may be in a
// name.
std::vector<std::string> DecodeListFile(std::string_view bytes);

// Reads and decodes the list file; raises ListFileError naming the file.
std::vector<std::string> ReadListFile(const std::string& path);

// Reads and decodes a file of exclusion patterns, written as the list file is.
std::vector<std::string> ReadPatternFile(const std::string& path);

} // namespace velcrest::copier
