// The file layer on Windows: each folder held open with backup semantics and without delete
// sharing, so that it can be neither renamed nor removed while the copier works in it, and
// reached through its "\\?\" path (long paths work); reparse points are never followed below
// a listed folder: they are copied as links, or the copy says why it could not.
#include "copier/files.h"

#include "platform/win32/winapi.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace velcrest::copier {

using win32::Narrow;
using win32::Widen;

namespace {

// FILETIME counts 100 ns steps from the start of 1601; this is the count at the start of 1970.
// TimeOf subtracts it and FiletimeOf adds it, so the two must share the one value.
constexpr std::int64_t kUnixEpochIn100ns = 116'444'736'000'000'000;
// ERROR_DIRECTORY_NOT_SUPPORTED, which mingw's headers lack: a folder where a file was asked
// for.
constexpr int kIsAFolder = 336;
// These three bits are all that passes from a source to its copy as permissions. StatusOfHandle
// masks with them, and both KeepPermissions mask again, so no other attribute in the number
// reaches the system.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A folder held by the copier is shared for everything but its removal and renaming.
constexpr DWORD kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Must stay a multiple of 8: Refill allocates this many bytes as 64-bit numbers but tells the
// system of the full figure, and a remainder would be room that does not exist.
constexpr std::size_t kListingBytes = 64 * 1024;
constexpr std::size_t kCopyBuffer = 1024 * 1024;
// A link's text: a letter for what it stands in for (f a file, d a folder), then its
// reparse data as the system keeps it.
constexpr char kFileLink = 'f';
constexpr char kFolderLink = 'd';

// A File and a WriterLock keep their handle as an integer. INVALID_HANDLE_VALUE becomes -1 in that
// form, which is why File::Close and ~WriterLock use a plain -1 for "no handle".
HANDLE HandleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t Stored(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

// A step is 100 ns, so a FILETIME three steps past the start of 1970 gives 300 nanoseconds.
FileTime TimeOf(const LARGE_INTEGER& time) {
    return {(time.QuadPart - kUnixEpochIn100ns) * 100};
}

FILETIME FiletimeOf(FileTime time) {
    // Floor division, so that a time before 1970 rounds the way the system's own do.
    std::int64_t ticks = time.nanoseconds / 100;
    // C++ division drops the fraction towards zero, so a negative remainder needs one step more:
    // -150 ns gives -1 with remainder -50, and becomes -2 steps, that is -200 ns.
    if (time.nanoseconds % 100 < 0) {
        --ticks;
    }
    const auto value = static_cast<std::uint64_t>(ticks + kUnixEpochIn100ns);
    return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// Links are the reparse points that stand for another name: symbolic links and junctions.
// Others (a cloud file's placeholder, a deduplicated file) are files and folders as they
// look.
bool IsLinkTag(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

// The link test has to come first: a junction or a symbolic link to a folder carries the directory
// attribute too, and would otherwise be listed as a folder to walk into.
EntryType TypeOf(DWORD attributes, DWORD tag) {
    if (IsLinkTag(attributes, tag)) {
        return EntryType::Link;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryType::Directory : EntryType::File;
}

// Two queries are needed: the first gives size, volume and file number but no change time, the
// second gives the change time. The caller's status is written only once every query has
// succeeded, so a failure leaves it as it was.
SystemError StatusOfHandle(HANDLE handle, Status& status) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(handle, &info) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return SystemError::Last();
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // Only a reparse point has a tag worth asking for. For other entries the tag stays zero, and
    // IsLinkTag looks at the attribute before the tag.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        return SystemError::Last();
    }
    status.type = TypeOf(info.dwFileAttributes, tag.ReparseTag);
    status.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    // No separate question is asked about the space in use, so a sparse or compressed file shows
    // its full length here.
    status.allocated = status.size;
    status.accessed = TimeOf(basic.LastAccessTime);
    status.modified = TimeOf(basic.LastWriteTime);
    status.changed = TimeOf(basic.ChangeTime);
    // Volume serial number and file number together tell which entry this is, whatever path led to
    // it. WriterLock names its mutex from the pair, and FilesystemGone compares the first half.
    status.id = {info.dwVolumeSerialNumber,
                 static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    status.permissions = info.dwFileAttributes & kKeptAttributes;
    return {};
}

// The "\\?\" form of a full path, which the system takes as it stands: no length limit, and
// no name it would otherwise read as a device.
std::wstring LongPath(const std::string& path) {
    std::wstring wide = Widen(path);
    if (wide.starts_with(L"\\\\?\\")) {
        return wide;
    }
    // The first call returns the room needed with the terminator, the second the length without
    // it, so the resize trims the text: "C:\a" gives 5, then 4. When the first call fails, the
    // path goes back without a prefix.
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return wide;
    }
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
    // A share has a form of its own: "\\server\share" loses its two leading backslashes and
    // becomes "\\?\UNC\server\share". A drive path only gets the prefix put before it.
    if (full.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

HANDLE OpenFolderHandle(const std::wstring& path, DWORD flags) {
    // A source on a read-only medium, or one the user may read but not change, opens without
    // the right to give it back its times.
    HANDLE handle =
        CreateFileW(path.c_str(), kFolderAccess | FILE_WRITE_ATTRIBUTES, kFolderSharing, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    // Only a refusal of access is worth the second try. After any other failure nothing else is
    // called, so GetLastError still holds the reason when FolderAt reads it. A handle from the
    // second try cannot set times, and Folder::SetTimes then returns an error.
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        handle = CreateFileW(path.c_str(), kFolderAccess, kFolderSharing, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    }
    return handle;
}

// Opens any entry itself, a link too, to look at it or change its times.
HANDLE OpenEntry(const std::wstring& path, DWORD access) {
    // Without backup semantics CreateFileW does not open folders. The reparse flag makes a link
    // open as itself instead of its target, and changes nothing for entries that are not reparse
    // points.
    return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Closes its handle at the end of the scope. It cannot be copied, since two owners would close the
// same handle twice, and it tests false for both null and INVALID_HANDLE_VALUE, so a failed open
// can be put in it directly.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (*this) {
            CloseHandle(handle_);
        }
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

private:
    HANDLE handle_;
};

DWORD AttributesOf(const std::wstring& path) {
    return GetFileAttributesW(path.c_str());
}

// Runs `change` on an entry that may be read-only, which Windows, unlike POSIX systems, does
// not let be replaced or removed: the attribute goes first and comes back when the change
// fails.
template <typename Change> SystemError EvenIfReadOnly(const std::wstring& path, Change change) {
    // The change may run twice, so it must be repeatable after a failure, return true on success,
    // and leave its reason in GetLastError.
    if (change()) {
        return {};
    }
    // Taken before AttributesOf is called, because that call may overwrite the last error.
    const SystemError error = SystemError::Last();
    const DWORD attributes = AttributesOf(path);
    // The second try needs all of these: access was denied, the entry exists, it is read-only, and
    // the attribute could be cleared. If one is missing, the first error is the answer and the
    // entry keeps its attributes.
    if (error.code() != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        !SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        return error;
    }
    if (change()) {
        return {};
    }
    // Read before the attributes are put back, for the same reason: restoring them is a system
    // call that may change the last error.
    const SystemError again = SystemError::Last();
    SetFileAttributesW(path.c_str(), attributes);
    return again;
}

// Returns an empty name when the volume does not answer. Callers compare with the FAT names, so an
// unknown filesystem is handled like NTFS: file numbers kept, no size limit, 100 ns time steps.
std::string VolumeFilesystem(HANDLE handle) {
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, name,
                                       MAX_PATH + 1)) {
        return {};
    }
    return Narrow(name);
}

} // namespace

// --- errors ---

SystemError SystemError::FromCode(int code) {
    // Several system codes share one Failure, so that callers can decide without knowing Windows
    // codes; the code is kept beside it, and Message asks the system for its text. A code not
    // listed becomes Other.
    switch (code) {
    case ERROR_SUCCESS:
        return {};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return {Failure::NotFound, code};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return {Failure::Exists, code};
    case ERROR_DIR_NOT_EMPTY:
        return {Failure::NotEmpty, code};
    case kIsAFolder:
        return {Failure::IsFolder, code};
    // FolderAt and OpenForReading also raise this code themselves, when the entry they opened
    // turns out to be a link they must not follow.
    case ERROR_CANT_RESOLVE_FILENAME:
        return {Failure::IsLink, code};
    case ERROR_NOT_A_REPARSE_POINT:
        return {Failure::NotLink, code};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return {Failure::NoSpace, code};
    case ERROR_FILE_TOO_LARGE:
        return {Failure::TooLarge, code};
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return {Failure::NameNotAllowed, code};
    case ERROR_FILENAME_EXCED_RANGE:
        return {Failure::NameTooLong, code};
    case ERROR_NO_UNICODE_TRANSLATION:
        return {Failure::NameNotEncodable, code};
    case ERROR_PRIVILEGE_NOT_HELD:
        return {Failure::NotPermitted, code};
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
        return {Failure::Unsupported, code};
    default:
        return {Failure::Other, code};
    }
}

// Call this directly after the system call that failed; another call in between can replace the
// reason.
SystemError SystemError::Last() {
    return FromCode(static_cast<int>(GetLastError()));
}

std::string SystemError::Message() const {
    return win32::SystemMessage(static_cast<DWORD>(code_));
}

// --- files ---

File::operator bool() const {
    return HandleOf(handle_) != INVALID_HANDLE_VALUE;
}

SystemError File::GetStatus(Status& status) const {
    return StatusOfHandle(HandleOf(handle_), status);
}

SystemError File::Read(char* buffer, std::size_t size, std::size_t& got) const {
    DWORD read = 0;
    // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB. The caller may get fewer
    // bytes than it asked for and must go by `got`, which is 0 at the end of the file and is left
    // alone on failure.
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(HandleOf(handle_), buffer, asked, &read, nullptr)) {
        return SystemError::Last();
    }
    got = read;
    return {};
}

SystemError File::Write(std::string_view bytes) const {
    // Goes on until every byte is written, since a call may take only part and is asked for 1 GiB
    // at most: 3 GiB needs at least three calls. Empty input succeeds without a call. After an
    // error, some of the bytes may already be in the file.
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(HandleOf(handle_), bytes.data(), asked, &written, nullptr)) {
            return SystemError::Last();
        }
        bytes.remove_prefix(written);
    }
    return {};
}

