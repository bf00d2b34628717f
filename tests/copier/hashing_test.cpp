/*
 * Checks that files hashed piece by piece, directly or through a start and a later finish, give
 * the same XXH3 128-bit hash as their bytes taken in one call. Each test writes known bytes to a
 * temporary folder and opens them through the copier's own file classes.
 */
#include "copier/hashing.h"
#include "sandbox.h"
#include "trees.h"

#include <gtest/gtest.h>

using namespace velcrest::copier;
using namespace velcrest::test;

namespace {

// The folder handle ends with this function, so the returned file has to stay readable without it.
File OpenFile(const fs::path& path) {
    SystemError error;
    const Folder folder = Folder::Open(path.parent_path().string(), error);
    return folder.OpenForReading(path.filename().string(), error);
}

bool Same(const XXH128_hash_t& a, const std::string& bytes) {
    return XXH128_isEqual(a, XXH3_128bits(bytes.data(), bytes.size())) != 0;
}

// The size seen at the open only spares a read at the end: a file that grew or shrank since
// is still hashed as it is, to its end.
TEST(FileHasher, ReadsToTheEndWhateverSizeWasSeenAtTheOpen) {
    constexpr std::size_t kRead = 256 * 1024;
    const std::pair<std::size_t, std::uint64_t> cases[] = {
        {0, 0},
        {15, 15},
        {15, 5},
        {5, 15},
        {kRead, kRead},
        {kRead + 1, kRead},
        {kRead - 1, kRead},
        {3 * kRead, 3 * kRead},
        {3 * kRead + 9, kRead},
        {2 * kRead, 0},
    };
    const TempDir temp;
    // One hasher serves every case, so anything left over from one file would spoil the next hash.
    FileHasher hasher;
    for (const auto& [actual, seen] : cases) {
        SCOPED_TRACE(std::to_string(actual) + " bytes, " + std::to_string(seen) + " seen");
        const std::string bytes = Bytes(actual, static_cast<unsigned>(actual));
        MakeFile(temp.path() / "f", bytes);
        const File file = OpenFile(temp.path() / "f");
        XXH128_hash_t hash{};
        std::string problem;
        std::uint64_t counted = 0;

        const HashEnd end = hasher.Hash(
            file, seen, [] { return true; }, [&](std::uint64_t n) { counted += n; }, hash, problem);

        EXPECT_EQ(end, HashEnd::Done) << problem;
        EXPECT_TRUE(Same(hash, bytes));
        // The amounts reported along the way must add up to the bytes really read, not to the size
        // seen at the open.
        EXPECT_EQ(counted, actual);
    }
}

TEST(HashAside, HashesAsInPlaceAndStopsWithTheJob) {
    const TempDir temp;
    const std::string bytes = Bytes(3 * 1024 * 1024 + 11, 3);
    MakeFile(temp.path() / "f", bytes);
    const auto open = [&] { return OpenFile(temp.path() / "f"); };
    Control control;
    HashAside aside(control);
    XXH128_hash_t hash{};
    std::string problem;
    // The second round shows that the same object can start again after a finish.
    for (int round = 0; round < 2; ++round) {
        aside.Start(open(), bytes.size());
        EXPECT_EQ(aside.Finish(hash, problem), HashEnd::Done) << problem;
        EXPECT_TRUE(Same(hash, bytes));
    }
    aside.Start(open(), bytes.size());
    // A start given up without a finish must leave the object ready for the next one.
    aside.Abandon();
    control.Cancel();
    aside.Start(open(), bytes.size());
    // The control was cancelled before this start, so the finish reports the stop and the hash is
    // not looked at.
    EXPECT_EQ(aside.Finish(hash, problem), HashEnd::Stopped);
}

} // namespace
