/*
 * Builds a removable-looking ext4 volume from a plain file. The constructor makes the image,
 * formats it, attaches it to a loop device, covers that device's removable flag and mounts it;
 * each step needs the one before, so a failure is kept in failure_ and ends the constructor. The
 * destructor undoes the mounts before it detaches the device. RunProgram runs the outside tools.
 */
#include "loopvolume.h"

#include "sandbox.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velcrest::test {

namespace fs = std::filesystem;

int RunProgram(const std::vector<std::string>& arguments, std::string* output) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int pipe[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on its
    // standard output does not carry the flag.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string text;
    char buffer[4096];
    // Reads to the end before waiting, since a child with more output than the pipe holds would
    // block and never exit. The end can come only because the parent's own write end is closed
    // above.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    if (output != nullptr) {
        *output = text;
    }
    int status = 0;
    if (error != 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    // A child killed by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LoopVolume::LoopVolume(const fs::path& folder, const std::string& label, const fs::path& mountPoint)
    : mountPoint_(mountPoint.empty() ? folder / label : mountPoint) {
    const fs::path image = folder / (label + ".img");
    const fs::path saysRemovable = folder / (label + ".removable");
    fs::create_directories(mountPoint_);
    WriteFileBytes(saysRemovable, "1\n");
    WriteFileBytes(image, "");
    fs::resize_file(image, 16 << 20);
    if (RunProgram({"mkfs.ext4", "-q", "-F", "-L", label, image.string()}) != 0) {
        Fail("mkfs.ext4 failed");
        return;
    }
    std::string device;
    if (RunProgram({"losetup", "-f", "--show", image.string()}, &device) != 0) {
        Fail("losetup failed");
        return;
    }
    // losetup prints a line such as "/dev/loop0\n"; the path ends before the newline.
    device_ = device.substr(0, device.find('\n'));
    struct stat info {};
    if (::stat(device_.c_str(), &info) != 0) {
        Fail("no loop device " + device_);
        return;
    }
    // For a device numbered 7:0 this is /sys/dev/block/7:0/removable.
    removableFlag_ =
        fs::path("/sys/dev/block") /
        (std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev))) /
        "removable";
    // sysfs does not let this attribute be written, so a file holding 1 is bind-mounted over it.
    if (::mount(saysRemovable.c_str(), removableFlag_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        Fail("cannot mark the loop device removable");
        return;
    }
    Mount();
}

LoopVolume::~LoopVolume() {
    Unmount();
    if (!removableFlag_.empty()) {
        ::umount2(removableFlag_.c_str(), MNT_DETACH);
    }
    if (!device_.empty()) {
        RunProgram({"losetup", "-d", device_});
    }
}

void LoopVolume::Mount() {
    if (!mounted_ && ::mount(device_.c_str(), mountPoint_.c_str(), "ext4", 0, nullptr) != 0) {
        Fail("cannot mount " + device_);
        return;
    }
    mounted_ = true;
}

void LoopVolume::Unmount() {
    // Lazily: a copier may still hold the volume for a moment.
    if (mounted_ && ::umount2(mountPoint_.c_str(), MNT_DETACH) == 0) {
        mounted_ = false;
    }
}

void LoopVolume::Fail(const std::string& what) {
    failure_ = what + ": " + std::strerror(errno);
}

} // namespace velcrest::test
