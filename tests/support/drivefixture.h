#pragma once

#include "platform/drives.h"
#include "sandbox.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velcrest::test {

// How a fixture volume's block device looks in sysfs and /dev/disk.
struct FixtureDisk {
    bool removable = false; // the disk's "removable" attribute reads 1
    bool usb = false;       // the disk hangs below a USB host controller
    bool sdCard = false;    // an SD card in a card reader (mmcblk, device type "SD")
    bool cdrom = false;     // an optical drive (sr)
    bool partition = true;  // mounted from the disk's first partition, not the whole disk
    bool mapped = false;    // an encrypted mapping (dm-N) lies between the disk and the volume
    bool ownNumber = false; // the filesystem mounts with a 0:N number of its own, as btrfs does
    std::string uuid = {};  // a by-uuid link to the volume's device
    std::string label = {}; // a by-label link, with udev's escapes
};

// A drive table built from files in a temporary folder: a mountinfo file, a sysfs tree with
// the block devices' folders and links, by-uuid and by-label folders and a letter map. Mount
// points need not exist; nothing reads them.
class DriveFixture {
public:
    DriveFixture();

    // Points at the fixture's files.
    DriveSources sources() const;

    // Mounts a filesystem of a new block device; returns the device's number ("8:17").
    std::string addVolume(const std::string& mountPoint, const std::string& fsType,
                          const FixtureDisk& disk = {});

    // Mounts a filesystem without a block device (network, pseudo, btrfs): a fresh 0:N number.
    void addMount(const std::string& mountPoint, const std::string& fsType,
                  const std::string& source = "none");

    // Mounts a device again: the filesystem's folder `root` at another place.
    void addMountOf(const std::string& device, const std::string& mountPoint,
                    const std::string& fsType, const std::string& root = "/");

    // Adds a line to the mountinfo file as it stands.
    void addRawLine(const std::string& line);

    // Unmounts everything mounted on the folder, as when a stick is pulled out.
    void removeMount(const std::string& mountPoint);

    // The letter map's text ("" while there is none) and its path.
    std::string letterMap() const;
    std::filesystem::path letterMapPath() const;

    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    struct Line {
        std::string mountPoint;
        std::string text;
    };

    void addLine(const std::string& device, const std::string& root, const std::string& mountPoint,
                 const std::string& fsType, const std::string& source);
    void writeMountinfo() const;
    std::filesystem::path makeDisk(const FixtureDisk& disk, std::string& device);
    void linkDevice(const std::string& device, const std::filesystem::path& node);
    void linkName(const std::string& folder, const std::string& name,
                  const std::string& kernelName);

    TempDir dir_;
    std::vector<Line> lines_;
    int nextMountId_ = 20;
    int nextAnonymous_ = 40;
    int nextDisk_ = 0;
};

} // namespace velcrest::test
