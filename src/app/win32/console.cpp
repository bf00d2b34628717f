// velcrest.com, the program at a command prompt. A prompt prefers velcrest.com to
// velcrest.exe when "velcrest" is typed, and it waits for a console program as it does not
// for a window program: what --help, --version and --run write comes before the prompt
// returns, and their exit status is the prompt's %ERRORLEVEL%. Any other command line is the
// window program's: velcrest.exe beside it is started with it, and the prompt returns.
#include "platform/console.h"
#include "app/commandTail.h"
#include "app/unattended.h"
#include "platform/win32/winapi.h"

#include <windows.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <ostream>
#include <string>

namespace {

using velcrest::win32::Narrow;
using velcrest::win32::Widen;

// Starts velcrest.exe with this command line's arguments, as they were written.
int StartWindowProgram() {
    const std::wstring self = velcrest::win32::RunningExecutablePath();
    const std::wstring program = self.substr(0, self.find_last_of(L'\\') + 1) + L"velcrest.exe";
    const std::string arguments(velcrest::ArgumentsAfterProgramName(Narrow(GetCommandLineW())));
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) {
        commandLine += L" " + Widen(arguments);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
        velcrest::StandardError() << "velcrest: " << Narrow(program) << " cannot be started: "
                                  << velcrest::win32::SystemMessage(GetLastError()) << std::endl;
        return EXIT_FAILURE;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return EXIT_SUCCESS;
}

} // namespace

int wmain() {
    std::optional<int> status;
    {
        const velcrest::win32::Utf8Console console;
        try {
            status =
                velcrest::RunCommandLine(velcrest::win32::ProgramArguments(),
                                         velcrest::StandardOutput(), velcrest::StandardError());
        } catch (const std::exception& error) {
            velcrest::StandardError() << "velcrest: " << error.what() << std::endl;
            status = EXIT_FAILURE;
        }
    }
    return status ? *status : StartWindowProgram();
}
