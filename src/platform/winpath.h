#pragma once

#include <optional>
#include <string>
#include <string_view>

// The path rules of Windows as plain string functions. They are built on every platform so
// that their tests run natively as well as under Windows; the Windows platform layer answers
// its path questions with them.
namespace velcrest::winpath {

// "\\?\", which lifts the length limit of a path and its parsing.
inline constexpr std::string_view kExtendedPrefix = "\\\\?\\";

// The text after the extended-length prefix, or all of it when it has none.
std::string_view WithoutExtendedPrefix(std::string_view path);

// False when the path, after an optional extended-length prefix, holds a character below
// code 32, '"', '<', '>' or '|', or, with wildcards not allowed, '*' or '?'. Empty passes.
bool HasValidChars(std::string_view path, bool allowWildcards);

// True for a drive-relative or absolute name: ':' as its second character, a leading '\' or
// '/', or an extended-length prefix.
bool IsRooted(std::string_view name);

// True when the name can stand for one folder directly in a root: not empty, without '\',
// '/' or ':', and not made of dots and blanks alone (".", "..", "... ": Windows drops a
// name's trailing dots and blanks, so these name the root or its parent).
bool IsFolderName(std::string_view name);

// The root and the name with one '\' between them. An empty root gives the name and an
// empty name the root, unchecked; a rooted name is returned as it is. Raises ArgumentError
// "Invalid characters in path", CR LF and the offending part in brackets, when either part
// holds a character that cannot stand in a path ('*' and '?' pass).
std::string Join(const std::string& root, const std::string& name);

// The path with '\' appended unless it already ends in '\' or '/'; empty gives "\".
std::string IncludeTrailingDelimiter(const std::string& path);

// The path with '\' wherever it has '/': the shell and the file dialogs give either.
std::string NativeSeparators(std::string path);

// The text up to and including its last '\', '/' or ':'; empty when it has none.
std::string DirectoryPart(const std::string& path);

// What follows the last '\', '/' or ':'; all of the text when it has none.
std::string LastComponent(const std::string& path);

// The drive letter, upper case, that the text begins with after an optional extended-length
// prefix: a letter followed by ':'.
std::optional<char> DriveLetter(std::string_view text);

} // namespace velcrest::winpath
