/*
 * Opens the program's modal windows and system dialogs and returns the user's answers as plain
 * values. The program's own dialogs are built on the stack for one RunModal call over the main
 * window or, for the preview, over the active one. Message boxes go through MessageBoxOverMain,
 * which uses a short-lived thread hook to centre them, and file dialogs go through PickPath, which
 * takes its settings from a callback. Failed system calls that pass through Check become
 * exceptions, while a cancelled choice becomes an empty result.
 */
#include "ui/win32/win32Dialogs.h"

#include "platform/copier.h"
#include "platform/launcher.h"
#include "platform/win32/winapi.h"
#include "ui/win32/dialog.h"
#include "ui/win32/historyForm.h"
#include "ui/win32/previewForm.h"
#include "ui/win32/processingForm.h"
#include "ui/win32/restoreForm.h"
#include "ui/win32/settingsForm.h"
#include "ui/win32/startForm.h"

#include <commctrl.h>
#include <shobjidl.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace velcrest {

namespace {

// Gives the COM reference back when the ComPtr ends, on an exception too. unique_ptr does not call
// its deleter for null, so no check is needed.
struct ComRelease {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <typename T> using ComPtr = std::unique_ptr<T, ComRelease>;

// Centres the next window this thread activates (a message box) over the given window.
thread_local HHOOK centring = nullptr;
// A hook procedure gets no argument of the caller's, so the target window is left here for it. The
// hook covers one thread, and so do these variables.
thread_local HWND centreOver = nullptr;

LRESULT CALLBACK CentreWhenActivated(int code, WPARAM wParam, LPARAM lParam) {
    // For HCBT_ACTIVATE, wParam is the window about to become active. The hook is removed before
    // the window is moved, so only the first activation is handled and the move cannot bring it
    // back in here.
    if (code == HCBT_ACTIVATE && centring != nullptr) {
        UnhookWindowsHookEx(centring);
        centring = nullptr;
        win32::CentreWindowOver(reinterpret_cast<HWND>(wParam), centreOver);
    }
    // A nonzero result would forbid the activation, so the decision is left to the next hook.
    // Windows ignores the first argument.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CentreNextWindowOver(HWND window) {
    centreOver = window;
    // While a hook is still waiting, only the target changes; a second hook would overwrite the
    // handle needed to remove the first. If setting the hook fails, the message box still appears,
    // just not centred.
    if (centring == nullptr) {
        centring = SetWindowsHookExW(WH_CBT, CentreWhenActivated, nullptr, GetCurrentThreadId());
    }
}

void StopCentring() {
    // Usually the hook has already removed itself. One left over from a box that never appeared
    // would otherwise move some later, unrelated window.
    if (centring != nullptr) {
        UnhookWindowsHookEx(centring);
        centring = nullptr;
    }
}

void Check(HRESULT result, const char* what) {
    // Only codes with the failure bit throw, so S_FALSE passes like S_OK.
    if (FAILED(result)) {
        throw std::runtime_error(std::string(what) + ": " +
                                 win32::SystemMessage(static_cast<DWORD>(result)));
    }
}

// Opens the dialog in that folder when the shell knows it.
void StartIn(IFileDialog& dialog, const std::string& folder) {
    IShellItem* item = nullptr;
    // An empty folder, or one the shell cannot find, leaves the dialog's starting place as it is
    // and is not an error.
    if (!folder.empty() && SUCCEEDED(SHCreateItemFromParsingName(win32::Widen(folder).c_str(),
                                                                 nullptr, IID_PPV_ARGS(&item)))) {
        dialog.SetFolder(item);
        // The dialog takes its own reference in SetFolder, so this one is given back.
        item->Release();
    }
}

// The system's file-open dialog, set up by the caller: the chosen item's file-system path,
// or nothing when the user cancelled.
std::optional<std::string> PickPath(HWND owner,
                                    const std::function<void(IFileOpenDialog&)>& configure) {
    IFileOpenDialog* created = nullptr;
    // COM must already be initialised on the calling thread, as nothing here does it.
    Check(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                           IID_PPV_ARGS(&created)),
          "The file dialog cannot be opened");
    // Owned from here on, so that the exceptions below and those from `configure` still release
    // the dialog.
    const ComPtr<IFileOpenDialog> dialog(created);
    configure(*dialog);
    // Cancelling comes back as a failure code too, so the result must not go through Check, which
    // would throw. Any failure of Show therefore counts as no choice.
    if (FAILED(dialog->Show(owner))) {
        return std::nullopt;
    }
    IShellItem* result = nullptr;
    Check(dialog->GetResult(&result), "The chosen item cannot be read");
    const ComPtr<IShellItem> item(result);
    wchar_t* path = nullptr;
    Check(item->GetDisplayName(SIGDN_FILESYSPATH, &path), "The chosen item has no path");
    // The shell allocates the path and leaves it to the caller to free, so it is copied into a
    // string first.
    const std::string chosen = win32::Narrow(path);
    CoTaskMemFree(path);
    return chosen;
}

void AddOptions(IFileDialog& dialog, FILEOPENDIALOGOPTIONS options) {
    FILEOPENDIALOGOPTIONS current = 0;
    dialog.GetOptions(&current);
    // Added to the dialog's present options, so its defaults stay. FOS_FORCEFILESYSTEM limits the
    // choice to items with a file-system path, which PickPath asks for afterwards.
    dialog.SetOptions(current | options | FOS_FORCEFILESYSTEM);
}

} // namespace