void File::AdviseSequentialReading() const {
    // Files are opened for sequential reading from the start.
}

SystemError File::SetTimes(FileTime accessed, FileTime modified) const {
    const FILETIME access = FiletimeOf(accessed);
    const FILETIME write = FiletimeOf(modified);
    // The null pointer stands for the creation time, which is left as it is.
    return OrLast(SetFileTime(HandleOf(handle_), nullptr, &access, &write) != 0);
}

SystemError File::KeepPermissions(std::uint32_t sourcePermissions) const {
    const DWORD wanted = sourcePermissions & kKeptAttributes;
    // Zero attributes in FILE_BASIC_INFO mean "leave them", so there would be nothing to change.
    // The zero times in the structure below mean the same, so setting attributes does not disturb
    // times set earlier.
    if (wanted == 0) {
        return {};
    }
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = wanted;
    return OrLast(
        SetFileInformationByHandle(HandleOf(handle_), FileBasicInfo, &basic, sizeof basic) != 0);
}

SystemError File::Flush() const {
    return OrLast(FlushFileBuffers(HandleOf(handle_)) != 0);
}

SystemError File::Close() {
    if (!*this) {
        return {};
    }
    // The stored handle becomes -1 before the result is known, so a second Close finds nothing to
    // do and returns success, even when the first one failed.
    return OrLast(CloseHandle(HandleOf(std::exchange(handle_, -1))) != 0);
}

