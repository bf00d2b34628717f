/*
 * Converts the process's UTF-16 command line to UTF-8 and cuts the program name off it.
 */
#include "programline.h"

#include "app/commandTail.h"

#include <windows.h>

namespace velcrest::test {

std::optional<std::string> ProgramCommandLine() {
    const std::wstring_view line = GetCommandLineW();
    const int length = static_cast<int>(line.size());
    // The first call has no buffer and only returns the byte count. As the length is passed
    // explicitly, no terminating null is counted or written.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, line.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), length, text.data(), size, nullptr, nullptr);
    return std::string(ArgumentsAfterProgramName(text));
}

} // namespace velcrest::test
