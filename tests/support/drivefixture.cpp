/*
 * Builds a fake mountinfo file, sysfs tree and /dev/disk folders below a temporary folder, and
 * hands their paths out through sources(). Adding a volume first lays out its disk, then its
 * by-uuid and by-label links, and last its mountinfo line, all tied together by the device number
 * and the kernel name. The mount lines are kept in lines_, and the file is rewritten from them
 * after each change. Counters supply fresh disk, mount and 0:N numbers, so volumes added to one
 * fixture do not collide.
 */
#include "drivefixture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace velcrest::test {

namespace fs = std::filesystem;

namespace {

// The kernel's escaping of blanks and backslashes in mountinfo.
std::string MountinfoEscaped(const std::string& text) {
    // Fields in mountinfo are separated by blanks, so "/mnt/My Stick" has to become
    // "/mnt/My\040Stick" to stay one field.
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case ' ':
            escaped += "\\040";
            break;
        case '\t':
            escaped += "\\011";
            break;
        case '\n':
            escaped += "\\012";
            break;
        case '\\':
            escaped += "\\134";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// udev's escaping of link names in /dev/disk: "My Stick" is "My\x20Stick".
std::string UdevEscaped(const std::string& name) {
    std::string escaped;
    for (const char c : name) {
        // As a signed char, a byte from 0x80 up would be negative, which isalnum does not accept.
        // Such bytes are kept, so UTF-8 labels stay readable.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || byte >= 0x80 ||
            std::string_view("#+-.:=@_").find(c) != std::string_view::npos) {
            escaped += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            escaped += hex;
        }
    }
    return escaped;
}

// sda … sdz, sdaa, sdab …
std::string ScsiDiskLetters(int n) {
    std::string letters;
    // Counts in base 26 without a zero digit, hence the n - 1 in both places: 25 gives "z", 26
    // gives "aa" and 27 gives "ab".
    for (++n; n > 0; n = (n - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('a' + (n - 1) % 26));
    }
    return letters;
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    WriteFileBytes(path, text);
}

void Symlink(const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    // The link is relative to its own folder, as in sysfs: sys/dev/block/8:0 leads to
    // ../../devices and on to the disk.
    fs::create_directory_symlink(fs::relative(target, link.parent_path()), link);
}

} // namespace

DriveFixture::DriveFixture() {
    // Gives the fixture an empty mountinfo file, so it can be read before anything is mounted.
    writeMountinfo();
    fs::create_directories(dir_.path() / "sys" / "dev" / "block");
}

DriveSources DriveFixture::sources() const {
    DriveSources sources;
    sources.mountinfo = (dir_.path() / "proc" / "self" / "mountinfo").string();
    sources.sysDevBlock = (dir_.path() / "sys" / "dev" / "block").string();
    sources.diskByUuid = (dir_.path() / "dev" / "disk" / "by-uuid").string();
    sources.diskByLabel = (dir_.path() / "dev" / "disk" / "by-label").string();
    // No device nodes: a fixture volume is never read, and no real one either.
    sources.devices = (dir_.path() / "dev").string();
    sources.letterMap = letterMapPath().string();
    return sources;
}

std::string DriveFixture::addVolume(const std::string& mountPoint, const std::string& fsType,
                                    const FixtureDisk& disk) {
    std::string device;
    const fs::path node = makeDisk(disk, device);
    const std::string kernelName = node.filename().string();
    if (!disk.uuid.empty()) {
        linkName("by-uuid", disk.uuid, kernelName);
    }
    if (!disk.label.empty()) {
        linkName("by-label", disk.label, kernelName);
    }
    // Only the mount line and the result get the 0:N number. The sysfs links keep the 8:N one, so
    // the source name is what still leads to the disk.
    if (disk.ownNumber) {
        device = "0:" + std::to_string(nextAnonymous_++);
    }
    addLine(device, "/", mountPoint, fsType, "/dev/" + kernelName);
    return device;
}

void DriveFixture::addMount(const std::string& mountPoint, const std::string& fsType,
                            const std::string& source) {
    addLine("0:" + std::to_string(nextAnonymous_++), "/", mountPoint, fsType, source);
}

void DriveFixture::addMountOf(const std::string& device, const std::string& mountPoint,
                              const std::string& fsType, const std::string& root) {
    // The device number is what marks this as the same filesystem; the source is a fixed name that
    // matches no fixture disk.
    addLine(device, root, mountPoint, fsType, "/dev/fixture");
}

void DriveFixture::addRawLine(const std::string& line) {
    // The empty mount point keeps the line out of reach of removeMount for a real folder.
    lines_.push_back({"", line});
    writeMountinfo();
}

void DriveFixture::removeMount(const std::string& mountPoint) {
    // Compares the unescaped path and drops each mount on it. The disk's sysfs folders and links
    // stay behind.
    std::erase_if(lines_, [&](const Line& line) { return line.mountPoint == mountPoint; });
    writeMountinfo();
}

