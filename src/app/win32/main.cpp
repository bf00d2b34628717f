// The Windows program: the settings store, the common controls, the start-up check, the main
// window and the message loop.
#include "app/startup.h"
#include "settings/utils.h"
#include "ui/win32/mainForm.h"
#include "ui/win32/win32Dialogs.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <cstdlib>

namespace {

int RunProgram(velcrest::Win32Dialogs& dialogs, int showCommand) {
    velcrest::UseSettingsRegistry(velcrest::OpenPlatformKeyStore());
    if (!velcrest::SettingsUsableAtStart(velcrest::SettingsRegistry(), dialogs)) {
        return EXIT_FAILURE;
    }
    velcrest::Win32MainForm frmMain(dialogs);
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

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES |
                                                             ICC_LISTVIEW_CLASSES |
                                                             ICC_USEREX_CLASSES};
    InitCommonControlsEx(&controls);
    // The file dialogs and the shell want a single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    velcrest::Win32Dialogs dialogs;
    velcrest::win32::SetErrorReport([&](const std::string& text) { dialogs.ShowError(text); });
    int status = EXIT_FAILURE;
    velcrest::win32::ReportingErrors([&] { status = RunProgram(dialogs, showCommand); });
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return status;
}
