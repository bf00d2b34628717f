#pragma once

#include "platform/keystore.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Helpers shared by the Win32 implementations of the platform services.
namespace velcrest::win32 {

// The core's UTF-8 text as the wide strings of the W functions, and back.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The full path of the running program's file, or empty when the system does not tell it.
std::wstring RunningExecutablePath();

// The program's arguments, the program's name first, as UTF-8.
std::vector<std::string> ProgramArguments();

// A window program has no console of its own: it writes where its output was sent, else to
// the console of whoever started it, when there is one.
void WriteToTheStartersConsole();

// The console shows UTF-8 while the program writes; whoever started it gets its code page
// back.
class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT before_;
};

// The system's text for an error code, without the line break it ends with.
std::string SystemMessage(DWORD error);

// An open registry key, closed when it goes out of scope.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens an existing key; false when it is missing or the access is refused.
    bool open(RegistryRoot root, const std::string& path, REGSAM access);

    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

HKEY RootHandle(RegistryRoot root);

// The named value's type and bytes, or nothing when it is missing or cannot be read.
std::optional<RegistryValue> QueryValue(HKEY key, const std::wstring& name);

} // namespace velcrest::win32
