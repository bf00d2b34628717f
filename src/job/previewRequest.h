#pragma once

#include "platform/drives.h"

#include <string>
#include <vector>

namespace velcrest {

// A job as the copy options dialog would start it, for a preview: the folders in the root by
// their names, the chosen drive, and the operation and existing-file switch as they are stored.
struct PreviewRequest {
    std::string rootDirectory;
    std::vector<std::string> names;
    DriveInfo target;
    std::string operation;
    std::string existingFileSwitch;
    // What the job leaves out, one pattern a line; empty when its copier leaves out nothing.
    std::vector<std::string> excludePatterns = {};
    // For a restore: the dated folder of kept versions that the files come from; empty for the
    // folders' copies.
    std::string fromVersion = {};
};

} // namespace velcrest
