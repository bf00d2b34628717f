/*
 * Finds the drive that holds a path by comparing the start of the path with each drive's root.
 */
#include "platform/drives.h"

#include <algorithm>
#include <cctype>

namespace velcrest {

namespace {

bool SameChar(char a, char b, bool ignoreCase) {
    return ignoreCase ? std::toupper(static_cast<unsigned char>(a)) ==
                            std::toupper(static_cast<unsigned char>(b))
                      : a == b;
}

// True when the path lies on the root ("E:\", "/media/stick/"); the root's own folder
// without its final separator counts too.
bool LiesOn(const std::string& path, const std::string& root) {
    if (root.empty() || path.size() + 1 < root.size()) {
        return false;
    }
    // Case is ignored only for roots such as "E:\"; mount points must match exactly.
    const bool letterRoot = root.size() >= 2 && root[1] == ':';
    // "E:" becomes "E:\" here. As the root's separator is compared too, "/media/stick2" does not
    // lie on "/media/stick/".
    const std::string withSeparator = path.size() + 1 == root.size() ? path + root.back() : path;
    return std::equal(root.begin(), root.end(), withSeparator.begin(),
                      [&](char a, char b) { return SameChar(a, b, letterRoot); });
}

} // namespace

char DriveOfPath(const std::string& path, const std::vector<DriveInfo>& drives) {
    const DriveInfo* best = nullptr;
    for (const DriveInfo& drive : drives) {
        if (LiesOn(path, drive.root) &&
            (best == nullptr || drive.root.size() > best->root.size())) {
            best = &drive;
        }
    }
    return best == nullptr ? 0 : best->letter;
}

} // namespace velcrest
