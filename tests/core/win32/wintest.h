#pragma once

#include "builtprogram.h"

#include <windows.h>

#include <optional>
#include <string>

// Helpers of the tests that run against the real Windows API.
namespace velcrest::test {

// Points the user's temporary folder (TMP, then TEMP) elsewhere for as long as it lives.
class TempFolderAt {
public:
    explicit TempFolderAt(const std::wstring& folder);
    ~TempFolderAt();
    TempFolderAt(const TempFolderAt&) = delete;
    TempFolderAt& operator=(const TempFolderAt&) = delete;

private:
    std::optional<std::wstring> tmp_;
    std::optional<std::wstring> temp_;
};

// A character of the ANSI code page in force, with its byte there, and one that it lacks.
struct CodePageSample {
    UINT codePage;
    std::string fitting;
    char fittingByte;
    std::string missing;
};
CodePageSample SampleForThisCodePage();

// The text as UTF-16LE bytes, after a byte-order mark when asked.
std::string Utf16LeBytes(const std::wstring& text, bool byteOrderMark);

} // namespace velcrest::test
