/*
 * Takes Windows paths apart, checks them and joins them as plain text, without asking the file
 * system. Join builds on HasValidChars and IsRooted, while DirectoryPart and LastComponent split
 * at the same place, so their results put together give the path again. Both slashes count as
 * delimiters throughout.
 */
#include "platform/winpath.h"

#include "platform/errors.h"

#include <algorithm>

namespace velcrest::winpath {

namespace {

bool IsAsciiLetter(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

bool IsDelimiter(char ch) {
    return ch == '\\' || ch == '/';
}

void CheckJoinPart(const std::string& part) {
    if (!HasValidChars(part, true)) {
        throw ArgumentError("Invalid characters in path\r\n[" + part + "]");
    }
}

std::string::size_type LastDelimiterOrColon(const std::string& path) {
    return path.find_last_of("\\/:");
}

} // namespace

std::string_view WithoutExtendedPrefix(std::string_view path) {
    return path.starts_with(kExtendedPrefix) ? path.substr(kExtendedPrefix.size()) : path;
}

bool HasValidChars(std::string_view path, bool allowWildcards) {
    // The extended prefix is skipped because its own '?' would count as a wildcard.
    for (const char ch : WithoutExtendedPrefix(path)) {
        // Without the cast, bytes of UTF-8 text from 0x80 up would be negative where char is
        // signed, and be refused as control characters.
        const bool control = static_cast<unsigned char>(ch) < 32;
        const bool reserved = ch == '"' || ch == '<' || ch == '>' || ch == '|';
        const bool wildcard = ch == '*' || ch == '?';
        if (control || reserved || (wildcard && !allowWildcards)) {
            return false;
        }
    }
    return true;
}

bool IsRooted(std::string_view name) {
    return (name.size() >= 2 && name[1] == ':') || (!name.empty() && IsDelimiter(name[0])) ||
           name.starts_with(kExtendedPrefix);
}

bool IsFolderName(std::string_view name) {
    // An empty name also gives npos here, so it is refused too.
    const bool dotsAndBlanks = name.find_first_not_of(". ") == std::string_view::npos;
    return !dotsAndBlanks && name.find_first_of("\\/:") == std::string_view::npos;
}

std::string Join(const std::string& root, const std::string& name) {
    if (root.empty()) {
        return name;
    }
    if (name.empty()) {
        return root;
    }
    // The root is checked even when a rooted name then replaces it.
    CheckJoinPart(root);
    CheckJoinPart(name);
    if (IsRooted(name)) {
        return name;
    }
    const char last = root.back();
    // After ':' no delimiter is added: "C:" and "data" give the drive-relative "C:data", while
    // "C:\a" and "b" give "C:\a\b".
    return IsDelimiter(last) || last == ':' ? root + name : root + '\\' + name;
}

std::string IncludeTrailingDelimiter(const std::string& path) {
    return !path.empty() && IsDelimiter(path.back()) ? path : path + '\\';
}

std::string NativeSeparators(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string DirectoryPart(const std::string& path) {
    const auto pos = LastDelimiterOrColon(path);
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string LastComponent(const std::string& path) {
    const auto pos = LastDelimiterOrColon(path);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::optional<char> DriveLetter(std::string_view text) {
    const std::string_view rest = WithoutExtendedPrefix(text);
    if (rest.size() < 2 || !IsAsciiLetter(rest[0]) || rest[1] != ':') {
        return std::nullopt;
    }
    const char letter = rest[0];
    // Lower-case letters follow the upper-case ones in ASCII, so one comparison is enough: 'd'
    // becomes 'D'.
    return letter >= 'a' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

} // namespace velcrest::winpath
