/*
 * Wraps Win32 calls whose buffers, handles or allocated memory need care, so that callers work
 * with standard strings, vectors and optionals. UTF-8 text passes through Widen on its way to a W
 * function, and system messages and arguments return through Narrow, while RunningExecutablePath
 * keeps its path wide. The handle a RegistryKey holds can be passed to QueryValue.
 */
#include "platform/win32/winapi.h"

#include "platform/console.h"
#include "platform/unicode.h"

#include <shellapi.h>

#include <cstdio>
#include <ostream>

namespace velcrest::win32 {

std::wstring Widen(std::string_view text) {
    const std::u16string utf16 = Utf8ToUtf16(text);
    // wchar_t has 16 bits on Windows, so the UTF-16 units are copied one by one.
    return {utf16.begin(), utf16.end()};
}

std::string Narrow(std::wstring_view text) {
    return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

std::wstring RunningExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length proves it whole. Otherwise the buffer doubles: 260, 520, 1040.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::vector<std::string> ProgramArguments() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Narrow(words[i]));
    }
    // The words share one allocation, released by a single call once Narrow has copied them.
    LocalFree(words);
    return arguments;
}

void WriteToTheStartersConsole() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE) {
        return;
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        SetConsoleOutputCP(CP_UTF8);
        // Attaching does not connect the C streams, which were set up at start, so both are
        // reopened on the console.
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}

Utf8Console::Utf8Console() : before_(GetConsoleOutputCP()) {
    SetConsoleOutputCP(CP_UTF8);
}

Utf8Console::~Utf8Console() {
    // Buffered UTF-8 text must go out before the old code page returns, or it would show as wrong
    // characters.
    StandardOutput().flush();
    StandardError().flush();
    if (before_ != 0) {
        SetConsoleOutputCP(before_);
    }
}

std::string SystemMessage(DWORD error) {
    wchar_t* buffer = nullptr;
    // The system allocates the text and stores its address in buffer, hence the cast. Inserts such
    // as %1 stay as they are, because no arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "System error " + std::to_string(error);
    }
    return Narrow(text);
}

RegistryKey::~RegistryKey() {
    if (key_ != nullptr) {
        RegCloseKey(key_);
    }
}

bool RegistryKey::open(RegistryRoot root, const std::string& path, REGSAM access) {
    return RegOpenKeyExW(RootHandle(root), Widen(path).c_str(), 0, access, &key_) == ERROR_SUCCESS;
}

HKEY RootHandle(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

std::optional<RegistryValue> QueryValue(HKEY key, const std::wstring& name) {
    // Type and size first: data larger than a caller expects must be seen, not cut off.
    DWORD type = 0;
    DWORD size = 0;
    LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        RegistryValue value{type, std::vector<std::uint8_t>(size)};
        DWORD got = size;
        status = RegQueryValueExW(key, name.c_str(), nullptr, &type, value.data.data(), &got);
        if (status == ERROR_SUCCESS) {
            value.type = type;
            // The value may have shrunk since its size was asked, so the unused tail is cut.
            value.data.resize(got);
            return value;
        }
        // The value grew between the two calls: ask again with the new size.
        size = got;
    }
    return std::nullopt;
}

} // namespace velcrest::win32
