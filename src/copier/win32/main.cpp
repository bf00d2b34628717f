// velcrest-copy.exe: a window program, so that Velcrest starts it without a console flashing
// up. In its terminal mode it reports where its output was sent (a file, a pipe, the console
// that velcrest.com or the unattended run hands down), else on the console of whoever started
// it.
#include "copier/program.h"
#include "platform/win32/winapi.h"

#include <windows.h>

#include <string>
#include <vector>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    velcrest::win32::WriteToTheStartersConsole();
    const velcrest::win32::Utf8Console console;
    std::vector<std::string> arguments = velcrest::win32::ProgramArguments();
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    velcrest::copier::ProgramWindows windows;
    return velcrest::copier::RunCopyProgram(arguments, windows);
}
