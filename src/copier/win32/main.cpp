// velcrest-copy.exe: a window program, so that Velcrest starts it without a console flashing
// up. In its terminal mode it reports where its output was sent (a file, a pipe, the console
// that velcrest.com or the unattended run hands down), else on the console of whoever started
// it.
#include "copier/options.h"
#include "copier/program.h"
#include "platform/win32/winapi.h"

#include <windows.h>

#include <string>
#include <vector>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    velcrest::win32::WriteToTheStartersConsole();
    const velcrest::win32::Utf8Console console;
    // The command line as Velcrest composes it, not as the C runtime would split it.
    std::vector<std::string> arguments =
        velcrest::copier::SplitCommandLine(velcrest::win32::Narrow(GetCommandLineW()));
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    velcrest::copier::ProgramWindows windows;
    return velcrest::copier::RunCopyProgram(arguments, windows);
}
