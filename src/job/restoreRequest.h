#pragma once

#include "platform/drives.h"

#include <string>
#include <vector>

namespace velcrest {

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
