// velcrest-copy.exe: a window program, so that Velcrest starts it without a console flashing
// up; its window shows the job. In its terminal mode (--no-window, or VELCREST_COPY_NO_WINDOW
// from the unattended run) it reports where its output was sent (a file, a pipe, the console
// that velcrest.com or the unattended run hands down), else on the console of whoever started
// it.
#include "copier/options.h"
#include "copier/program.h"
#include "platform/win32/winapi.h"
#include "ui/win32/copyWindow.h"

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    velcrest::win32::WriteToTheStartersConsole();
    const velcrest::win32::Utf8Console console;
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                                                             ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    // The command line as Velcrest composes it, not as the C runtime would split it.
    std::vector<std::string> arguments =
        velcrest::copier::SplitCommandLine(velcrest::win32::Narrow(GetCommandLineW()));
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    // Windows always has a desktop to show a window on.
    velcrest::copier::ProgramWindows windows;
    windows.available = true;
    windows.showCommandLineError = velcrest::copier::ShowCommandLineError;
    windows.runJob = velcrest::copier::RunInWindow;
    return velcrest::copier::RunCopyProgram(arguments, windows);
}
