#include "platform/copier.h"

#include "platform/paths.h"
#include "platform/win32/winapi.h"

namespace velcrest {

namespace {

constexpr const char* kTeraCopy = "C:\\Program Files\\TeraCopy\\TeraCopy.exe";

} // namespace

// The installer and the zip put velcrest-copy.exe beside velcrest.exe.
std::string OwnCopierPath() {
    const std::wstring program = win32::RunningExecutablePath();
    const std::size_t separator = program.find_last_of(L"\\/");
    if (separator == std::wstring::npos) {
        return {};
    }
    return win32::Narrow(program.substr(0, separator + 1)) + "velcrest-copy.exe";
}

std::string DefaultCopierPath() {
    const std::string own = OwnCopierPath();
    if (FileExists(kTeraCopy, true) || own.empty() || !FileExists(own, true)) {
        return kTeraCopy;
    }
    return own;
}

std::string ProgramFilesFolder() {
    // RegGetValueW opens the key for reading only (a standard user may not open it for
    // more) and hands the text back with its terminator whatever was stored.
    constexpr auto kKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    constexpr auto kValue = L"ProgramFilesDir";
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_SZ, nullptr, text.data(),
                     &size) != ERROR_SUCCESS) {
        return {};
    }
    return win32::Narrow(text.substr(0, text.find(L'\0')));
}

} // namespace velcrest
