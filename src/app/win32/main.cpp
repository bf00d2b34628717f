// The Windows program: the settings store, the common controls, the start-up check, the
// history of runs, the main window and the message loop.
#include "app/startup.h"
#include "app/unattended.h"
#include "job/history.h"
#include "platform/console.h"
#include "platform/win32/winapi.h"
#include "settings/utils.h"
#include "ui/win32/mainForm.h"
#include "ui/win32/uiThread.h"
#include "ui/win32/win32Dialogs.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int RunMainWindow(velcrest::Win32Dialogs& dialogs, velcrest::History& history, int showCommand) {
    velcrest::UseSettingsRegistry(velcrest::OpenPlatformKeyStore());
    if (!velcrest::SettingsUsableAtStart(velcrest::SettingsRegistry(), dialogs)) {
        return EXIT_FAILURE;
    }
    velcrest::Win32MainForm frmMain(dialogs, &history);
    dialogs.SetMainWindow(frmMain.Create());
    frmMain.Show(showCommand);

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!frmMain.PreTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

int RunProgram(int showCommand) {
    // Left to the end of the process: a copier's watcher may bring its news while the
    // program ends.
    auto& ui = *new velcrest::Win32UiThread;
    velcrest::History history;
    velcrest::Win32Dialogs dialogs(ui, &history);
    velcrest::win32::SetErrorReport([&](const std::string& text) { dialogs.ShowError(text); });
    int status = EXIT_FAILURE;
    velcrest::win32::ReportingErrors(
        [&] { status = RunMainWindow(dialogs, history, showCommand); });
    ui.Close();
    // Copiers still running go on by themselves; what became of them is not known here.
    velcrest::PendingRuns::RecordOutcomesLost(history);
    return status;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    const std::vector<std::string> arguments = velcrest::win32::ProgramArguments();
    if (arguments.size() > 1) {
        velcrest::win32::WriteToTheStartersConsole();
        if (const auto status = velcrest::RunCommandLine(arguments, velcrest::StandardOutput(),
                                                         velcrest::StandardError())) {
            return *status;
        }
    }
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES |
                                                             ICC_LISTVIEW_CLASSES |
                                                             ICC_USEREX_CLASSES};
    InitCommonControlsEx(&controls);
    // The file dialogs and the shell want a single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    int status = EXIT_FAILURE;
    // Until the dialogs exist, a plain error box reports.
    velcrest::win32::ReportingErrors([&] { status = RunProgram(showCommand); });
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return status;
}