std::string DriveFixture::letterMap() const {
    return fs::exists(letterMapPath()) ? ReadFileBytes(letterMapPath()) : std::string();
}

fs::path DriveFixture::letterMapPath() const {
    return dir_.path() / "state" / "drive-letters";
}

void DriveFixture::addLine(const std::string& device, const std::string& root,
                           const std::string& mountPoint, const std::string& fsType,
                           const std::string& source) {
    // The number serves as both mount ID and peer group. A first volume might read "20 1 8:1 /
    // /mnt/a rw,relatime shared:20 - vfat /dev/sda1 rw".
    const int id = nextMountId_++;
    lines_.push_back({mountPoint, std::to_string(id) + " 1 " + device + " " +
                                      MountinfoEscaped(root) + " " + MountinfoEscaped(mountPoint) +
                                      " rw,relatime shared:" + std::to_string(id) + " - " + fsType +
                                      " " + MountinfoEscaped(source) + " rw"});
    writeMountinfo();
}

void DriveFixture::writeMountinfo() const {
    std::string text;
    for (const Line& line : lines_) {
        text += line.text + "\n";
    }
    WriteText(dir_.path() / "proc" / "self" / "mountinfo", text);
}

// Builds the disk's folders as the kernel lays them out and returns the folder of the
// device the filesystem lies on (the disk, its partition or the mapping above them).
fs::path DriveFixture::makeDisk(const FixtureDisk& disk, std::string& device) {
    const int n = nextDisk_++;
    const std::string number = std::to_string(n);
    // The disk's number is part of each folder name, so two disks never share a folder.
    const std::string scsi = "host" + number + "/target" + number + ":0:0/" + number + ":0:0:0";
    const fs::path devices = dir_.path() / "sys" / "devices" / "pci0000:00";
    fs::path bus;
    std::string name;
    if (disk.sdCard) {
        const fs::path card =
            devices / "0000:00:1c.0" / "mmc_host" / ("mmc" + number) / ("mmc" + number + ":0001");
        WriteText(card / "type", "SD\n");
        bus = card / "block";
        name = "mmcblk" + number;
    } else {
        bus = (disk.usb ? devices / "0000:00:14.0" / "usb2" / ("2-" + number) /
                              ("2-" + number + ":1.0") / scsi
                        : devices / "0000:00:17.0" / ("ata" + number) / scsi) /
              "block";
        name = disk.cdrom ? "sr" + number : "sd" + ScsiDiskLetters(n);
    }
    const fs::path diskFolder = bus / name;
    // The attribute lies in the disk's folder only; a partition has none of its own.
    WriteText(diskFolder / "removable", disk.removable ? "1\n" : "0\n");
    if (disk.sdCard) {
        // Makes the card's type file readable as device/type from the disk's folder.
        Symlink(diskFolder / "device", bus.parent_path());
    }
    // Each disk takes 16 minor numbers, the first for the whole disk: disk 1 is 8:16 and its
    // partition 8:17. SD cards and optical drives are numbered the same way here.
    const int minor = 16 * n;
    linkDevice("8:" + std::to_string(minor), diskFolder);
    fs::path node = diskFolder;
    device = "8:" + std::to_string(minor);
    if (disk.partition) {
        // A name ending in a digit needs a "p" before the partition number: sda1, but mmcblk0p1.
        node = diskFolder /
               (name + (std::isdigit(static_cast<unsigned char>(name.back())) != 0 ? "p1" : "1"));
        WriteText(node / "partition", "1\n");
        device = "8:" + std::to_string(minor + 1);
        linkDevice(device, node);
    }
    if (disk.mapped) {
        const fs::path mapping =
            dir_.path() / "sys" / "devices" / "virtual" / "block" / ("dm-" + number);
        // Reads 0 even above a removable disk, so the disk's own attribute is found only by
        // following the slaves link.
        WriteText(mapping / "removable", "0\n");
        Symlink(mapping / "slaves" / node.filename(), node);
        device = "254:" + number;
        linkDevice(device, mapping);
        node = mapping;
    }
    return node;
}

void DriveFixture::linkDevice(const std::string& device, const fs::path& node) {
    // The same folder can be reached by device number and by kernel name.
    Symlink(dir_.path() / "sys" / "dev" / "block" / device, node);
    Symlink(dir_.path() / "sys" / "class" / "block" / node.filename(), node);
}

void DriveFixture::linkName(const std::string& folder, const std::string& name,
                            const std::string& kernelName) {
    // As udev does, the link leads to the device that came last.
    const fs::path link = dir_.path() / "dev" / "disk" / folder / UdevEscaped(name);
    fs::create_directories(link.parent_path());
    // Creating a link over an existing one fails, so a second volume with the same UUID or label
    // needs the old link gone.
    fs::remove(link);
    // The link dangles, as the fixture makes no device nodes; its target still gives the kernel
    // name.
    fs::create_symlink(fs::path("../..") / kernelName, link);
}

} // namespace velcrest::test
