/*
 * Splits the process's command line by the shell's rules into UTF-8 words; one LocalFree releases
 * the array and its strings together.
 */
#include "app/win32/arguments.h"

#include "platform/win32/winapi.h"

#include <shellapi.h>

namespace velcrest::win32 {

std::vector<std::string> ProgramArguments() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Narrow(words[i]));
    }
    LocalFree(words);
    return arguments;
}

} // namespace velcrest::win32