// --- folders ---

struct Folder::Native {
    // Takes over the open handle, which the destructor closes. Code that makes a Native must not
    // close the handle itself afterwards.
    Native(HANDLE folder, std::wstring longPath) : handle(folder), path(std::move(longPath)) {}
    ~Native() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    // A drive's root already ends in a backslash and gets no second one: "\\?\C:\" and "a" give
    // "\\?\C:\a", while "\\?\C:\src" gives "\\?\C:\src\a". Behind the prefix the system does not
    // tidy a path, so a doubled separator would not be forgiven.
    std::wstring Child(const std::string& name) const {
        return path + (path.ends_with(L'\\') ? L"" : L"\\") + Widen(name);
    }

    bool Refill() {
        // The buffer comes with the first listing, so a folder opened only to hold it or to reach
        // its entries does not pay for 64 KiB.
        if (buffer.empty()) {
            buffer.resize(kListingBytes / sizeof(LONGLONG));
        }
        // The first request restarts the listing from its beginning; later ones go on where the
        // handle stopped. Asking for a restart each time would return the first batch for ever.
        const FILE_INFO_BY_HANDLE_CLASS kind =
            started ? FileIdBothDirectoryInfo : FileIdBothDirectoryRestartInfo;
        started = true;
        if (!GetFileInformationByHandleEx(handle, kind, buffer.data(), kListingBytes)) {
            const DWORD why = GetLastError();
            // Running out of entries is the normal end and is stored as success. Other codes stay
            // in `error`, where ReadingError finds them. Either way `ended` stops further
            // requests.
            error = why == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : why;
            ended = true;
            return false;
        }
        next = reinterpret_cast<const char*>(buffer.data());
        return true;
    }

    HANDLE handle;
    std::wstring path;
    // The whole size the system is told of, aligned as its entries' 64-bit numbers ask.
    std::vector<LONGLONG> buffer;
    // The entry to hand out next, inside the buffer; null when the batch is used up, which makes
    // Folder::Next call Refill.
    const char* next = nullptr;
    bool started = false;
    bool ended = false;
    DWORD error = ERROR_SUCCESS;
};

namespace {

// Opens first and then examines the open handle, not the path, so the answer holds for the very
// entry that was opened. With FILE_FLAG_OPEN_REPARSE_POINT in the flags a link is opened itself
// and refused below; with 0 the system follows it to its target.
std::unique_ptr<Folder::Native> FolderAt(const std::wstring& path, DWORD flags,
                                         SystemError& error) {
    const HANDLE handle = OpenFolderHandle(path, flags);
    if (handle == INVALID_HANDLE_VALUE) {
        error = SystemError::Last();
        return nullptr;
    }
    // From here on the Native owns the handle, so each early return below also closes it.
    auto native = std::make_unique<Folder::Native>(handle, path);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        error = SystemError::Last();
        return nullptr;
    }
    if (IsLinkTag(tag.FileAttributes, tag.ReparseTag)) {
        error = SystemError::FromCode(ERROR_CANT_RESOLVE_FILENAME);
        return nullptr;
    }
    // Backup semantics open plain files as readily as folders, so a file has to be turned away
    // here.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = SystemError::FromCode(ERROR_DIRECTORY);
        return nullptr;
    }
    error = {};
    return native;
}

HANDLE FolderHandle(const Folder& folder) {
    return folder.native().handle;
}

} // namespace

