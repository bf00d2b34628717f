#include "programline.h"

#include <windows.h>

#include <string_view>

namespace velcrest::test {

namespace {

// The program's name ends at the closing quote when it is quoted, else at the first blank.
std::wstring_view AfterProgramName(std::wstring_view line) {
    std::size_t end = 0;
    if (!line.empty() && line.front() == L'"') {
        end = line.find(L'"', 1);
        end = end == std::wstring_view::npos ? line.size() : end + 1;
    } else {
        end = std::min(line.find_first_of(L" \t"), line.size());
    }
    const std::size_t start = std::min(line.find_first_not_of(L" \t", end), line.size());
    return line.substr(start);
}

} // namespace

std::optional<std::string> ProgramCommandLine() {
    const std::wstring_view rest = AfterProgramName(GetCommandLineW());
    if (rest.empty()) {
        return std::string();
    }
    const int length = static_cast<int>(rest.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, rest.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, rest.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}

} // namespace velcrest::test