Win32Dialogs::Win32Dialogs(UiThread& ui, History* history, DriveSources drives)
    : ui_(ui), history_(history), drives_(std::move(drives)) {}

HWND Win32Dialogs::Owner() const {
    // The active window of this thread may be a dialog of the program. As owner it is disabled
    // while the new window is open, and the new window stays above it.
    const HWND active = GetActiveWindow();
    return active != nullptr ? active : mainWindow_;
}

int Win32Dialogs::MessageBoxOverMain(const std::string& text, const wchar_t* caption,
                                     UINT flags) const {
    // Set before MessageBoxW, which returns only once the user has answered. The box is centred
    // over the main window even when another window owns it.
    CentreNextWindowOver(mainWindow_);
    const int answer = MessageBoxW(Owner(), win32::Widen(text).c_str(), caption, flags);
    StopCentring();
    return answer;
}

void Win32Dialogs::ShowInformation(const std::string& text) {
    MessageBoxOverMain(text, L"Information", MB_OK | MB_ICONINFORMATION);
}

void Win32Dialogs::ShowError(const std::string& text) {
    MessageBoxOverMain(text, L"Velcrest", MB_OK | MB_ICONERROR);
}

std::optional<std::string> Win32Dialogs::SelectFolder(const std::string& startAt) {
    return PickPath(Owner(), [&](IFileOpenDialog& dialog) {
        AddOptions(dialog, FOS_PICKFOLDERS | FOS_PATHMUSTEXIST);
        StartIn(dialog, startAt);
    });
}

std::optional<std::string> Win32Dialogs::SelectExecutable(const std::string& folder) {
    return PickPath(Owner(), [&](IFileOpenDialog& dialog) {
        // Kept in a variable because `types` only points to its characters, which must last until
        // SetFileTypes has returned.
        const std::wstring mask = win32::Widen(CopierFileMask);
        const COMDLG_FILTERSPEC types[] = {{L"Executables", mask.c_str()}};
        dialog.SetFileTypes(1, types);
        dialog.SetTitle(L"Select Teracopy Executable");
        dialog.SetOkButtonLabel(L"Select");
        AddOptions(dialog, FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST);
        StartIn(dialog, folder);
    });
}

bool Win32Dialogs::RunStart() {
    Win32StartForm dialog(ui_, *this, SystemDrives(drives_));
    return dialog.RunModal(mainWindow_) == IDOK;
}

// Over the copy options or restore dialog, which is the active window then.
void Win32Dialogs::RunPreview(const PreviewRequest& request) {
    Win32PreviewForm dialog(ui_, request);
    dialog.RunModal(GetActiveWindow() != nullptr ? GetActiveWindow() : mainWindow_);
}

bool Win32Dialogs::Confirm(const std::string& text) {
    // No is the default button, so pressing Enter at once does not confirm.
    return MessageBoxOverMain(text, L"Velcrest", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) ==
           IDYES;
}

std::optional<RestoreRequest> Win32Dialogs::RunRestore(const std::vector<std::string>& names) {
    Win32RestoreForm dialog(ui_, *this, names, SystemDrives(drives_));
    dialog.RunModal(mainWindow_);
    // The answer comes from the form, which outlives its window until this method returns, so the
    // modal result is not needed.
    return dialog.form().Confirmed();
}

void Win32Dialogs::RunProcessing(const std::optional<RestoreRequest>& restore) {
    // drives_ is copied here, not moved, because later dialogs need it again.
    Win32ProcessingForm dialog(ui_, history_, drives_, LaunchProgram, restore);
    dialog.RunModal(mainWindow_);
}

void Win32Dialogs::RunSettings() {
    Win32SettingsForm dialog(*this);
    dialog.RunModal(mainWindow_);
}

void Win32Dialogs::RunHistory() {
    // Without a history there is nothing to list, and no window opens.
    if (history_ != nullptr) {
        Win32HistoryForm dialog(*this, *history_);
        dialog.RunModal(mainWindow_);
    }
}

bool Win32Dialogs::OpenUrl(const std::string& url) {
    // A value from LaunchProgram counts as failure, so success is its absence.
    return !LaunchProgram({url, {}, {}}).has_value();
}

bool Win32Dialogs::AskSetAsideSettings(const std::string& problem) {
    // Has to differ from IDCANCEL, the other button's ID, since the pressed button is known by its
    // number alone.
    constexpr int kSetAside = 100;
    const TASKDIALOG_BUTTON buttons[] = {
        {kSetAside, L"Set the damaged file aside and start afresh"},
        {IDCANCEL, L"Quit"},
    };
    // The configuration only points to this text, so it must live until TaskDialogIndirect
    // returns.
    const std::wstring text = win32::Widen(
        problem + "\n\nVelcrest will not change these settings. It can set them aside (kept "
                  "beside themselves, nothing is deleted) and start with fresh settings.");
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = Owner();
    // Places the dialog relative to its owner instead of the monitor.
    config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = L"Velcrest";
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszContent = text.c_str();
    config.cButtons = static_cast<UINT>(std::size(buttons));
    config.pButtons = buttons;
    config.nDefaultButton = kSetAside;
    int pressed = IDCANCEL;
    Check(TaskDialogIndirect(&config, &pressed, nullptr, nullptr),
          "The question about the settings cannot be shown");
    // Only the explicit button agrees. Esc and the title bar's close button report IDCANCEL, as
    // Quit does, and give false.
    return pressed == kSetAside;
}

} // namespace velcrest