// These are defaulted here and not in the class because the unique_ptr can destroy a Native only
// where that type is complete.
Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;
Folder::Folder(std::unique_ptr<Native> native) : native_(std::move(native)) {}

// The path the user names may lead through a link, and the link is followed. OpenFolder, for the
// entries below, refuses links instead.
Folder Folder::Open(const std::string& path, SystemError& error) {
    return Folder(FolderAt(LongPath(path), 0, error));
}

Folder::operator bool() const {
    return native_ != nullptr;
}

Folder Folder::OpenFolder(const std::string& name, SystemError& error) const {
    return Folder(FolderAt(native_->Child(name), FILE_FLAG_OPEN_REPARSE_POINT, error));
}

// The new handle has a listing of its own that starts at the beginning, whatever this folder has
// already handed out. The flags are 0 because the path may be one that Open reached through a
// link.
Folder Folder::Reopen(SystemError& error) const {
    return Folder(FolderAt(native_->path, 0, error));
}

SystemError Folder::MakeFolder(const std::string& name) const {
    return OrLast(CreateDirectoryW(native_->Child(name).c_str(), nullptr) != 0);
}

SystemError Folder::GetStatus(Status& status) const {
    return StatusOfHandle(native_->handle, status);
}

SystemError Folder::StatusOf(const std::string& name, Status& status) const {
    // Asks only for the right to read attributes, so an entry whose data cannot be read still
    // gives its status. A link reports on itself, not on its target.
    const OwnedHandle entry(OpenEntry(native_->Child(name), FILE_READ_ATTRIBUTES));
    if (!entry) {
        return SystemError::Last();
    }
    return StatusOfHandle(entry.get(), status);
}

