#include "platform/drives.h"

#include "platform/posix/files.h"
#include "platform/posix/lettermap.h"
#include "platform/posix/mountinfo.h"

#include <algorithm>
#include <blkid/blkid.h>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace velcrest {

namespace {

// Filesystems that hold no user volume: kernel interfaces, memory, container and package
// layers.
constexpr std::string_view kPseudoFilesystems[] = {
    "aufs",      "autofs",  "binfmt_misc", "bpf",    "cgroup",   "cgroup2",    "configfs",
    "cpuset",    "debugfs", "devfs",       "devpts", "devtmpfs", "ecryptfs",   "efivarfs",
    "erofs",     "fusectl", "hugetlbfs",   "mqueue", "nfsd",     "nsfs",       "overlay",
    "pipefs",    "proc",    "pstore",      "ramfs",  "rootfs",   "rpc_pipefs", "securityfs",
    "selinuxfs", "sockfs",  "squashfs",    "sysfs",  "tmpfs",    "tracefs",    "usbfs"};

// Filesystems served by another machine. Their mount points are never touched: a server that
// does not answer would hang the caller.
constexpr std::string_view kNetworkFilesystems[] = {
    "9p",         "afs",         "ceph",           "cifs",        "coda",
    "davfs",      "fuse.davfs2", "fuse.glusterfs", "fuse.rclone", "fuse.s3fs",
    "fuse.sshfs", "glusterfs",   "lustre",         "ncpfs",       "nfs",
    "nfs4",       "smb3",        "smbfs",          "virtiofs"};

template <std::size_t N> bool Contains(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string_view::npos;
         start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool ParseNumber(std::string_view text, unsigned& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw": the optional
// fields before "-" vary in number.
bool ParseMountLine(std::string_view line, Mount& mount) {
    const std::vector<std::string_view> fields = Split(line, ' ');
    const auto dash = std::find(fields.begin() + std::min<std::size_t>(6, fields.size()),
                                fields.end(), std::string_view("-"));
    if (fields.size() < 6 || fields.end() - dash < 3) {
        return false;
    }
    const std::vector<std::string_view> device = Split(fields[2], ':');
    if (device.size() != 2 || !ParseNumber(device[0], mount.major) ||
        !ParseNumber(device[1], mount.minor)) {
        return false;
    }
    mount.root = DecodeOctalEscapes(fields[3]);
    mount.mountPoint = DecodeOctalEscapes(fields[4]);
    mount.fsType = DecodeOctalEscapes(dash[1]);
    mount.source = DecodeOctalEscapes(dash[2]);
    return true;
}

std::vector<Mount> ReadMountTable(const std::string& path) {
    std::string text;
    if (ReadWholeFile(path, text) != 0) {
        return {};
    }
    return ParseMountTable(text);
}

// "user@host:/path", "remote:", "https://host/": the source of a FUSE filesystem that talks
// to another machine.
bool NamesRemoteSource(std::string_view source) {
    if (source.find("://") != std::string_view::npos) {
        return true;
    }
    const std::size_t colon = source.find(':');
    return colon != std::string_view::npos && colon > 0 && source.front() != '/' &&
           source.find('/') > colon;
}

enum class MountKind { NotAVolume, Network, Local };

MountKind KindOf(const Mount& mount) {
    const bool fuse = mount.fsType == "fuse" || mount.fsType.starts_with("fuse.");
    if (Contains(kNetworkFilesystems, mount.fsType) || (fuse && NamesRemoteSource(mount.source))) {
        return MountKind::Network;
    }
    // A FUSE filesystem on a disk of its own is a volume: "fuseblk", or a driver such as
    // fusefat mounting a device. Other FUSE filesystems are desktop services, program images
    // or folders stacked on a volume.
    if (fuse && mount.source.starts_with("/dev/")) {
        return MountKind::Local;
    }
    if (fuse || Contains(kPseudoFilesystems, mount.fsType)) {
        return MountKind::NotAVolume;
    }
    return MountKind::Local;
}

} // namespace

std::vector<Mount> ParseMountTable(std::string_view text) {
    std::vector<Mount> mounts;
    for (const std::string_view line : Split(text, '\n')) {
        Mount mount;
        if (ParseMountLine(line, mount)) {
            mounts.push_back(std::move(mount));
        }
    }
    return mounts;
}

bool IsNetworkFilesystem(const Mount& mount) {
    return KindOf(mount) == MountKind::Network;
}

std::vector<Mount> SelectVolumes(const std::vector<Mount>& mounts) {
    std::unordered_map<std::string_view, std::size_t> topmost;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        topmost[mounts[i].mountPoint] = i;
    }
    std::vector<Mount> candidates;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        const Mount& mount = mounts[i];
        if (topmost[mount.mountPoint] == i && KindOf(mount) != MountKind::NotAVolume &&
            (mount.root == "/" || mount.mountPoint == "/")) {
            candidates.push_back(mount);
        }
    }
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const Mount& mount) { return mount.mountPoint == "/"; });
    std::vector<Mount> volumes;
    for (Mount& mount : candidates) {
        const bool seen = std::any_of(volumes.begin(), volumes.end(), [&](const Mount& volume) {
            return volume.major == mount.major && volume.minor == mount.minor;
        });
        if (!seen) {
            volumes.push_back(std::move(mount));
        }
    }
    return volumes;
}

