#pragma once

#include "job/versions.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The copier's file layer: the few operations the engine performs on folders and files, each
// on an open folder and a name, never on a path that could lead through a link at the target.
// One implementation per system (posix/, win32/), chosen when the program is linked.
namespace velcrest::copier {

// What went wrong, as far as the engine decides on it.
enum class Failure {
    None,
    NotFound,
    Exists,
    NotEmpty,
    IsFolder,
    IsLink,  // a link where a file or folder was asked for
    NotLink, // a file or folder where a link was asked for
    NoSpace,
    TooLarge,
    NameNotAllowed,
    NameTooLong,
    NameNotEncodable, // the filesystem takes names in an encoding this one is not in
    NotPermitted,
    Unsupported,
    Other,
};

// A failure of the system, with its own code and text for the user.
class SystemError {
public:
    SystemError() = default;
    SystemError(Failure failure, int code) : failure_(failure), code_(code) {}
    // From the system's code (errno, or a Windows error code).
    static SystemError FromCode(int code);
    // The calling thread's last one.
    static SystemError Last();

    Failure failure() const { return failure_; }
    int code() const { return code_; }
    bool Is(Failure failure) const { return failure_ == failure; }
    explicit operator bool() const { return failure_ != Failure::None; }
    // The system's text, as it says it to a user ("No space left on device").
    std::string Message() const;

private:
    Failure failure_ = Failure::None;
    int code_ = 0;
};

// A moment as nanoseconds since 1970-01-01 UTC.
struct FileTime {
    std::int64_t nanoseconds = 0;

    static constexpr FileTime At(std::int64_t seconds, std::int64_t nanoseconds = 0) {
        return {seconds * 1'000'000'000 + nanoseconds};
    }
    std::int64_t Seconds() const;
    auto operator<=>(const FileTime&) const = default;
};

// A file on this machine: its volume and its number there.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};

enum class EntryType { Directory, File, Link, Special };

struct Status {
    EntryType type = EntryType::Special;
    std::uint64_t size = 0;
    // What the data takes on the disk: less than the size for a file with holes.
    std::uint64_t allocated = 0;
    FileTime accessed;
    FileTime modified;
    // The last change of the content or the status (POSIX ctime, NTFS change time).
    FileTime changed;
    FileId id;
    // POSIX: the mode's permission bits. Windows: the read-only, hidden and system attributes.
    std::uint32_t permissions = 0;
};

// The same kind, size and modification time and status change: a file that nobody touched.
bool SameStatus(const Status& a, const Status& b);

// An open file.
class File {
public:
    File() = default;
    explicit File(std::intptr_t handle) : handle_(handle) {}
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    explicit operator bool() const;
    std::intptr_t handle() const { return handle_; }

    SystemError GetStatus(Status& status) const;
    // Reads up to `size` bytes at the current position; 0 at the end.
    SystemError Read(char* buffer, std::size_t size, std::size_t& got) const;
    // Writes the bytes whole at the current position.
    SystemError Write(std::string_view bytes) const;
    // Tells the system that the file will be read once from start to end.
    void AdviseSequentialReading() const;
    SystemError SetTimes(FileTime accessed, FileTime modified) const;
    // Gives a copy the permissions of its source, as far as they are kept; nothing that the
    // file has from its creation already.
    SystemError KeepPermissions(std::uint32_t sourcePermissions) const;
    // Puts what was written on the device.
    SystemError Flush() const;
    // Closes the file; a filesystem that writes late says here that it failed.
    SystemError Close();

private:
    std::intptr_t handle_ = -1;
};

struct Entry {
    std::string name;
    EntryType type = EntryType::Special;
    // Set where reading the folder tells a file's size as well.
    bool sizeKnown = false;
    std::uint64_t size = 0;
};

// An open folder, the one place from which the engine reaches files: by their names in it.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The folder at the full path, following a link there: a listed folder may be one.
    static Folder Open(const std::string& path, SystemError& error);

    explicit operator bool() const;

