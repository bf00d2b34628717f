#pragma once

#include <chrono>
#include <cstdint>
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
    std::string label;       // the volume label, empty when it has none or it is not known
    // What tells this volume from every other, whatever letter it has: the filesystem UUID
    // on Linux, the volume GUID path (else the serial number) on Windows, a network share's
    // address; empty when nothing does.
    std::string volumeId;
};

// A drive's size and free space, in bytes.
struct DriveSpace {
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};

// Where the Linux drive table is read from; tests point these at fixtures. Windows asks the
// system and ignores them.
struct DriveSources {
    std::string mountinfo = "/proc/self/mountinfo";
    std::string sysDevBlock = "/sys/dev/block";
    std::string diskByUuid = "/dev/disk/by-uuid";
    std::string diskByLabel = "/dev/disk/by-label";
    // The device nodes, read for a volume's UUID and label when udev made no links for them.
    std::string devices = "/dev";
    std::string letterMap; // empty: $XDG_STATE_HOME/Quenmoor/drive-letters
};

// The drives present now, in ascending letter order. Never blocks on a network mount.
std::vector<DriveInfo> ListDrives(const DriveSources& sources = {});

// True when the text begins, after an optional extended-length prefix, with a letter and ":"
// and that drive is present. Does not test whether a medium is inserted.
bool DriveExists(const std::string& text, const DriveSources& sources = {});

// The drive with that letter (either case), or nothing when no drive has it. Its root is the
// one the copier is given: "E:\" on Windows (with the letter's case as given), the
// volume's mount point with "/" on Linux. On Windows only that drive is asked about, and not
// through the shell.
std::optional<DriveInfo> FindDrive(char letter, const DriveSources& sources = {});

// The drive's size and free space, or nothing when they cannot be read at once: a network
// share is never asked, so a server that does not answer cannot hold the caller up.
std::optional<DriveSpace> ReadDriveSpace(const DriveInfo& drive);

// Watches for volumes that are mounted or unmounted. Made before the drives are looked at,
// it misses no change that happens in between.
class VolumeWatch {
public:
    explicit VolumeWatch(const DriveSources& sources = {});
    ~VolumeWatch();
    VolumeWatch(const VolumeWatch&) = delete;
    VolumeWatch& operator=(const VolumeWatch&) = delete;

    // Waits until a volume may have come or gone, or the time is up; true for a change.
    bool Wait(std::chrono::milliseconds timeout);

private:
    int handle_ = -1;          // Linux: the mount table, which signals each change
    unsigned long drives_ = 0; // Windows: the drive letters in use
};

// The letter of the drive that holds the path: the drive whose root is the longest leading
// part of it (a drive letter matching in either case), or 0 when none does.
char DriveOfPath(const std::string& path, const std::vector<DriveInfo>& drives);

} // namespace velcrest
