/*
 * Answers questions about files and folders through stat and lstat, and takes path strings apart
 * or joins them by the rules of a case-sensitive system with "/" as its separator. The string
 * functions never look at the disk.
 */
#include "platform/paths.h"

#include "platform/errors.h"

#include <algorithm>
#include <sys/stat.h>

namespace velcrest {

namespace {

constexpr char kSeparator = '/';

bool IsControlCharacter(char c) {
    // Without the cast, bytes of UTF-8 letters could be negative and count as control characters.
    return static_cast<unsigned char>(c) < 32;
}

void ValidatePathPart(const std::string& part) {
    if (!IsValidPathChars(part, true)) {
        throw ArgumentError("Invalid characters in path\r\n[" + part + "]");
    }
}

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && path.back() == kSeparator;
}

} // namespace

bool FileExists(const std::string& path, bool followLinks) {
    struct stat info {};
    // A link that leads nowhere exists for lstat but not for stat. Whatever is not a folder counts
    // as a file, devices and sockets included.
    if (followLinks) {
        return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
    }
    return ::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<bool> ReadDirectoryAttribute(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Nothing at the path gave no value above; here a link to a folder gives true and a dangling
    // link false.
    return DirectoryExists(path);
}

bool SameName(const std::string& a, const std::string& b) {
    return a == b;
}

NameRules PlatformNameRules() {
    return {LetterCase::Exact, false};
}

std::string NativeSeparators(const std::string& path) {
    return path;
}

// Every character but NUL may stand in a Linux name; control characters are refused because
// they would break a line of the list file. Wildcards are ordinary characters here.
bool IsValidPathChars(const std::string& path, bool /*allowWildcards*/) {
    return std::none_of(path.begin(), path.end(), IsControlCharacter);
}

bool IsFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find(kSeparator) == std::string::npos;
}

std::string JoinPath(const std::string& root, const std::string& name) {
    if (root.empty()) {
        return name;
    }
    if (name.empty()) {
        return root;
    }
    ValidatePathPart(root);
    ValidatePathPart(name);
    // An absolute name replaces the root: "/a" and "b" give "/a/b", but "/a" and "/b" give "/b".
    if (name.front() == kSeparator) {
        return name;
    }
    return EndsWithSeparator(root) ? root + name : root + kSeparator + name;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    // An empty path becomes "/", the root folder.
    return EndsWithSeparator(path) ? path : path + kSeparator;
}

std::string ExtractFilePath(const std::string& path) {
    // "/a/b" splits into "/a/" here and "b" in ExtractFileName; without a separator the folder is
    // empty and the whole text is the name.
    const auto last = path.rfind(kSeparator);
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string ExtractFileName(const std::string& path) {
    const auto last = path.rfind(kSeparator);
    return last == std::string::npos ? path : path.substr(last + 1);
}

} // namespace velcrest
