#pragma once

#include "copier/files.h"

#include <cstdint>
#include <string>

// What the copy job builds from the file layer's operations: what a target keeps of a copy,
// the hidden names files are written under, and how a finished file takes its name.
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
    // FAT, exFAT and NTFS: "Photos" and "photos" are one name.
    bool caseInsensitive = false;
    // FAT and exFAT keep no POSIX permissions.
    bool keepsPermissions = true;
    // fusefat gives a renamed file the time of the rename.
    bool renameKeepsTimes = true;
    // FAT32 stops at 4 GiB - 1 byte.
    std::uint64_t maxFileSize = UINT64_MAX;
    // FAT, exFAT and FUSE drivers deal out file numbers afresh when a file is looked up again
    // after the system let go of it, or renamed: there a number does not tell one file from
    // another.
    bool keepsFileNumbers = true;
    // The barrier over the whole filesystem does not reach the files: each is flushed before
    // it is placed.
    bool flushEachFile = false;
};

// Writes a probe file in the folder, stores a few times and permissions on it, looks it up
// under another letter case, and sees what comes back. A folder that takes no probe gives the
// traits of a POSIX filesystem.
TargetTraits ProbeTarget(const Folder& folder);

// The same traits as far as they can be learnt without writing: from the filesystem's type,
// and whether it ignores letter case also from a name the folder holds, looked up under
// another case. Nothing that only a probe file shows (whether a rename keeps times, how a
// filesystem of another type rounds them) is known: it is taken as the type has it.
TargetTraits LearnTarget(const Folder& folder);

// True when the folder can still take a new file holding a block of data.
bool TakesData(const Folder& folder);
// True when the folder can still take a new file under a name of the copier's own.
bool TakesNewFiles(const Folder& folder);

// True when the two times are the same as far as the granularity can tell.
bool SameTime(FileTime a, FileTime b, TimeGranularity granularity);
// True when `candidate` is older than `reference` by at least one granularity step.
bool OlderThan(FileTime candidate, FileTime reference, TimeGranularity granularity);

// "name (2).ext": the number goes before the last extension; a leading dot starts no
// extension.
std::string NumberedName(const std::string& name, unsigned number);

// True for the hidden names under which files are written before they are complete.
bool IsTemporaryName(const std::string& name);

struct TempFile {
    File file;
    std::string name;
};

// A new, empty, hidden file in the folder, writable to its owner and otherwise with the
// source's permissions as far as the creation gives them.
SystemError CreateTempFile(const Folder& folder, std::uint32_t sourcePermissions, TempFile& temp);
// A new link holding `text` under a hidden name.
SystemError CreateTempLink(const Folder& folder, const std::string& text, std::string& name);

// How a finished temporary entry takes its name.
enum class Placement {
    Replace,     // over whatever file has the name
    NoReplace,   // only when the name is free
    FreeName,    // under the first free "name (n).ext"
    RenameAside, // after renaming the existing entry to the first free "name (n).ext"
};

// Renames the temporary entry into place; `placed` gets the final name.
SystemError PlaceEntry(const Folder& folder, const std::string& tempName, const std::string& name,
                       Placement placement, std::string& placed);

// Renames the entry to the first free "name (n).ext".
SystemError MoveAside(const Folder& folder, const std::string& name, std::string& aside);

} // namespace velcrest::copier
