#include "wintest.h"

#include "platform/win32/winapi.h"

#include <stdexcept>

namespace velcrest::test {

namespace {

std::optional<std::wstring> Variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

void SetVariable(const wchar_t* name, const std::optional<std::wstring>& value) {
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

} // namespace

TempFolderAt::TempFolderAt(const std::wstring& folder)
    : tmp_(Variable(L"TMP")), temp_(Variable(L"TEMP")) {
    SetVariable(L"TMP", folder);
    SetVariable(L"TEMP", folder);
}

TempFolderAt::~TempFolderAt() {
    SetVariable(L"TMP", tmp_);
    SetVariable(L"TEMP", temp_);
}

std::string BuiltProgram(const std::string& buildPath) {
    if (buildPath.empty() || buildPath.front() != '/') {
        return buildPath;
    }
    // Wine's own translation of a Unix path into one of its drives.
    using DosName = wchar_t* (*)(const char*);
    const auto toDos = reinterpret_cast<DosName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    wchar_t* dos = toDos ? toDos(buildPath.c_str()) : nullptr;
    if (dos == nullptr) {
        throw std::runtime_error("no Windows name for " + buildPath);
    }
    std::string path = win32::Narrow(dos);
    HeapFree(GetProcessHeap(), 0, dos);
    return path;
}

CodePageSample SampleForThisCodePage() {
    const CodePageSample samples[] = {
        {1252, "ü", '\xFC', "Ж"},
        {1251, "Ж", '\xC6', "ü"},
    };
    for (const auto& sample : samples) {
        if (sample.codePage == GetACP()) {
            return sample;
        }
    }
    throw std::runtime_error("no sample characters for code page " + std::to_string(GetACP()) +
                             "; run under a locale with code page 1252 or 1251");
}

std::string Utf16LeBytes(const std::wstring& text, bool byteOrderMark) {
    std::string bytes = byteOrderMark ? "\xFF\xFE" : "";
    for (const wchar_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

} // namespace velcrest::test
