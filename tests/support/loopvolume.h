#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velcrest::test {

// Runs a program without a shell and waits for it; its exit status, or -1 when it could not
// be started. Its output goes to `output` when given.
int RunProgram(const std::vector<std::string>& arguments, std::string* output = nullptr);

// A small ext4 volume in an image file, mounted through a loop device on a folder named after
// its label (or another), its block device reporting itself removable, as a USB stick does. Needs
// root and a mount namespace of the test's own (mountns.h). It can be unmounted and mounted again,
// as a stick is pulled out and plugged in; it is unmounted when it goes.
class LoopVolume {
public:
    // Mounted on `mountPoint` when one is given, as another stick is mounted where the last
    // one was.
    LoopVolume(const std::filesystem::path& folder, const std::string& label,
               const std::filesystem::path& mountPoint = {});
    ~LoopVolume();
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;

    // Empty when the volume is mounted, else what went wrong.
    const std::string& failure() const { return failure_; }
    const std::filesystem::path& mountPoint() const { return mountPoint_; }

    void Unmount();
    void Mount();

private:
    void Fail(const std::string& what);

    std::filesystem::path mountPoint_;
    std::filesystem::path removableFlag_;
    std::string device_;
    std::string failure_;
    bool mounted_ = false;
};

} // namespace velcrest::test
