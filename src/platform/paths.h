#pragma once

#include <optional>
#include <string>

namespace velcrest {

// Path tests and helpers by this platform's rules. On Linux "/" stands where Windows has
// "\", and only characters below code 32 are invalid in a path (they cannot stand in one
// line of the list file).

// True when an existing file that is not a directory is named. Following links, a link
// counts only when its target can be opened; not following them, any link counts.
bool FileExists(const std::string& path, bool followLinks);

// True when an existing directory is named, links followed; a link counts only when its
// target can be opened.
bool DirectoryExists(const std::string& path);

// False when the path holds a character that is invalid in paths, or with wildcards not
// allowed, "*" or "?" (Windows). An empty path passes.
bool IsValidPathChars(const std::string& path, bool allowWildcards);

// Whether the named item is a directory (links followed), or nothing when its attributes
// cannot be read. A link whose target is gone is an item that is not a directory.
std::optional<bool> ReadDirectoryAttribute(const std::string& path);

// True when two folder names name the same folder: exactly equal on Linux, equal ignoring
// case on Windows.
bool SameName(const std::string& a, const std::string& b);

// How names are told apart and where a path divides them: Linux compares names exactly and
// divides paths at "/" alone; Windows ignores letter case and divides them at "\" as well.
enum class LetterCase { Exact, Ignored };
struct NameRules {
    LetterCase letterCase = LetterCase::Exact;
    bool backslashDivides = false;
};
NameRules PlatformNameRules();

// The path with this platform's separator wherever the other one stands (Windows accepts
// both "\" and "/"); unchanged on Linux, where "\" is an ordinary character.
std::string NativeSeparators(const std::string& path);

// True when the name can stand for one folder directly in a root: it is not empty, not "."
// or "..", and holds no separator (on Windows neither "\" nor "/" nor the ":" of a drive, and
// it is not made of dots and blanks alone, which Windows reads as the folder or its parent).
// Joined to the root, any other name would name the root itself or a folder elsewhere.
bool IsFolderName(const std::string& name);

// Joins a root and a name with one separator. An empty root gives the name and an empty name
// the root; a rooted name is returned as it is. Raises ArgumentError "Invalid characters in
// path" naming the offending part.
std::string JoinPath(const std::string& root, const std::string& name);

// The path with a separator at its end ("\" or "/"; an empty text gives the separator).
std::string IncludeTrailingPathDelimiter(const std::string& path);

// The directory part: the text up to and including its last separator (or ":" on Windows).
std::string ExtractFilePath(const std::string& path);

// The last component: what follows the last separator (or ":" on Windows).
std::string ExtractFileName(const std::string& path);

} // namespace velcrest
