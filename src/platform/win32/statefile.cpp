/*
 * Keeps state files made of lines, which several processes may append to. An append takes the
 * lock, adds its line and, if the file is now over its limit, passes the whole text through the
 * caller's shrink and swaps the result in under the same lock. The lock sits on a neighbouring
 * file because the swap replaces the state file, and a lock on that would stay with the old one.
 * Readers take no lock.
 */
#include "platform/statefile.h"

#include "platform/errors.h"
#include "platform/win32/winapi.h"

#include <shlobj.h>

#include <filesystem>
#include <vector>

namespace velcrest {

namespace {

[[noreturn]] void Fail(const std::wstring& path, DWORD error) {
    throw IoError(win32::Narrow(path) + ": " + win32::SystemMessage(error));
}

// Owns one file handle and closes it once, hence no copying. CreateFileW reports failure as
// INVALID_HANDLE_VALUE, not as null.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// An exclusive lock on `path` + ".lock", held while it lives; every writer takes it.
class StateLock {
public:
    explicit StateLock(const std::wstring& path)
        : file_(CreateFileW((path + L".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (!file_.valid()) {
            Fail(path + L".lock", GetLastError());
        }
        // Offset zero and the greatest length cover the whole file, even an empty one, as a range
        // past the end can be locked. Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the
        // current holder.
        OVERLAPPED whole{};
        if (!LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
            Fail(path + L".lock", GetLastError());
        }
    }

private:
    Handle file_; // the lock goes with the handle
};

std::string ReadWhole(const std::wstring& path, bool& missing) {
    missing = false;
    Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            missing = true;
            return {};
        }
        Fail(path, error);
    }
    std::string content;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        content.append(buffer, read);
    }
    return content;
}

void WriteWhole(const std::wstring& path, const std::string& content) {
    // Beside the target, so the rename stays on one volume. The name is fixed and two writers
    // would collide on it: call this only with the StateLock held.
    const std::wstring temp = path + L".new";
    {
        Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!file.valid() ||
            !WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                       nullptr) ||
            written != content.size() || !FlushFileBuffers(file.get())) {
            const DWORD error = GetLastError();
            DeleteFileW(temp.c_str());
            Fail(path, error);
        }
    }
    // The block above has flushed and closed the new file: its content is on disk before it takes
    // over the name, and the move would fail while that unshared handle was open.
    if (!MoveFileExW(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temp.c_str());
        Fail(path, error);
    }
}

// True also for an empty file, or one whose end cannot be read.
bool EndsInLineBreak(HANDLE file) {
    LARGE_INTEGER size{};
    char last = '\n';
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(size.QuadPart - 1);
        at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
        DWORD read = 0;
        ReadFile(file, &last, 1, &read, &at);
    }
    return last == '\n';
}

} // namespace

std::string StateFolder() {
    PWSTR folder = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder))) {
        result = win32::Narrow(folder) + "\\Quenmoor";
    }
    // Must be freed whether or not the call succeeded; null is allowed.
    CoTaskMemFree(folder);
    return result;
}

void AppendToStateFile(const std::string& path, const std::string& line, std::size_t limit,
                       const std::function<std::string(const std::string&)>& shrink) {
    const std::wstring wide = win32::Widen(path);
    std::error_code error;
    // An error is left alone here: without the folder, opening the lock file next fails and
    // throws.
    std::filesystem::create_directories(std::filesystem::path(wide).parent_path(), error);
    const StateLock lock(wide);
    LARGE_INTEGER size{};
    {
        // FILE_APPEND_DATA without FILE_WRITE_DATA puts the write at the end of the file, wherever
        // the read in EndsInLineBreak left the position.
        Handle file(CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            Fail(wide, GetLastError());
        }
        // A last line without its break is closed first: with "ab" in the file, adding "cd" writes
        // "\ncd\n", so the two do not run together as "abcd".
        const std::string record = (EndsInLineBreak(file.get()) ? "" : "\n") + line + "\n";
        DWORD written = 0;
        if (!WriteFile(file.get(), record.data(), static_cast<DWORD>(record.size()), &written,
                       nullptr) ||
            written != record.size()) {
            Fail(wide, GetLastError());
        }
        GetFileSizeEx(file.get(), &size);
    }
    // The size includes the new line: with a limit of 100, 100 bytes stay and 101 are shrunk.
    // shrink runs under the lock, so an append to the same path from inside it would wait for
    // ever.
    if (static_cast<std::size_t>(size.QuadPart) > limit) {
        bool missing = false;
        WriteWhole(wide, shrink(ReadWhole(wide, missing)));
    }
}

std::string ReadStateFile(const std::string& path) {
    bool missing = false;
    return ReadWhole(win32::Widen(path), missing);
}

std::string ReadStateFileTail(const std::string& path, std::size_t bytes) {
    const std::wstring wide = win32::Widen(path);
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return {};
        }
        Fail(wide, error);
    }
    LARGE_INTEGER size{};
    GetFileSizeEx(file.get(), &size);
    const auto total = static_cast<std::size_t>(size.QuadPart);
    const std::size_t start = total > bytes ? total - bytes : 0;
    LARGE_INTEGER offset{};
    offset.QuadPart = static_cast<LONGLONG>(start);
    SetFilePointerEx(file.get(), offset, nullptr, FILE_BEGIN);
    std::string tail(total - start, '\0');
    DWORD read = 0;
    ReadFile(file.get(), tail.data(), static_cast<DWORD>(tail.size()), &read, nullptr);
    tail.resize(read);
    // A tail cut from mid-file may begin inside a line, so it loses everything up to its first
    // break. Of the 12 bytes "aaa\nbbb\nccc\n", the last 6 are "b\nccc\n", and "ccc\n" is
    // returned. Without a break in it, the tail comes back empty.
    if (start > 0) {
        const auto newline = tail.find('\n');
        tail.erase(0, newline == std::string::npos ? tail.size() : newline + 1);
    }
    return tail;
}

} // namespace velcrest