    // The folder `name` in this one; never through a link.
    Folder OpenFolder(const std::string& name, SystemError& error) const;
    // This folder once more, with a reading of its entries of its own.
    Folder Reopen(SystemError& error) const;
    // A new folder `name`, open to its owner alone until it gets its own permissions.
    SystemError MakeFolder(const std::string& name) const;

    SystemError GetStatus(Status& status) const;
    // The entry itself, not what a link leads to.
    SystemError StatusOf(const std::string& name, Status& status) const;

    // Opens a file for reading, never through a link, without touching its access time
    // where the system allows.
    File OpenForReading(const std::string& name, SystemError& error) const;
    // A new, empty file of that name, writable to its owner, with the permissions of
    // `sourcePermissions` as far as the creation can give them.
    File MakeFile(const std::string& name, std::uint32_t sourcePermissions,
                  SystemError& error) const;
    // A new link `name` holding `text` (read from another link by ReadLink).
    SystemError CreateLink(const std::string& name, const std::string& text) const;
    SystemError ReadLink(const std::string& name, std::string& text) const;

    // Renames an entry in this folder; `replace` lets it take the place of a file of that
    // name, else a taken name is Failure::Exists.
    SystemError Rename(const std::string& from, const std::string& to, bool replace) const;
    // The same into another folder of the same filesystem.
    SystemError RenameInto(const std::string& from, const Folder& into, const std::string& to,
                           bool replace) const;
    // Removes a file or a link.
    SystemError Remove(const std::string& name) const;
    // Removes an empty folder.
    SystemError RemoveFolder(const std::string& name) const;

    SystemError SetTimes(FileTime accessed, FileTime modified) const;
    // The times of the entry itself, not of what a link leads to.
    SystemError SetTimesOf(const std::string& name, FileTime accessed, FileTime modified) const;
    SystemError KeepPermissions(std::uint32_t sourcePermissions) const;

    // Reading the folder's entries, a batch at a time, so that memory does not grow with its
    // size. Each Folder has one reading; Reopen gives another.
    bool Next(Entry& entry) const;
    // Why the reading stopped early, if it did.
    SystemError ReadingError() const;

    struct Native;
    Native& native() const { return *native_; }

private:
    explicit Folder(std::unique_ptr<Native> native);

    std::unique_ptr<Native> native_;
};

// True when a folder that the copier made has its final permissions: the source's, and not
// those it had while being filled. False where a folder being filled cannot be told apart.
bool HasFinalPermissions(const Status& copy, const Status& source);

// The last call's failure, for a function that only says whether it worked.
SystemError OrLast(bool succeeded);

// True when the folder's filesystem keeps a file's number for as long as the file exists,
// across renames and whatever the system does with its caches.
bool KeepsFileNumbers(const Folder& folder);

// True when another machine serves the folder's filesystem (a network share).
bool OnNetworkFilesystem(const Folder& folder);

// Files copied at once onto a local disk unless the job says: where each file's flush waits
// for the disk on its own, several let the flushes overlap.
unsigned LocalDiskWorkers();

// The permissions that a program which does not choose them gives a new entry of that type:
// on POSIX systems 0666 for a file and 0777 for a folder, less the umask; on Windows none of
// the attributes kept.
std::uint32_t NewEntryPermissions(EntryType type);

// The largest file the folder's filesystem holds, as far as it is known.
std::uint64_t MaxFileSize(const Folder& folder);

// The coarsest step in which the folder's filesystem may keep times, when the system answers
// a change of times with the times asked for rather than those kept (FUSE); else 1 ns.
std::int64_t TimeStepFloor(const Folder& folder);

// What the folder's filesystem keeps, as its type tells without writing anything: the step
// of its modification times and whether it ignores letter case in names.
struct FilesystemNature {
    std::int64_t timeStep = 1;
    bool caseInsensitive = false;
    // FAT and exFAT give every file the same POSIX permissions, whatever it is given.
    bool keepsPermissions = true;
};
FilesystemNature NatureOf(const Folder& folder);

// True when the file's filesystem keeps the permissions it is given (FAT keeps no POSIX
// ones). Changes the permissions of the file, a probe of the copier's own.
bool KeepsPermissions(const File& probe);

// This computer's clock now, in its local time.
LocalTime LocalTimeNow();

// How many files and folders the process may hold open at once; SIZE_MAX for no limit.
std::size_t OpenFilesAtMost();

// Raises the soft limit of open files toward the hard one where there is one: a walk holds a
// folder open per level of the tree.
void RaiseOpenFileLimit();

// Keeps other copiers from writing into a folder while this one cleans up what an earlier,
// interrupted run left there: held from construction for as long as it lives.
class WriterLock {
public:
    explicit WriterLock(const Folder& folder);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool held() const { return held_; }

private:
    std::intptr_t handle_ = -1;
    bool held_ = false;
};

// Puts everything written to one filesystem on its device.
class FilesystemBarrier {
public:
    // Takes an open folder of the filesystem.
    explicit FilesystemBarrier(const Folder& folder);
    ~FilesystemBarrier();
    FilesystemBarrier(FilesystemBarrier&&) noexcept;
    FilesystemBarrier& operator=(FilesystemBarrier&&) noexcept;

