/*
 * Tells whether a path names a file or a folder, compares names as Windows does, and hands work on
 * path text to winpath. The existence checks take two steps: EntryAttributes looks at the named
 * entry itself, and only when that is a link does TargetAttributes open what it leads to. A failed
 * system call ends as a plain no or an empty optional, not as an exception.
 */
#include "platform/paths.h"

#include "platform/win32/winapi.h"
#include "platform/winpath.h"

namespace velcrest {

namespace {

// Every bit of this value is set, so IsLink and IsDirectory would both say yes to it: compare with
// it before testing a flag.
constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

bool IsLink(DWORD attributes) {
    // Junctions and mount points carry this flag as well as symbolic links.
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsDirectory(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The attributes of the named entry itself (a link, not its target). A file the system
// keeps locked (the page file, say) refuses GetFileAttributesW but is still listed.
DWORD EntryAttributes(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool locked = attributes == kNoAttributes && GetLastError() == ERROR_SHARING_VIOLATION;
    // Given a wildcard, FindFirstFileW would report the first match, not the entry named.
    if (!locked || path.find_first_of(L"*?") != std::wstring::npos) {
        return attributes;
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return kNoAttributes;
    }
    FindClose(search);
    return found.dwFileAttributes;
}

// The attributes of what a link leads to, when it can be opened.
DWORD TargetAttributes(const std::wstring& path) {
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open goes through the link;
    // FILE_FLAG_BACKUP_SEMANTICS is what lets it open a folder.
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return kNoAttributes;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return known ? info.dwFileAttributes : kNoAttributes;
}

} // namespace

bool FileExists(const std::string& path, bool followLinks) {
    const std::wstring wide = win32::Widen(path);
    DWORD attributes = EntryAttributes(wide);
    if (attributes != kNoAttributes && IsLink(attributes)) {
        // Unfollowed, a link counts as a file even when it leads to a folder or to nothing.
        if (!followLinks) {
            return true;
        }
        attributes = TargetAttributes(wide);
    }
    return attributes != kNoAttributes && !IsDirectory(attributes);
}

bool DirectoryExists(const std::string& path) {
    const std::wstring wide = win32::Widen(path);
    DWORD attributes = EntryAttributes(wide);
    if (attributes != kNoAttributes && IsLink(attributes)) {
        attributes = TargetAttributes(wide);
    }
    return attributes != kNoAttributes && IsDirectory(attributes);
}

std::optional<bool> ReadDirectoryAttribute(const std::string& path) {
    const std::wstring wide = win32::Widen(path);
    DWORD attributes = EntryAttributes(wide);
    // Empty only when the entry itself gives no attributes; a link whose target cannot be opened
    // gives false instead.
    if (attributes == kNoAttributes) {
        return std::nullopt;
    }
    if (IsLink(attributes)) {
        attributes = TargetAttributes(wide);
    }
    return attributes != kNoAttributes && IsDirectory(attributes);
}

bool SameName(const std::string& a, const std::string& b) {
    const std::wstring first = win32::Widen(a);
    const std::wstring second = win32::Widen(b);
    // An ordinal comparison that ignores case does not vary with the user's locale: "Readme" and
    // "README" are one name.
    return CompareStringOrdinal(first.c_str(), static_cast<int>(first.size()), second.c_str(),
                                static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
}

NameRules PlatformNameRules() {
    return {LetterCase::Ignored, true};
}

std::string NativeSeparators(const std::string& path) {
    return winpath::NativeSeparators(path);
}

bool IsValidPathChars(const std::string& path, bool allowWildcards) {
    return winpath::HasValidChars(path, allowWildcards);
}

bool IsFolderName(const std::string& name) {
    return winpath::IsFolderName(name);
}

std::string JoinPath(const std::string& root, const std::string& name) {
    return winpath::Join(root, name);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    return winpath::IncludeTrailingDelimiter(path);
}

std::string ExtractFilePath(const std::string& path) {
    return winpath::DirectoryPart(path);
}

std::string ExtractFileName(const std::string& path) {
    return winpath::LastComponent(path);
}

} // namespace velcrest