namespace {

std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::string RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return {};
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

std::string ReadLink(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return target;
}

std::string FirstLine(const std::string& path) {
    std::string text;
    ReadWholeFile(path, text);
    return text.substr(0, text.find('\n'));
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

// A kernel name such as "sr0": the prefix followed by a number.
bool IsNumbered(const std::string& name, std::string_view prefix) {
    return name.size() > prefix.size() && name.starts_with(prefix) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Reads the block devices' nature from sysfs.
class BlockDevices {
public:
    explicit BlockDevices(const std::string& sysDevBlock)
        : devBlock_(sysDevBlock), sysRoot_(RealPath(FolderOf(FolderOf(sysDevBlock)))) {}

    struct Device {
        std::string kernelName; // "sdb1", "dm-0"; empty when sysfs does not know the device
        DriveType type = DriveType::Unknown;
    };

    // The device a local filesystem lies on: by its number, or for a filesystem that spans
    // devices (btrfs, which mounts with a number of its own) by its source's name.
    Device find(const Mount& mount) const {
        std::string node;
        if (mount.major != 0) {
            node = RealPath(devBlock_ + "/" + std::to_string(mount.major) + ":" +
                            std::to_string(mount.minor));
        } else if (mount.source.starts_with("/dev/")) {
            const std::string device = RealPath(mount.source); // /dev/mapper/x leads to dm-N
            node = RealPath(sysRoot_ + "/class/block/" +
                            BaseName(device.empty() ? mount.source : device));
        }
        if (node.empty()) {
            return {};
        }
        return {BaseName(node), DiskType(DiskOf(node), 0)};
    }

private:
    // A partition's disk is the folder above it.
    static std::string DiskOf(const std::string& node) {
        return ::access((node + "/partition").c_str(), F_OK) == 0 ? FolderOf(node) : node;
    }

    DriveType DiskType(const std::string& disk, int depth) const {
        const std::string name = BaseName(disk);
        if (IsNumbered(name, "sr")) {
            return DriveType::CdRom;
        }
        if (IsNumbered(name, "zram") || IsNumbered(name, "ram")) {
            return DriveType::RamDisk;
        }
        // A mapped device (an encrypted or logical volume) is as removable as what it lies on.
        const std::vector<std::string> slaves = FolderEntries(disk + "/slaves");
        if (!slaves.empty() && depth < 8) {
            const bool removable = std::any_of(slaves.begin(), slaves.end(), [&](auto& slave) {
                const std::string node = RealPath(disk + "/slaves/" + slave);
                return !node.empty() && DiskType(DiskOf(node), depth + 1) == DriveType::Removable;
            });
            return removable ? DriveType::Removable : DriveType::Fixed;
        }
        const bool removable = FirstLine(disk + "/removable") == "1" || OnHotPlugBus(disk);
        return removable ? DriveType::Removable : DriveType::Fixed;
    }

    // USB and FireWire disks, and SD cards, may say they are not removable; their place in
    // the device tree tells.
    bool OnHotPlugBus(const std::string& disk) const {
        if (!disk.starts_with(sysRoot_ + "/")) {
            return false;
        }
        bool mmc = false;
        for (const std::string_view part :
             Split(std::string_view(disk).substr(sysRoot_.size()), '/')) {
            const std::string component(part);
            if (IsNumbered(component, "usb") || IsNumbered(component, "fw")) {
                return true;
            }
            mmc = mmc || component == "mmc_host";
        }
        return mmc && FirstLine(disk + "/device/type") == "SD";
    }

    std::string devBlock_;
    std::string sysRoot_;
};

// udev writes "\x20" for a blank in a link name.
std::string DecodeUdevEscapes(const std::string& name) {
    std::string decoded;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned byte = 0;
        if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size() &&
            std::from_chars(name.data() + i + 2, name.data() + i + 4, byte, 16).ptr ==
                name.data() + i + 4) {
            decoded += static_cast<char>(byte);
            i += 3;
        } else {
            decoded += name[i];
        }
    }
    return decoded;
}

// The names in a /dev/disk/by-… folder, by the kernel name of the device each link leads to.
std::unordered_map<std::string, std::string> NamesByDevice(const std::string& folder) {
    std::unordered_map<std::string, std::string> names;
    for (const std::string& link : FolderEntries(folder)) {
        const std::string device = BaseName(ReadLink(folder + "/" + link));
        if (!device.empty()) {
            names.emplace(device, DecodeUdevEscapes(link));
        }
    }
    return names;
}

// A filesystem's identity as its device holds it.
struct FilesystemNames {
    std::string uuid;
    std::string label;
};

// Read from the device itself, for systems without udev's links (containers, minimal
// systems); empty when the device cannot be read, say for want of the rights.
FilesystemNames ProbeFilesystem(const std::string& device) {
    FilesystemNames names;
    const blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
    if (probe == nullptr) {
        return names;
    }
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL);
    if (blkid_do_safeprobe(probe) == 0) {
        const char* value = nullptr;
        if (blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0) {
            names.uuid = value;
        }
        if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0) {
            names.label = value;
        }
    }
    blkid_free_probe(probe);
    return names;
}

