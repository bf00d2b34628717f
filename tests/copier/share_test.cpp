// The share that the copier's tests and benchmarks copy onto: a real sshfs mount, which Velcrest
// offers as a network drive, and which goes away whole.
#include "delayedshare.h"
#include "mountns.h"
#include "platform/drives.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <optional>

using namespace velcrest;
using namespace velcrest::test;
namespace fs = std::filesystem;

namespace {

// Compares text: the mount point plus one trailing slash must equal the drive's root exactly. No
// match gives nullopt, which the test reads as not mounted.
std::optional<DriveInfo> DriveAt(const fs::path& mountPoint) {
    for (const DriveInfo& drive : ListDrives()) {
        if (drive.root == mountPoint.string() + "/") {
            return drive;
        }
    }
    return std::nullopt;
}

TEST(DelayedShareTest, IsANetworkDriveThatKeepsWhatIsWrittenAndLeavesNothingMounted) {
    // Comes before the mount, so that the share is mounted inside the private namespace.
    if (const std::string problem = EnterPrivateMountNamespace(); !problem.empty()) {
        GTEST_SKIP() << problem;
    }
    const TempDir temp;
    const fs::path served = temp.path() / "served";
    const fs::path mountPoint = temp.path() / "share";
    {
        // The share lives until the end of this block, and its end unmounts it; the checks after
        // the block depend on that.
        const DelayedShare share(served, mountPoint, 0.5);
        // An unavailable share skips the test; any other failure text fails it.
        if (share.unavailable()) {
            GTEST_SKIP() << share.failure();
        }
        ASSERT_EQ(share.failure(), "");
        const std::optional<DriveInfo> drive = DriveAt(mountPoint);
        ASSERT_TRUE(drive.has_value()) << "the share is not among the drives";
        EXPECT_EQ(drive->type, DriveType::Remote);
        EXPECT_NE(drive->volumeId.find(served.string()), std::string::npos) << drive->volumeId;

        fs::create_directory(mountPoint / "Photos");
        WriteFileBytes(mountPoint / "Photos" / "a.jpg", "through the share");
        EXPECT_EQ(ReadFileBytes(served / "Photos" / "a.jpg"), "through the share");
    }
    // Unmounting takes away the view, not the data: the mount point is an empty folder again, and
    // the file is still in the served one.
    EXPECT_FALSE(DriveAt(mountPoint).has_value()) << "still mounted";
    EXPECT_TRUE(fs::is_empty(mountPoint));
    EXPECT_EQ(ReadFileBytes(served / "Photos" / "a.jpg"), "through the share");
}

} // namespace
