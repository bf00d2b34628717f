#include "platform/copier.h"

#include "platform/win32/winapi.h"

namespace velcrest {

std::string DefaultCopierPath() {
    return "C:\\Program Files\\TeraCopy\\TeraCopy.exe";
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
