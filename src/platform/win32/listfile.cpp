#include "platform/listfile.h"

#include "platform/errors.h"
#include "platform/win32/winapi.h"

#include <optional>

namespace velcrest {

namespace {

[[noreturn]] void ThrowLastError() {
    throw IoError(win32::SystemMessage(GetLastError()));
}

std::wstring UserTempFolder() {
    std::wstring path(MAX_PATH + 1, L'\0');
    path.resize(GetTempPathW(static_cast<DWORD>(path.size()), path.data()));
    // The variables may name the folder in its short 8.3 form.
    std::wstring longPath(GetLongPathNameW(path.c_str(), nullptr, 0), L'\0');
    const DWORD length =
        GetLongPathNameW(path.c_str(), longPath.data(), static_cast<DWORD>(longPath.size()));
    if (length == 0 || length >= longPath.size()) {
        return path;
    }
    longPath.resize(length);
    return longPath;
}

// The text in the ANSI code page, or nothing when a character has no place in it. Best-fit
// stand-ins are refused: "Ł" written as "L" would name another folder. A UTF-8 code page
// holds every character and does not take the question.
std::optional<std::string> InAnsiCodePage(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* const askUsedDefault = utf8 ? nullptr : &usedDefault;
    const int wideLength = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_ACP, flags, text.data(), wideLength, nullptr, 0,
                                         nullptr, askUsedDefault);
    if (size == 0 || usedDefault) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, flags, text.data(), wideLength, bytes.data(), size, nullptr,
                        askUsedDefault);
    return bytes;
}

std::optional<std::string> AnsiLines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) {
        const auto converted = InAnsiCodePage(win32::Widen(line));
        if (!converted) {
            return std::nullopt;
        }
        bytes += *converted + "\r\n";
    }
    return bytes;
}

std::string Utf16LinesWithByteOrderMark(const std::vector<std::string>& lines) {
    std::string bytes = "\xFF\xFE";
    for (const auto& line : lines) {
        for (const wchar_t unit : win32::Widen(line) + L"\r\n") {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
    }
    return bytes;
}

// Every line in the ANSI code page when they all fit it; otherwise the whole list as
// UTF-16LE with a byte-order mark, so that no path turns into another one.
std::string ListFileBytes(const std::vector<std::string>& lines) {
    auto ansi = AnsiLines(lines);
    return ansi ? std::move(*ansi) : Utf16LinesWithByteOrderMark(lines);
}

} // namespace

std::string CreateTempListFile() {
    wchar_t name[MAX_PATH];
    if (GetTempFileNameW(UserTempFolder().c_str(), L"tmp", 0, name) == 0) {
        ThrowLastError();
    }
    return win32::Narrow(name);
}

void WriteListFile(const std::string& path, const std::vector<std::string>& lines) {
    const std::string bytes = ListFileBytes(lines);
    const HANDLE file = CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ThrowLastError();
    }
    DWORD error = ERROR_SUCCESS;
    DWORD written = 0;
    if (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0) {
        error = GetLastError();
    } else if (written != bytes.size()) {
        error = ERROR_DISK_FULL;
    }
    if (CloseHandle(file) == 0 && error == ERROR_SUCCESS) {
        error = GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        throw IoError(win32::SystemMessage(error));
    }
}

bool DeleteListFile(const std::string& path) {
    return DeleteFileW(win32::Widen(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

} // namespace velcrest
