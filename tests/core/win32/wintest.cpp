/*
 * Gives the Windows tests a temporary folder of their choice for the life of an object, sample
 * characters for the active code page, and UTF-16LE bytes to compare files with.
 */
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
    // The first size counts the ending null, the second does not: for "C:\T" they are 5 and 4, so
    // resize drops the null.
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

void SetVariable(const wchar_t* name, const std::optional<std::wstring>& value) {
    // A null pointer deletes the variable, so one that was unset before is unset again.
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

} // namespace

TempFolderAt::TempFolderAt(const std::wstring& folder)
    : tmp_(Variable(L"TMP")), temp_(Variable(L"TEMP")) {
    // The old values are already saved by the initialisers.
    SetVariable(L"TMP", folder);
    SetVariable(L"TEMP", folder);
}

TempFolderAt::~TempFolderAt() {
    SetVariable(L"TMP", tmp_);
    SetVariable(L"TEMP", temp_);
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
        // Low byte first: Ж, U+0416, becomes 16 04.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

} // namespace velcrest::test
