#include "platform/launcher.h"

#include "platform/win32/winapi.h"

#include <objbase.h>
#include <shellapi.h>

namespace velcrest {

namespace {

// Shell extensions that a start may go through expect COM on the calling thread.
class ComForThisCall {
public:
    ComForThisCall()
        : initialised_(SUCCEEDED(
              CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComForThisCall() {
        if (initialised_) {
            CoUninitialize();
        }
    }
    ComForThisCall(const ComForThisCall&) = delete;
    ComForThisCall& operator=(const ComForThisCall&) = delete;

private:
    bool initialised_;
};

// SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI: the call returns once
// the program has started or failed to, without any message box of the shell's own.
constexpr ULONG kLaunchMask = 0x540;

} // namespace

std::optional<std::string> LaunchProgram(const LaunchRequest& request) {
    const ComForThisCall com;
    const std::wstring file = win32::Widen(request.file);
    const std::wstring parameters = win32::Widen(request.parameters);

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = kLaunchMask;
    info.lpVerb = L"Open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info) == 0) {
        return win32::SystemMessage(GetLastError());
    }
    // Nothing is waited for or read back from the program, so its handle is not kept.
    if (info.hProcess != nullptr) {
        CloseHandle(info.hProcess);
    }
    return std::nullopt;
}

} // namespace velcrest