File Folder::OpenForReading(const std::string& name, SystemError& error) const {
    const std::wstring path = native_->Child(name);
    constexpr DWORD kFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN;
    // The first open takes the entry itself, so that a link can be recognised before anything is
    // read through it. Only a reparse point that is no link is opened a second time, with the
    // system free to resolve it.
    File file(Stored(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 kFlags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (!file) {
        error = SystemError::Last();
        return file;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(HandleOf(file.handle()), FileAttributeTagInfo, &tag,
                                      sizeof tag)) {
        error = SystemError::Last();
        return {};
    }
    error = {};
    if (IsLinkTag(tag.FileAttributes, tag.ReparseTag)) {
        error = SystemError::FromCode(ERROR_CANT_RESOLVE_FILENAME);
        return {};
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A placeholder's data comes through its filter: the file is opened as one.
        file = File(Stored(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                                       OPEN_EXISTING, kFlags, nullptr)));
        error = OrLast(static_cast<bool>(file));
    }
    return file;
}

File Folder::MakeFile(const std::string& name, std::uint32_t sourcePermissions,
                      SystemError& error) const {
    // The attributes that do not stop the writing come at once; read-only comes last.
    const DWORD attributes = (sourcePermissions & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) |
                             FILE_ATTRIBUTE_NORMAL;
    // CREATE_NEW makes a name already taken an error, so an existing file is never overwritten
    // here. While the handle is open, others may read the file but not write to it or delete it.
    File file(Stored(CreateFileW(native_->Child(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    error = OrLast(static_cast<bool>(file));
    return file;
}

SystemError Folder::CreateLink(const std::string& name, const std::string& text) const {
    // The text must be in the form ReadLink makes: one letter and at least one byte of reparse
    // data. Anything else is refused before an entry is created.
    if (text.size() < 2 || (text.front() != kFileLink && text.front() != kFolderLink)) {
        return SystemError::FromCode(ERROR_INVALID_REPARSE_DATA);
    }
    const std::wstring path = native_->Child(name);
    const bool folder = text.front() == kFolderLink;
    // Reparse data can only be put on an entry that exists, so an empty folder or file is made
    // first. The temporary OwnedHandle closes the new file within this condition; it shares
    // nothing, and if it stayed open the OpenEntry below would fail.
    if (folder ? !CreateDirectoryW(path.c_str(), nullptr)
               : !OwnedHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr))) {
        return SystemError::Last();
    }
    SystemError error;
    {
        // The inner block closes this handle before the clean-up below, which removes the entry by
        // its path.
        const OwnedHandle link(OpenEntry(path, GENERIC_WRITE));
        DWORD ignored = 0;
        // The letter is skipped, because the system expects the reparse data alone. If the entry
        // did not open, `&&` leaves out the control call and the open's own error remains.
        error = OrLast(link && DeviceIoControl(link.get(), FSCTL_SET_REPARSE_POINT,
                                               const_cast<char*>(text.data() + 1),
                                               static_cast<DWORD>(text.size() - 1), nullptr, 0,
                                               &ignored, nullptr));
    }
    // Without this a failed link would leave an empty file or folder under its name. The error was
    // stored before, so the removal cannot replace it.
    if (error) {
        folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    }
    return error;
}

SystemError Folder::ReadLink(const std::string& name, std::string& text) const {
    const OwnedHandle link(OpenEntry(native_->Child(name), FILE_READ_ATTRIBUTES));
    if (!link) {
        return SystemError::Last();
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        return SystemError::Last();
    }
    // A cloud placeholder also has reparse data, but it is a file as it looks, so it is answered
    // with NotLink instead of being copied as a link.
    if (!IsLinkTag(tag.FileAttributes, tag.ReparseTag)) {
        return SystemError::FromCode(ERROR_NOT_A_REPARSE_POINT);
    }
    // The largest size reparse data can have, so one call is enough and there is no need to grow
    // the buffer and ask again.
    std::vector<char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    if (!DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                         static_cast<DWORD>(data.size()), &got, nullptr)) {
        return SystemError::Last();
    }
    // The letter records whether the link itself is a folder entry, which CreateLink needs in
    // order to make the right kind. A junction with 100 bytes of reparse data gives 101 bytes: 'd'
    // and those 100.
    text.assign(1, (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kFolderLink : kFileLink);
    text.append(data.data(), got);
    return {};
}

SystemError Folder::Rename(const std::string& from, const std::string& to, bool replace) const {
    return RenameInto(from, *this, to, replace);
}

SystemError Folder::RenameInto(const std::string& from, const Folder& into, const std::string& to,
                               bool replace) const {
    const std::wstring source = native_->Child(from);
    const std::wstring target = into.native_->Child(to);
    // Write-through makes the call return only when the move has reached the disk. Copying is not
    // allowed by these flags, so a target on another volume fails instead of turning into a slow
    // copy.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    // The target is the entry checked for read-only, since it is the one being replaced.
    const SystemError error = EvenIfReadOnly(
        target, [&] { return MoveFileExW(source.c_str(), target.c_str(), flags) != 0; });
    const DWORD attributes = AttributesOf(target);
    // Windows only says "access denied" when a file would replace a folder. Looking at the target
    // tells this case from a real refusal, and the caller gets IsFolder.
    if (error.code() == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return SystemError::FromCode(kIsAFolder);
    }
    return error;
}

SystemError Folder::Remove(const std::string& name) const {
    const std::wstring path = native_->Child(name);
    // If the attributes cannot be read, the entry is taken for a file and DeleteFileW supplies the
    // error. A real folder takes the folder branch too, but RemoveDirectoryW removes it only when
    // it is empty.
    const DWORD attributes = AttributesOf(path);
    // A link to a folder is removed as a folder: the link goes, not what it leads to.
    const bool folderLink =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return EvenIfReadOnly(path, [&] {
        return (folderLink ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) != 0;
    });
}

SystemError Folder::RemoveFolder(const std::string& name) const {
    const std::wstring path = native_->Child(name);
    // Removes an empty folder only; one with entries left in it comes back as NotEmpty.
    return EvenIfReadOnly(path, [&] { return RemoveDirectoryW(path.c_str()) != 0; });
}

SystemError Folder::SetTimes(FileTime accessed, FileTime modified) const {
    const FILETIME access = FiletimeOf(accessed);
    const FILETIME write = FiletimeOf(modified);
    // Works through the held handle, so it needs the write right that OpenFolderHandle asks for
    // first. The null keeps the creation time.
    return OrLast(SetFileTime(native_->handle, nullptr, &access, &write) != 0);
}

SystemError Folder::SetTimesOf(const std::string& name, FileTime accessed,
                               FileTime modified) const {
    // Opened without following links, so a link gets times of its own and its target keeps its
    // times.
    const OwnedHandle entry(OpenEntry(native_->Child(name), FILE_WRITE_ATTRIBUTES));
    const FILETIME access = FiletimeOf(accessed);
    const FILETIME write = FiletimeOf(modified);
    return OrLast(entry && SetFileTime(entry.get(), nullptr, &access, &write) != 0);
}

SystemError Folder::KeepPermissions(std::uint32_t sourcePermissions) const {
    // Unlike the version for files, zero is written out here, as FILE_ATTRIBUTE_NORMAL: a folder
    // that was hidden loses that attribute when its source has none of the three.
    const DWORD wanted = sourcePermissions & kKeptAttributes;
    return OrLast(SetFileAttributesW(native_->path.c_str(),
                                     wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL) != 0);
}

bool Folder::Next(Entry& entry) const {
    Native& native = *native_;
    for (;;) {
        // Asks for a new batch only when the present one is used up and the end has not been seen,
        // so calling again after the end keeps returning false.
        if (native.next == nullptr && (native.ended || !native.Refill())) {
            return false;
        }
        const auto* item = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(native.next);
        // The offset counts from this entry to the next, and 0 marks the last one of the batch.
        // `item` stays valid after the step, as the buffer changes only in Refill.
        native.next = item->NextEntryOffset != 0 ? native.next + item->NextEntryOffset : nullptr;
        // The name has no terminator and its length is in bytes: 10 bytes are 5 characters.
        const std::wstring_view name(item->FileName, item->FileNameLength / sizeof(wchar_t));
        if (name == L"." || name == L"..") {
            continue;
        }
        entry.name = Narrow(name);
        // A reparse point's tag is where the extended attributes' size would be.
        entry.type = TypeOf(item->FileAttributes, item->EaSize);
        // Only a plain file's size is given as known; for links and folders the number below must
        // not be relied on.
        entry.sizeKnown = entry.type == EntryType::File;
        entry.size = static_cast<std::uint64_t>(item->EndOfFile.QuadPart);
        return true;
    }
}

// Next returns false both at the end and on failure. Ask here afterwards: no error means the
// listing was complete.
SystemError Folder::ReadingError() const {
    return SystemError::FromCode(static_cast<int>(native_->error));
}

// --- what a filesystem keeps ---

bool HasFinalPermissions(const Status&, const Status&) {
    // A folder being filled has no attributes of its own to tell it from a finished one.
    return false;
}

bool KeepsFileNumbers(const Folder& folder) {
    // FAT and exFAT number a file by where its entry lies: a rename gives it another number.
    const std::string filesystem = VolumeFilesystem(FolderHandle(folder));
    // A filesystem whose name could not be read counts as one that keeps its numbers.
    return filesystem != "FAT" && filesystem != "FAT32" && filesystem != "exFAT";
}

bool OnNetworkFilesystem(const Folder& folder) {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetFinalPathNameByHandleW(FolderHandle(folder), path, MAX_PATH + 1,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // On success the length leaves out the terminator; for a path that does not fit, it is the
    // room needed. Anything above MAX_PATH therefore means the buffer holds no path, and the
    // answer is false.
    if (length == 0 || length > MAX_PATH) {
        return false;
    }
    const std::wstring_view finalPath(path, length);
    if (finalPath.starts_with(L"\\\\?\\UNC\\")) {
        return true;
    }
    // A drive letter mapped to a share.
    const std::wstring_view drive =
        finalPath.starts_with(L"\\\\?\\") ? finalPath.substr(4) : finalPath;
    // GetDriveTypeW wants the root with its backslash, so "Z:\dir" is asked about as "Z:\". A path
    // without a drive letter counts as local.
    return drive.size() >= 2 && drive[1] == L':' &&
           GetDriveTypeW((std::wstring(drive.substr(0, 2)) + L"\\").c_str()) == DRIVE_REMOTE;
}

std::uint32_t NewEntryPermissions(EntryType) {
    return 0;
}

// FlushFileBuffers waits for one file at a time: four files at once copied 2,000 small files
// 1.8 times as fast as one, and more were no faster.
unsigned LocalDiskWorkers() {
    return 4;
}

std::uint64_t MaxFileSize(const Folder& folder) {
    const std::string filesystem = VolumeFilesystem(FolderHandle(folder));
    // FAT stores a file's size in 32 bits, so the largest is 4,294,967,295 bytes, one less than 4
    // GiB. Other filesystems, unknown ones included, are given no limit.
    return filesystem == "FAT" || filesystem == "FAT32" ? 4ull * 1024 * 1024 * 1024 - 1
                                                        : UINT64_MAX;
}

std::int64_t TimeStepFloor(const Folder&) {
    // Windows answers with the times a filesystem keeps, which the probe then sees.
    return 1;
}

FilesystemNature NatureOf(const Folder& folder) {
    const std::string filesystem = VolumeFilesystem(FolderHandle(folder));
    if (filesystem == "FAT" || filesystem == "FAT32") {
        // The first number is the time step in nanoseconds, here two seconds: source times less
        // than that apart can become equal on the copy.
        return {2'000'000'000, true};
    }
    if (filesystem == "exFAT") {
        return {10'000'000, true};
    }
    // NTFS, ReFS and shares: Windows keeps times in steps of 100 ns and ignores case.
    return {100, true};
}

// Sets the hidden attribute and reads it back, because a filesystem may accept the call and keep
// nothing. The probe stays hidden afterwards, so it should be a file made for this purpose, open
// for writing.
bool KeepsPermissions(const File& probe) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_HIDDEN;
    BY_HANDLE_FILE_INFORMATION info{};
    const HANDLE handle = HandleOf(probe.handle());
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) &&
           GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

LocalTime LocalTimeNow() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

std::size_t OpenFilesAtMost() {
    // A process may hold millions of handles: far more than any walk.
    return SIZE_MAX;
}

void RaiseOpenFileLimit() {
    // Nothing to raise: see OpenFilesAtMost.
}

// A named mutex of the folder's identity, in the session of the user who runs the copier.
WriterLock::WriterLock(const Folder& folder) {
    Status status;
    if (folder.GetStatus(status)) {
        return;
    }
    // Built from the folder's identity and not its path, so two spellings of one folder meet at
    // the same mutex. Volume 12 and file number 34 give "Local\velcrest-copy-12-34".
    const std::wstring name = L"Local\\velcrest-copy-" + std::to_wstring(status.id.volume) + L"-" +
                              std::to_wstring(status.id.index);
    // If the mutex exists already, this opens it. FALSE asks for no ownership at creation; the
    // wait below is what decides who holds it.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        return;
    }
    handle_ = Stored(mutex);
    // A wait of zero never blocks: the lock is had at once or not at all. An abandoned mutex,
    // whose holder ended without releasing it, passes to this thread and counts as held.
    const DWORD waited = WaitForSingleObject(mutex, 0);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

WriterLock::~WriterLock() {
    if (handle_ == -1) {
        return;
    }
    // Only the thread that owns a mutex can release it, so a lock that was held must be destroyed
    // on the thread that made it. One that was not held just closes its handle.
    if (held_) {
        ReleaseMutex(HandleOf(handle_));
    }
    CloseHandle(HandleOf(handle_));
}

// --- the barrier ---

// Flushing a volume writes out everything the system holds for it, files and folders alike;
// it takes a handle of the volume, which a user without administrator rights cannot open.
// Then every file is flushed before it is placed, and placed with a write-through rename:
// that is as far as such a user can reach.
struct FilesystemBarrier::Native {
    ~Native() {
        if (volume != INVALID_HANDLE_VALUE) {
            CloseHandle(volume);
        }
    }

    HANDLE volume = INVALID_HANDLE_VALUE;
};

namespace {

// "\\.\R:" or "\\?\Volume{...}" for the volume that holds the folder.
std::wstring VolumeDevice(const Folder& folder) {
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(folder.native().path.c_str(), root, MAX_PATH + 1)) {
        return {};
    }
    wchar_t volume[MAX_PATH + 1] = {};
    // The volume's name comes with a trailing backslash, which has to go: with it, CreateFileW
    // would open the volume's root folder and not the volume.
    if (GetVolumeNameForVolumeMountPointW(root, volume, MAX_PATH + 1)) {
        std::wstring name = volume;
        if (name.ends_with(L'\\')) {
            name.pop_back();
        }
        return name;
    }
    // Some volumes have no such name, so the drive letter serves instead: "\\?\R:\" loses its
    // prefix and becomes "\\.\R:". A root without a letter, such as a share's, gives an empty
    // result and the barrier stays without a volume.
    std::wstring path = root;
    if (path.starts_with(L"\\\\?\\")) {
        path = path.substr(4);
    }
    return path.size() >= 2 && path[1] == L':' ? L"\\\\.\\" + path.substr(0, 2) : std::wstring();
}

} // namespace

FilesystemBarrier::FilesystemBarrier(const Folder& folder) : native_(std::make_unique<Native>()) {
    const std::wstring device = VolumeDevice(folder);
    if (device.empty()) {
        return;
    }
    // Flushing needs the right to write, although nothing is written through this handle. Both
    // kinds of sharing are allowed because the volume is in use by others.
    native_->volume =
        CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // A volume that opens may still refuse to be flushed (a network redirector, Wine): learn
    // it now, while each file can still be flushed before it is placed.
    if (native_->volume != INVALID_HANDLE_VALUE && !FlushFileBuffers(native_->volume)) {
        // The handle is set to invalid as it is closed, so ReachesFiles answers false and the
        // destructor does not close it again.
        CloseHandle(std::exchange(native_->volume, INVALID_HANDLE_VALUE));
    }
}

FilesystemBarrier::~FilesystemBarrier() = default;
FilesystemBarrier::FilesystemBarrier(FilesystemBarrier&&) noexcept = default;
FilesystemBarrier& FilesystemBarrier::operator=(FilesystemBarrier&&) noexcept = default;

bool FilesystemBarrier::ReachesFiles() const {
    return native_->volume != INVALID_HANDLE_VALUE;
}

// Without a volume this succeeds and does nothing, so success means data on disk only when
// ReachesFiles is true. Otherwise the caller has to flush each file itself.
SystemError FilesystemBarrier::Pass() const {
    if (!ReachesFiles()) {
        return {};
    }
    return OrLast(FlushFileBuffers(native_->volume) != 0);
}

// Returns no error while the filesystem is still there. The held folder must answer, and the path
// must still lead to the volume with this serial number. If another volume now answers at the
// path, the result is ERROR_DEV_NOT_EXIST.
SystemError FilesystemGone(const Folder& folder, const std::string& path, std::uint64_t volume) {
    Status status;
    if (const SystemError error = folder.GetStatus(status)) {
        return error;
    }
    const OwnedHandle now(OpenEntry(LongPath(path), FILE_READ_ATTRIBUTES));
    if (!now) {
        return SystemError::Last();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(now.get(), &info)) {
        return SystemError::Last();
    }
    return info.dwVolumeSerialNumber == volume ? SystemError()
                                               : SystemError::FromCode(ERROR_DEV_NOT_EXIST);
}

// --- data ---

struct DataCopier::Native {
    std::size_t chunkBytes = 0;
    // Kept from one Copy to the next, so many small files share one allocation. For the same
    // reason two threads must not copy through one DataCopier at the same time.
    std::vector<char> buffer;
};

DataCopier::DataCopier(std::size_t chunkBytes) : native_(std::make_unique<Native>()) {
    native_->chunkBytes = chunkBytes;
}

DataCopier::~DataCopier() = default;

CopyOutcome DataCopier::Copy(const File& in, const File& out, const Status& source, std::uint64_t,
                             const ChunkHandler& onChunk) {
    std::vector<char>& buffer = native_->buffer;
    if (buffer.empty()) {
        // The smaller of the two sizes wins: a chunk of 4 MiB still gives a 1 MiB buffer, one of
        // 64 KiB gives 64 KiB. A chunk size of zero would leave no room to read into, so callers
        // must pass more.
        buffer.resize(std::min(native_->chunkBytes, kCopyBuffer));
    }
    CopyOutcome outcome;
    // Copies up to the size seen in `source`, so bytes appended to the file since then are left
    // out. With a 1 MiB buffer and full reads, 2.5 MiB takes steps of 1, 1 and 0.5 MiB. An empty
    // file skips the loop and is complete at once.
    while (outcome.bytes < source.size) {
        const auto asked = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer.size(), source.size - outcome.bytes));
        std::size_t got = 0;
        if ((outcome.error = in.Read(buffer.data(), asked, got))) {
            return outcome;
        }
        if (got == 0) {
            // The file shrank; the caller sees that it changed.
            return outcome;
        }
        if ((outcome.error = out.Write(std::string_view(buffer.data(), got)))) {
            return outcome;
        }
        outcome.bytes += got;
        // The chunk is already written and counted when the handler is asked. If it refuses after
        // the last chunk, the outcome is still cancelled and not complete.
        if (!onChunk(got)) {
            outcome.cancelled = true;
            return outcome;
        }
    }
    outcome.complete = true;
    return outcome;
}

// --- names and paths ---

char32_t UpperCase(char32_t letter) {
    wchar_t units[2];
    int length = 1;
    if (letter < 0x10000) {
        units[0] = static_cast<wchar_t>(letter);
    } else {
        // wchar_t has 16 bits here, so a letter from 0x10000 up is split into a surrogate pair.
        // For 0x10428 the offset is 0x428, giving 0xD801 and 0xDC28; the return below puts such a
        // pair together again.
        const char32_t offset = letter - 0x10000;
        units[0] = static_cast<wchar_t>(0xD800 + (offset >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + (offset & 0x3FF));
        length = 2;
    }
    wchar_t upper[2];
    // The invariant locale keeps the result the same for every user's language. If the call fails
    // or the result has another length, the letter comes back unchanged.
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, units, length, upper, 2, nullptr,
                      nullptr, 0) != length) {
        return letter;
    }
    if (length == 1) {
        return upper[0];
    }
    return 0x10000 + ((static_cast<char32_t>(upper[0]) - 0xD800) << 10) +
           (static_cast<char32_t>(upper[1]) - 0xDC00);
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

char PreferredSeparator() {
    return '\\';
}

bool IsFullPath(std::string_view path) {
    // "C:\a" is full, but "C:a" is not, as it depends on the drive's current folder, and neither
    // is "\a". The cast matters: isalpha is undefined for negative values, which bytes above 127
    // can be.
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                       path[1] == ':' && IsSeparator(path[2]);
    const bool network = path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]);
    return drive || network;
}