// The device's filesystem UUID and label: udev's links name them where there are any, else
// the device is read.
FilesystemNames NamesOf(const std::string& kernelName,
                        const std::unordered_map<std::string, std::string>& uuids,
                        const std::unordered_map<std::string, std::string>& labels,
                        const std::string& devices) {
    FilesystemNames names;
    if (const auto uuid = uuids.find(kernelName); uuid != uuids.end()) {
        names.uuid = uuid->second;
    }
    if (const auto label = labels.find(kernelName); label != labels.end()) {
        names.label = label->second;
    }
    if (names.uuid.empty() && !kernelName.empty()) {
        const FilesystemNames probed = ProbeFilesystem(devices + "/" + kernelName);
        names.uuid = probed.uuid;
        names.label = names.label.empty() ? probed.label : names.label;
    }
    return names;
}

std::string LetterMapPath(const DriveSources& sources) {
    if (!sources.letterMap.empty()) {
        return sources.letterMap;
    }
    return UserBaseFolder("XDG_STATE_HOME", ".local/state") + "/Quenmoor/drive-letters";
}

// The letters of the volumes, from the record of letters given before, which is brought up
// to date. When the record cannot be written the letters still hold for this listing.
std::vector<char> LettersFor(const std::vector<std::string>& volumes, const std::string& path) {
    const auto load = [&path] {
        std::string text;
        ReadWholeFile(path, text);
        return LetterMap::Parse(text);
    };
    std::vector<char> letters;
    LetterMap map = load();
    if (!map.Assign(volumes, letters) || !MakeFolders(FolderOf(path))) {
        return letters;
    }
    const FileLock lock(path);
    if (lock.held()) {
        map = load(); // another program may have given letters meanwhile
        if (map.Assign(volumes, letters)) {
            ReplaceFile(path, map.Serialize());
        }
    }
    return letters;
}

