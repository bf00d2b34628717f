// What only POSIX systems have: pipes in a tree, termination signals, trees deeper than a
// path can name, and files with holes.
#include "copier/files.h"
#include "copier/signals.h"
#include "enginefixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

using namespace velcrest::copier;
using namespace velcrest::test;

namespace {

// Opens one folder relative to an already open one, so the kernel resolves a single name and not a
// long path. O_NOFOLLOW refuses a link in place of the folder. The caller owns the descriptor and
// must close it; a failure throws and so ends the test or its setup.
int OpenFolderAt(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(std::string("cannot open the folder ") + name);
    }
    return fd;
}

// Descends the chain of "d" folders below `root`; calls visit(fd) for each folder, deepest
// last, then closes them all.
template <typename Visit> std::size_t DescendDeepTree(const fs::path& root, Visit visit) {
    // The first descriptor is the root's, so a tree with no "d" below it still gives a chain of
    // one and a depth of 0. One descriptor stays open for each level: 9,500 folders need 9,501 at
    // once, which is why the DeepTree fixture raises the limit first.
    std::vector<int> chain{OpenFolderAt(AT_FDCWD, root.c_str())};
    struct stat info {};
    // The loop ends at the first level where "d" is missing or is not a folder.
    // AT_SYMLINK_NOFOLLOW makes a link count as the end, too.
    while (::fstatat(chain.back(), "d", &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
        chain.push_back(OpenFolderAt(chain.back(), "d"));
    }
    // The visitor runs once and gets the whole chain, root first and deepest folder at the back.
    // The descriptors are closed right after it, so it must not keep them.
    visit(chain);
    for (const int fd : chain) {
        ::close(fd);
    }
    return chain.size() - 1;
}

// A chain of `depth` folders named "d" below `root`, the last one holding a file "bottom"
// with `bytes`. Made through descriptors: the paths grow far beyond PATH_MAX.
void MakeDeepTree(const fs::path& root, std::size_t depth, const std::string& bytes) {
    // The root itself is short enough to be made by its path; from here on each step names just
    // "d" relative to the folder above.
    fs::create_directories(root);
    int folder = OpenFolderAt(AT_FDCWD, root.c_str());
    for (std::size_t level = 0; level < depth; ++level) {
        // An existing "d" makes this fail and throw, so the root must not hold an earlier chain.
        if (::mkdirat(folder, "d", 0755) != 0) {
            throw std::runtime_error("cannot make a deep folder");
        }
        const int child = OpenFolderAt(folder, "d");
        ::close(folder);
        // The child takes the parent's place once the parent is closed. At most two folders are
        // open here, however deep the tree gets.
        folder = child;
    }
    // The descriptor reaches into the last folder, where no path could. O_EXCL makes a leftover
    // "bottom" an error instead of overwriting it.
    const int file = ::openat(folder, "bottom", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool written = file >= 0 && ::write(file, bytes.data(), bytes.size()) ==
                                          static_cast<ssize_t>(bytes.size());
    ::close(file);
    ::close(folder);
    // The check waits until both descriptors are closed, so that the throw does not leave them
    // open.
    if (!written) {
        throw std::runtime_error("cannot write the deep file");
    }
}

// How many "d" folders deep the chain below `root` goes, and what the file at its end holds
// (empty when there is none).
std::pair<std::size_t, std::string> DeepTreeExtent(const fs::path& root) {
    std::string bytes;
    // The visitor fills `bytes` by reference while the descent returns the depth, so one walk
    // gives both halves of the pair.
    const std::size_t depth = DescendDeepTree(root, [&](const std::vector<int>& chain) {
        const int file = ::openat(chain.back(), "bottom", O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        // With no "bottom" the descriptor is negative and the loop ends before its first read,
        // which leaves `bytes` empty. Otherwise it appends up to 4096 bytes at a time until read
        // gives 0 at the end or an error.
        for (ssize_t got = 0; file >= 0 && (got = ::read(file, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        if (file >= 0) {
            ::close(file);
        }
    });
    return {depth, bytes};
}

// Removes a tree made by MakeDeepTree (or copied from one), folder by folder.
void RemoveDeepTree(const fs::path& root) {
    // The fixture's destructor calls this for both trees, whether or not the test got as far as
    // making them. Without this return, opening a missing root would throw.
    if (!fs::exists(root)) {
        return;
    }
    DescendDeepTree(root, [](const std::vector<int>& chain) {
        ::unlinkat(chain.back(), "bottom", 0);
        // Folders go deepest first, because a folder can be removed only when it is empty. With a
        // chain of 3 descriptors, level 2 removes "d" from chain[1], then level 1 removes "d" from
        // chain[0].
        for (std::size_t level = chain.size() - 1; level > 0; --level) {
            ::unlinkat(chain[level - 1], "d", AT_REMOVEDIR);
        }
    });
    // By now the deep part is gone, so the path-based removal has just the root and its direct
    // entries left.
    fs::remove_all(root);
}

TEST_F(EngineTest, SpecialFilesAreSkippedWithAWarningAndTheRestIsCopied) {
    MakeFile(src / "Photos" / "a.txt", "a");
    // Opening a pipe for reading blocks until a writer comes, so a copier that treated it as a
    // file would hang here. The test expects a warning that leaves the job successful.
    ASSERT_EQ(::mkfifo((src / "Photos" / "fifo").c_str(), 0644), 0);
    fs::create_directories(dst);
    const Summary summary = Run(Operation::Copy);
    EXPECT_TRUE(summary.Succeeded());
    EXPECT_TRUE(recorder.Reported(IssueKind::Skipped, (src / "Photos" / "fifo").string(),
                                  "Not a file, folder or link"));
    EXPECT_EQ(Listing(dst / "Photos"), (std::map<std::string, std::string>{{"a.txt", "file:a"}}));
}

TEST_F(EngineTest, ATerminationSignalCancelsTheJob) {
    // Static storage outlives the test, whereas a local would leave the signal handler with a
    // dangling pointer.
    static Control signalled; // the handler keeps pointing at it
    CancelOnSignals(signalled);
    // Four chunks are there so that the signal, raised as the file starts, arrives with data still
    // to be copied. The second file shows that nothing later is done either.
    MakeFile(src / "Photos" / "big.bin", Bytes(4 * options.chunkBytes, 3));
    MakeFile(src / "Photos" / "later" / "x.txt", "x");
    fs::create_directories(dst);
    recorder.onFileStarted = [&](const std::string&) {
        // raise() returns after the handler has run in this thread, so the job sees the
        // cancellation at a known point. Once it is cancelled, the guard keeps a later start from
        // raising the signal again.
        if (!signalled.Cancelled()) {
            std::raise(SIGTERM);
        }
    };
    const Job job{Operation::Copy,
                  WriteList(temp.path() / "list", {(src / "Photos").string()}).string(),
                  dst.string(), ExistingMode::OverwriteOlder};

    // The job is built by hand and given to RunJob directly, so that it watches the same control
    // the signal handler cancels.
    const Summary summary = RunJob(job, signalled, board, recorder, options);

    EXPECT_TRUE(summary.cancelled);
    EXPECT_TRUE(signalled.CancelledBySignal());
    EXPECT_TRUE(TemporaryLeftovers(dst).empty());
    // The file that was under way must neither count as done nor leave its temporary file behind.
    EXPECT_EQ(board.Snapshot().filesDone, 0u);
}

class DeepTree : public EngineTest {
protected:
    // Walking the chain holds a descriptor per level, far above the usual limit of open files.
    DeepTree() { RaiseOpenFileLimit(); }
    ~DeepTree() override {
        // This destructor runs before the base fixture's, so the deep trees are gone before the
        // fixture's own members are destroyed.
        for (const fs::path& root : {src / "Photos", dst / "Photos"}) {
            RemoveDeepTree(root);
        }
    }
    // Each level adds "d/" to the path, so 9,500 levels make about 19,000 bytes, well beyond the
    // 4096 of PATH_MAX on Linux.
    static constexpr std::size_t kDepth = 9'500;
};

TEST_F(DeepTree, IsCopiedAndMovedWithoutRunningOutOfStack) {
    MakeDeepTree(src / "Photos", kDepth, "at the bottom");
    fs::create_directories(dst);

    const Summary copied = Run(Operation::Copy);
    EXPECT_TRUE(copied.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    // The depth and the content are compared together, so a copy that stops halfway fails as well
    // as one that loses the file.
    EXPECT_EQ(DeepTreeExtent(dst / "Photos"),
              (std::pair<std::size_t, std::string>{kDepth, "at the bottom"}));

    // The copy made above is still in place, so this move meets its target already filled. It must
    // still count the one file as done and take away the whole source chain.
    const Summary moved = Run(Operation::Move);
    EXPECT_TRUE(moved.Succeeded()) << testing::PrintToString(recorder.Lines(IssueKind::Failed));
    EXPECT_EQ(moved.done, 1u);
    EXPECT_FALSE(fs::exists(src / "Photos"));
}

TEST_F(EngineTest, SparseFilesKeepTheirHoles) {
    const fs::path image = src / "Photos" / "disk.img";
    const std::string head = Bytes(4096, 1);
    const std::string tail = Bytes(4096, 2);
    // 256 MiB in all, of which only 8 KiB are written: 4 KiB at the start and 4 KiB at 128 MiB.
    constexpr off_t kSize = 256 * 1024 * 1024;
    fs::create_directories(image.parent_path());
    {
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), 4096);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kSize / 2), 4096);
        // Growing the file by ftruncate adds a hole after the tail, so the file ends in a hole as
        // well as having one in the middle.
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        ::close(fd);
    }
    fs::create_directories(dst);

    ASSERT_TRUE(Run(Operation::Copy).Succeeded());

    const Status copy = LinkStatus(dst / "Photos" / "disk.img");
    EXPECT_EQ(copy.size, static_cast<std::uint64_t>(kSize));
    // The two written blocks need 8 KiB; the bound of 1 MiB leaves room for the file system's own
    // rounding while still catching a copy that writes the zeros.
    EXPECT_LE(copy.allocated, 1024u * 1024) << "the holes were written out";
    const std::string bytes = ReadFileBytes(dst / "Photos" / "disk.img");
    EXPECT_EQ(bytes.substr(0, 4096), head);
    EXPECT_EQ(bytes.substr(kSize / 2, 4096), tail);
    // The search starts behind the head and must first meet a non-zero byte at 128 MiB, which
    // proves the whole gap reads as zeros. It relies on the tail's first byte not being zero.
    EXPECT_EQ(bytes.find_first_not_of('\0', 4096), static_cast<std::size_t>(kSize / 2));
}

} // namespace