std::string RealPath(const std::string& path) {
    // Without the reparse flag the system follows links to the end, so the handle is that of the
    // real entry. A path that cannot be opened gives an empty string.
    const OwnedHandle entry(CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr));
    if (!entry) {
        return {};
    }
    std::wstring real(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(entry.get(), real.data(), static_cast<DWORD>(real.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return {};
        }
        // On success the length leaves out the terminator and so is below the buffer's size.
        // Otherwise it is the room needed: the buffer grows to that and the question is asked
        // again, in a loop because the path may have changed meanwhile.
        if (length < real.size()) {
            real.resize(length);
            break;
        }
        real.resize(length);
    }
    // Takes the prefix off again: "\\?\UNC\server\share" drops 8 characters and becomes
    // "\\server\share", and "\\?\C:\a" drops 4 and becomes "C:\a".
    if (real.starts_with(L"\\\\?\\UNC\\")) {
        return Narrow(L"\\\\" + real.substr(8));
    }
    return Narrow(real.starts_with(L"\\\\?\\") ? real.substr(4) : real);
}

// Also false when the path cannot be opened or examined, so false does not prove that the entry
// exists.
bool IsLinkPath(const std::string& path) {
    const OwnedHandle entry(OpenEntry(LongPath(path), FILE_READ_ATTRIBUTES));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return entry &&
           GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
           IsLinkTag(tag.FileAttributes, tag.ReparseTag);
}

File OpenFile(const std::string& path, SystemError& error) {
    // Links are followed here, unlike in Folder::OpenForReading.
    File file(Stored(CreateFileW(LongPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    error = OrLast(static_cast<bool>(file));
    return file;
}

std::string EnvironmentVariable(const char* name) {
    const std::wstring wideName = Widen(name);
    // This size includes the terminator and the second call's length does not, so "abc" gives 4
    // and then 3. A variable that is not set and one that is empty both come back as an empty
    // string.
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(wideName.c_str(), value.data(), size));
    return Narrow(value);
}

std::string NarrowTextToUtf8(std::string_view text) {
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered before it
    // is called.
    if (text.empty()) {
        return {};
    }
    // Goes from the system's ANSI code page by way of UTF-16. The first call only counts; as the
    // length is given explicitly, no terminator is counted or written and `wide` has exactly the
    // right size.
    const int size =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return Narrow(wide);
}

} // namespace velcrest::copier
