#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velcrest {

// One line of /proc/self/mountinfo.
struct Mount {
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;       // the folder of the filesystem that is mounted
    std::string mountPoint; // where
    std::string fsType;
    std::string source;
};

// The mounts of a mountinfo text, in its order; lines that cannot be read are passed over.
std::vector<Mount> ParseMountTable(std::string_view text);

// True for a filesystem served by another machine (NFS, SMB, SSHFS, ...).
bool IsNetworkFilesystem(const Mount& mount);

// The mounts that stand for volumes: of a volume's filesystem, not hidden by a later mount on
// the same folder, mounting the filesystem's own root (a bind mount of a folder is not a
// volume), and one per filesystem, the root filesystem first.
std::vector<Mount> SelectVolumes(const std::vector<Mount>& mounts);

} // namespace velcrest
