#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velcrest {

// Drive types, numbered as the system's drive-type codes.
enum class DriveType {
    Unknown = 0,
    NoRootDir = 1,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6,
};

struct DriveInfo {
    char letter = 0; // upper case, 'A' to 'Z'
    DriveType type = DriveType::Unknown;
    std::string root;        // "E:\" on Windows; the mount point with a trailing "/" on Linux
    std::string displayName; // the shell's name for the drive; the volume label or folder name
};

// Where the Linux drive table is read from; tests point these at fixtures. Windows asks the
// system and ignores them.
struct DriveSources {
    std::string mountinfo = "/proc/self/mountinfo";
    std::string sysDevBlock = "/sys/dev/block";
    std::string diskByUuid = "/dev/disk/by-uuid";
    std::string diskByLabel = "/dev/disk/by-label";
    std::string letterMap; // empty: $XDG_STATE_HOME/Quenmoor/drive-letters
};

// The drives present now, in ascending letter order. Never blocks on a network mount.
std::vector<DriveInfo> ListDrives(const DriveSources& sources = {});

// True when the text begins, after an optional extended-length prefix, with a letter and ":"
// and that drive is present. Does not test whether a medium is inserted.
bool DriveExists(const std::string& text, const DriveSources& sources = {});

// The root the copier is given for a drive letter (either case): "E:\" on Windows, the
// volume's mount point with "/" on Linux; nothing when no drive has the letter.
std::optional<std::string> DriveRoot(char letter, const DriveSources& sources = {});

// The letter of the drive that holds the path: the drive whose root is the longest leading
// part of it (a drive letter matching in either case), or 0 when none does.
char DriveOfPath(const std::string& path, const std::vector<DriveInfo>& drives);

} // namespace velcrest
