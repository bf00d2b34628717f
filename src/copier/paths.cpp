/*
 * Cuts and joins path strings by their separators alone, without looking at what is on the disk.
 * The last component, the parent and the normal form all pass through WithoutTrailingSeparators,
 * so "a/b/" and "a/b" give the same results and a root never shrinks to an empty string.
 */
#include "copier/paths.h"

#include "copier/files.h"

#include <filesystem>

namespace velcrest::copier {

namespace {

// A root keeps its separator: "/" alone, or one after a drive's colon ("C:\").
bool EndsInRoot(const std::string& path) {
    return path.size() == 1 || (path.size() >= 2 && path[path.size() - 2] == ':');
}

} // namespace

std::string WithoutTrailingSeparators(std::string path) {
    // The root test runs before each cut, so "//" stops at "/".
    while (!path.empty() && IsSeparator(path.back()) && !EndsInRoot(path)) {
        path.pop_back();
    }
    return path;
}

void AppendComponent(std::string& path, const std::string& name) {
    if (path.empty() || !IsSeparator(path.back())) {
        path += PreferredSeparator();
    }
    path += name;
}

std::string LastComponent(const std::string& path) {
    const std::string whole = WithoutTrailingSeparators(path);
    std::size_t start = whole.size();
    while (start > 0 && !IsSeparator(whole[start - 1])) {
        --start;
    }
    std::string name = whole.substr(start);
    return name == "." || name == ".." ? std::string() : name;
}

std::string ParentPath(const std::string& path) {
    const std::string whole = WithoutTrailingSeparators(path);
    std::size_t end = whole.size();
    while (end > 0 && !IsSeparator(whole[end - 1])) {
        --end;
    }
    // A bare name such as "a" has no separator, so it comes back itself, not as an empty string.
    return end == 0 ? whole : WithoutTrailingSeparators(whole.substr(0, end));
}

std::string NormalPath(const std::string& path) {
    // Through UTF-8 both ways: Windows would take a narrow path in its ANSI code page.
    const std::u8string text(path.begin(), path.end());
    const std::u8string normal = std::filesystem::path(text).lexically_normal().u8string();
    // Normalizing "a/b/." leaves "a/b/", so the end is trimmed again to match "a/b".
    return WithoutTrailingSeparators(std::string(normal.begin(), normal.end()));
}

} // namespace velcrest::copier
