// /proc/self/mountinfo: every line the drive list reads is read the same once the kernel
// has written it again, and the volumes chosen from the mounts follow their rules.
#include "fuzzing.h"
#include "platform/posix/mountinfo.h"

#include <cstdio>
#include <set>
#include <utility>

namespace velcrest::fuzz {
namespace {

// The kernel's escaping of a mountinfo field: blank, tab, line feed and backslash in octal.
std::string Escaped(const std::string& field) {
    std::string out;
    for (const char c : field) {
        // The backslash is escaped as well, or a name holding the four characters \040 would read
        // back as a blank.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            // Room for the backslash, three octal digits and the closing NUL: a blank becomes
            // \040.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned char>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

// The ids 36 and 35, the options and master:1 are fixed filler that Same does not compare. The
// lone hyphen ends the optional fields, and the filesystem type and source follow it.
std::string Line(const Mount& mount) {
    return "36 35 " + std::to_string(mount.major) + ":" + std::to_string(mount.minor) + " " +
           Escaped(mount.root) + " " + Escaped(mount.mountPoint) + " rw,noatime master:1 - " +
           Escaped(mount.fsType) + " " + Escaped(mount.source) + " rw";
}

bool Same(const Mount& a, const Mount& b) {
    return a.major == b.major && a.minor == b.minor && a.root == b.root &&
           a.mountPoint == b.mountPoint && a.fsType == b.fsType && a.source == b.source;
}

// Tests each chosen volume by itself and, through the two sets, against those before it: insert
// reports false for a mount point or a device number pair seen already.
void CheckVolumes(const std::vector<Mount>& mounts, const std::vector<Mount>& volumes) {
    std::set<std::string> mountPoints;
    std::set<std::pair<unsigned, unsigned>> devices;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const Mount& volume = volumes[i];
        bool listed = false;
        for (const Mount& mount : mounts) {
            listed = listed || Same(mount, volume);
        }
        Require(listed, "a volume is one of the mounts");
        Require(mountPoints.insert(volume.mountPoint).second, "one volume a mount point");
        Require(devices.insert({volume.major, volume.minor}).second, "one volume a filesystem");
        // A mount of a folder inside a filesystem, as a bind mount makes, has another root and is
        // no volume, unless it is mounted at /.
        Require(volume.root == "/" || volume.mountPoint == "/", "a volume mounts its own root");
        Require(volume.mountPoint != "/" || i == 0, "the root filesystem comes first");
    }
}

} // namespace
} // namespace velcrest::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velcrest;
    const std::vector<Mount> mounts = ParseMountTable(fuzz::Text(data, size));
    for (const Mount& mount : mounts) {
        const std::vector<Mount> again = ParseMountTable(fuzz::Line(mount));
        // The size is tested first, as front() needs an element.
        fuzz::Require(again.size() == 1 && fuzz::Same(again.front(), mount),
                      "a mount written as the kernel does reads the same");
    }
    fuzz::CheckVolumes(mounts, SelectVolumes(mounts));
    return 0;
}