    // False where the barrier cannot reach the files themselves (the volume cannot be
    // flushed without rights the user lacks): each file is then flushed before it is placed.
    bool ReachesFiles() const;
    // Returns nothing once everything is on the device, or the first error.
    SystemError Pass() const;

    struct Native;

private:
    std::unique_ptr<Native> native_;
};

// Nothing while the filesystem that holds the folder is there; otherwise why not: its driver
// no longer answers, `path` no longer leads to the volume `volume`, or the disk left.
SystemError FilesystemGone(const Folder& folder, const std::string& path, std::uint64_t volume);

struct CopyOutcome {
    SystemError error;
    bool cancelled = false;
    bool complete = false; // every byte of the size looked at is in place
    std::uint64_t bytes = 0;
};

// Copies file data in chunks, so that the caller can show progress and stop: in the kernel
// where it can, through a bounded buffer where it cannot.
class DataCopier {
public:
    // `onChunk(bytes)` runs after each chunk; false stops the copy.
    using ChunkHandler = std::function<bool(std::uint64_t)>;

    explicit DataCopier(std::size_t chunkBytes);
    ~DataCopier();
    DataCopier(const DataCopier&) = delete;
    DataCopier& operator=(const DataCopier&) = delete;

    // The first `source.size` bytes of `in` (what it held when it was looked at) into the
    // empty `out` on the volume `targetVolume`, never more, whatever the file grows to
    // meanwhile. The holes of a sparse file stay holes where the target can keep them.
    // `onChunk(bytes)` counts data and holes alike.
    CopyOutcome Copy(const File& in, const File& out, const Status& source,
                     std::uint64_t targetVolume, const ChunkHandler& onChunk);

    struct Native;

private:
    std::unique_ptr<Native> native_;
};

// Unicode's upper case of a letter, as filesystems that ignore letter case compare names.
char32_t UpperCase(char32_t letter);

// Paths as the list file and the command line give them.
bool IsSeparator(char c);
char PreferredSeparator();
// True for a path that names its place from the root of a drive or the system.
bool IsFullPath(std::string_view path);
// The path with every link in it resolved, or empty when it cannot be.
std::string RealPath(const std::string& path);
// True when the path ends in a link.
bool IsLinkPath(const std::string& path);

// Opens a file by its full path for reading, following a link there.
File OpenFile(const std::string& path, SystemError& error);
// Reads a small file whole; Failure::TooLarge beyond `maxBytes`, IsFolder for a folder and
// Unsupported for anything else that is not a file.
SystemError ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& bytes);
// The variable of this process's environment, as UTF-8; empty when it is not set. (A history
// file in a user's folder may be named outside the ANSI code page.)
std::string EnvironmentVariable(const char* name);
// Text in the system's own narrow encoding (the list file without a byte-order mark) as
// UTF-8: as it stands on POSIX systems, from the ANSI code page on Windows.
std::string NarrowTextToUtf8(std::string_view text);

} // namespace velcrest::copier
