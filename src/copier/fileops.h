#pragma once

#include "copier/fd.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// File operations below the copy job, each on a folder descriptor and a name, never on a
// path that could lead through a link at the target.
namespace velcrest::copier {

// How finely a filesystem keeps modification times: 1 ns on ext4, 100 ns on SMB and NTFS,
// 10 ms on exFAT, 2 s on FAT, 1 s on ext4 with small inodes.
struct TimeGranularity {
    std::int64_t nanoseconds = 1;
};

// The granularity whose rounding explains a stored time that was off by `error` ns.
TimeGranularity GranularityForError(std::int64_t error);

// What a target filesystem keeps of what a copy carries.
struct TargetTraits {
    TimeGranularity granularity;
    // FAT and exFAT: "Photos" and "photos" are one name.
    bool caseInsensitive = false;
    // FAT and exFAT keep no Unix permissions.
    bool keepsPermissions = true;
    // fusefat gives a renamed file the time of the rename.
    bool renameKeepsTimes = true;
    // FAT32 stops at 4 GiB - 1 byte.
    std::uint64_t maxFileSize = UINT64_MAX;
    // FAT, exFAT and FUSE drivers deal out inode numbers afresh when a file is looked up
    // again after the kernel let go of it: there a number does not tell one file from
    // another.
    bool keepsInodeNumbers = true;
};

// Writes a probe file in the folder, stores a few times and a mode on it, looks it up under
// another letter case, and sees what comes back. A folder that takes no probe gives the
// traits of a POSIX filesystem.
TargetTraits ProbeTarget(int dirFd);

// True when the filesystem of the descriptor keeps a file's inode number for as long as the
// file exists.
bool KeepsInodeNumbers(int fd);

// The filesystem type that /proc/self/mountinfo gives for the device ("ext4", "vfat",
// "fuseblk", "fuse.fusefat"), or an empty text.
std::string MountType(std::string_view mountinfo, dev_t device);
// The largest file a filesystem of that type holds, as far as it is known.
std::uint64_t MaxFileSizeOf(std::string_view mountType);

// Writes out to its device everything the system holds for one filesystem. syncfs does that
// for filesystems of the kernel. A FUSE driver (exFAT, NTFS, fusefat) writes to its disk
// through the kernel's cache of that disk, which syncfs on the FUSE mount does not reach:
// there the disk named by the mount is flushed as well, or, when it cannot be named or
// opened, every disk of the system (sync), since nothing less reaches it.
class FilesystemBarrier {
public:
    // Takes an open folder of the filesystem.
    explicit FilesystemBarrier(UniqueFd folder);

    // Returns 0 once everything is on the device, or the first error.
    int Pass() const;

private:
    UniqueFd folder_;
    bool userSpaceDriver_ = false;
    UniqueFd device_;
    bool syncEverything_ = false;
};

// 0 while the filesystem that holds the folder is there; otherwise why it is not: its driver
// no longer answers (a FUSE driver whose disk was pulled), `mountPoint` no longer leads to
// `device` (unmounted), or the disk left the system.
int FilesystemGone(int folderFd, const std::string& mountPoint, dev_t device);

// True when the folder can still take a new file holding a block of data.
bool TakesData(int dirFd);
// True when the folder can still take a new file under a name of the copier's own.
bool TakesNewFiles(int dirFd);

// True when the two times are the same as far as the granularity can tell.
bool SameTime(const timespec& a, const timespec& b, TimeGranularity granularity);
// True when `candidate` is older than `reference` by at least one granularity step.
bool OlderThan(const timespec& candidate, const timespec& reference, TimeGranularity granularity);

// "name (2).ext": the number goes before the last extension; a leading dot starts no
// extension.
std::string NumberedName(const std::string& name, unsigned number);

// True for the hidden names under which files are written before they are complete.
bool IsTemporaryName(const std::string& name);

struct TempFile {
    UniqueFd fd;
    std::string name;
};

// A new, empty, hidden file in the folder, created exclusively with the permissions `mode`
// (less the umask). Returns 0 or errno.
int CreateTempFile(int dirFd, TempFile& file, mode_t mode = 0600);
// A new symbolic link holding `text` under a hidden name. Returns 0 or errno.
int CreateTempSymlink(int dirFd, const std::string& text, std::string& name);

// How a finished temporary entry takes its name.
enum class Placement {
    Replace,     // over whatever file has the name
    NoReplace,   // only when the name is free
    FreeName,    // under the first free "name (n).ext"
    RenameAside, // after renaming the existing entry to the first free "name (n).ext"
};

// Renames the temporary entry into place. Returns 0 or errno; `placed` gets the final name.
int PlaceEntry(int dirFd, const std::string& tempName, const std::string& name, Placement placement,
               std::string& placed);

// Renames the entry to the first free "name (n).ext". Returns 0 or errno.
int MoveAside(int dirFd, const std::string& name, std::string& aside);

// Opens a file for reading without following a link, and with O_NOATIME while `noAtime`
// holds: a backup should not touch every file's access time. A refusal (the file is
// someone else's) clears `noAtime` so that later files are not tried twice.
UniqueFd OpenForReading(int dirFd, const std::string& name, bool& noAtime);

// Reads a link's text; false with errno set when it cannot.
bool ReadLinkText(int dirFd, const std::string& name, std::size_t sizeHint, std::string& text);

struct CopyOutcome {
    int error = 0;
    bool cancelled = false;
    bool complete = false; // every byte of the size looked at is in place
    std::uint64_t bytes = 0;
};

// Copies file data in the kernel where it can (copy_file_range, then sendfile) and through
// a bounded buffer where it cannot, in chunks so that the caller can show progress and stop.
class DataCopier {
public:
    // `onChunk(bytes)` runs after each chunk; false stops the copy.
    using ChunkHandler = std::function<bool(std::uint64_t)>;

    // The source's and the target's filesystem.
    using Devices = std::pair<dev_t, dev_t>;

    explicit DataCopier(std::size_t chunkBytes) : chunkBytes_(chunkBytes) {}

    // The first `size` bytes of `in` (what it held when it was looked at) into the empty
    // `out`, never more, whatever the file grows to meanwhile. The holes of a sparse file
    // stay holes where the target can keep them. Large files start their write-back as
    // they go, so that dirty memory stays bounded and the final flush is short.
    // `onChunk(bytes)` counts data and holes alike.
    CopyOutcome Copy(int in, int out, const struct stat& source, Devices devices,
                     const ChunkHandler& onChunk);

private:
    enum class Method { CopyFileRange, SendFile, ReadWrite };

    // Copies [offset, end) of `in` to the same place in `out`.
    bool CopyRange(Method& method, int in, int out, off_t offset, off_t end, CopyOutcome& outcome,
                   const ChunkHandler& onChunk);
    ssize_t CopyChunk(Method& method, int in, int out, off_t offset, std::size_t length);
    ssize_t ReadWriteChunk(int in, int out, off_t offset, std::size_t length);

    std::size_t chunkBytes_;
    // What works between two filesystems, learned on the first file between them.
    std::map<Devices, Method> methods_;
    std::vector<char> buffer_;
};

} // namespace velcrest::copier
