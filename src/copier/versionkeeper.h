#pragma once

#include "copier/files.h"
#include "job/versions.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What a job with /KeepVersions does with a file it replaces at the target: a rename into the
// run's dated folder, on the same drive, so that it works on FAT and exFAT as anywhere.
namespace velcrest::copier {

class VersionKeeper {
public:
    // `target` is the job's target folder, which outlives the keeper; `started` names the
    // run's dated folder.
    VersionKeeper(const Folder& target, LocalTime started, VersionLimits limits);

    // Moves the entry `name` of `folder` into the dated folder, below `folders` (the listed
    // folder's name at the target and the folders under it), with the times it had; makes
    // the folders on the way.
    SystemError Keep(const Folder& folder, const std::string& name,
                     const std::vector<std::string>& folders, const Status& old,
                     bool renameKeepsTimes);
    // Puts the version kept last back as `name` of `folder`, where its replacement could not
    // take its place.
    SystemError GiveBack(const Folder& folder, const std::string& name);

    std::uint64_t kept() const { return kept_; }

    // Removes the dated folders beyond the limits, never this run's; adds to `problems` a
    // line saying why for each that could not go. Returns whether it removed anything.
    bool RemoveBeyondLimits(const std::string& targetPath,
                            std::vector<std::string>& problems) const;

private:
    SystemError OpenChain(const std::vector<std::string>& folders);
    SystemError MakeDatedFolder(Folder& dated);

    const Folder& target_;
    LocalTime started_;
    VersionLimits limits_;
    std::string datedName_;
    // The folders open from the versions folder down, each with its name.
    std::vector<std::pair<std::string, Folder>> chain_;
    std::string lastKept_;
    std::uint64_t kept_ = 0;
};

// Removes the folder `name` of `parent` with everything in it, never following a link;
// the first failure, if any, once it has removed what it could.
SystemError RemoveTree(const Folder& parent, const std::string& name);

} // namespace velcrest::copier
