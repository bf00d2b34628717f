#pragma once

#include "job/versions.h"
#include "platform/drives.h"
#include "platform/paths.h"

#include <string>
#include <vector>

namespace velcrest {

// The operation word a restore gives the copier.
inline constexpr const char* kRestoreOperation = "Restore";

// Where a restore finds the copy of the folder `name`: on the drive, or in one of its dated
// folders of kept versions.
inline std::string RestoreSourceFolder(const std::string& driveRoot, const std::string& fromVersion,
                                       const std::string& name) {
    const std::string root =
        fromVersion.empty()
            ? driveRoot
            : JoinPath(JoinPath(driveRoot, std::string(kVersionsFolder)), fromVersion);
    return JoinPath(root, name);
}

// What the job and the preview say of a folder whose copy is not on the drive.
inline std::string NoCopyText(const std::string& name, const std::string& copy) {
    return "\"" + name + "\" has no copy on the drive (" + copy + "); skipped";
}

// Why the listed folder at `path` takes no part in a job; empty when it does. A backup takes
// the folders that exist in the root; a restore those whose copy is on the drive, as it brings
// back a folder gone from the root as well.
inline std::string WhyLeftOut(const std::string& name, const std::string& path, bool restore,
                              const std::string& driveRoot, const std::string& fromVersion) {
    if (!restore) {
        return DirectoryExists(path) ? std::string() : "Path does not exist (" + path + ")";
    }
    const std::string copy = RestoreSourceFolder(driveRoot, fromVersion, name);
    return DirectoryExists(copy) ? std::string() : NoCopyText(name, copy);
}

// A restore as the user confirmed it: the folders in the root, by their names, come back from
// their copies on the drive, or from one dated folder of the versions kept there.
struct RestoreRequest {
    std::vector<std::string> names;
    DriveInfo drive;
    // The dated folder's name ("2026-08-01 203015"); empty for the folders' copies.
    std::string fromVersion;
    // Files in the root that are newer than their copies, or differ at the same time, are
    // replaced too (/OverwriteAll); otherwise they stay (/OverwriteOlder).
    bool replaceNewer = false;

    // The copier's existing-file switch for the choice.
    const char* ExistingFileSwitch() const {
        return replaceNewer ? "/OverwriteAll" : "/OverwriteOlder";
    }
};

} // namespace velcrest