std::string FolderName(const std::string& mountPoint) {
    const std::string name = BaseName(mountPoint);
    return name.empty() ? mountPoint : name;
}

} // namespace

std::vector<DriveInfo> ListDrives(const DriveSources& sources) {
    const BlockDevices blockDevices(sources.sysDevBlock);
    const auto uuids = NamesByDevice(sources.diskByUuid);
    const auto labels = NamesByDevice(sources.diskByLabel);

    std::vector<DriveInfo> drives;
    std::vector<std::string> keys; // of the drives that take a letter from the record
    for (const Mount& mount : SelectVolumes(ReadMountTable(sources.mountinfo))) {
        BlockDevices::Device device;
        if (IsNetworkFilesystem(mount)) {
            device.type = DriveType::Remote;
        } else {
            device = blockDevices.find(mount);
        }
        const FilesystemNames names = NamesOf(device.kernelName, uuids, labels, sources.devices);
        DriveInfo drive;
        drive.type = device.type;
        drive.root = mount.mountPoint.ends_with('/') ? mount.mountPoint : mount.mountPoint + "/";
        drive.label = names.label;
        drive.displayName = drive.label.empty() ? FolderName(mount.mountPoint) : drive.label;
        if (!names.uuid.empty()) {
            drive.volumeId = "uuid:" + names.uuid;
        } else if (device.type == DriveType::Remote) {
            drive.volumeId = "share:" + mount.source;
        }
        if (mount.mountPoint == "/") {
            drive.letter = 'C'; // the first volume; the others follow it in `drives`
        } else {
            keys.push_back(!names.uuid.empty() ? drive.volumeId : "path:" + mount.mountPoint);
        }
        drives.push_back(std::move(drive));
    }

    const std::vector<char> letters = LettersFor(keys, LetterMapPath(sources));
    const std::size_t first = drives.size() - keys.size();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        drives[first + i].letter = letters[i];
    }
    std::erase_if(drives, [](const DriveInfo& drive) { return drive.letter == 0; });
    std::sort(drives.begin(), drives.end(),
              [](const DriveInfo& a, const DriveInfo& b) { return a.letter < b.letter; });
    return drives;
}

bool DriveExists(const std::string& text, const DriveSources& sources) {
    std::string_view rest = text;
    if (rest.starts_with("\\\\?\\")) {
        rest.remove_prefix(4);
    }
    if (rest.size() < 2 || rest[1] != ':' ||
        std::isalpha(static_cast<unsigned char>(rest[0])) == 0) {
        return false;
    }
    return FindDrive(rest[0], sources).has_value();
}

std::optional<DriveInfo> FindDrive(char letter, const DriveSources& sources) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (DriveInfo& drive : ListDrives(sources)) {
        if (drive.letter == upper) {
            return std::move(drive);
        }
    }
    return std::nullopt;
}

std::optional<DriveSpace> ReadDriveSpace(const DriveInfo& drive) {
    struct statvfs info {};
    if (drive.type == DriveType::Remote || ::statvfs(drive.root.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return DriveSpace{static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize,
                      static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize};
}

VolumeWatch::VolumeWatch(const DriveSources& sources)
    : handle_(::open(sources.mountinfo.c_str(), O_RDONLY | O_CLOEXEC)) {}

VolumeWatch::~VolumeWatch() {
    if (handle_ >= 0) {
        ::close(handle_);
    }
}

bool VolumeWatch::Wait(std::chrono::milliseconds timeout) {
    if (handle_ < 0) {
        std::this_thread::sleep_for(timeout);
        return false;
    }
    pollfd table{handle_, POLLPRI, 0};
    const int ready = ::poll(&table, 1, static_cast<int>(timeout.count()));
    if (ready <= 0) {
        return false;
    }
    // Reading the table takes note of the change, so that the next wait waits again.
    char buffer[4096];
    ::lseek(handle_, 0, SEEK_SET);
    while (::read(handle_, buffer, sizeof buffer) > 0) {
    }
    return true;
}

} // namespace velcrest
