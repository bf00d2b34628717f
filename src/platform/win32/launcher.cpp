#include "platform/launcher.h"

#include "platform/win32/winapi.h"

#include <objbase.h>
#include <shellapi.h>

#include <optional>
#include <thread>
#include <utility>
#include <vector>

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

// Sets the request's variables in this process's environment, which the program inherits,
// for as long as it lives, and puts back what was there.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const LaunchRequest& request) {
        for (const auto& [name, value] : request.environment) {
            const std::wstring wideName = win32::Widen(name);
            const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
            std::optional<std::wstring> previous;
            if (size > 0) {
                std::wstring text(size, L'\0');
                text.resize(GetEnvironmentVariableW(wideName.c_str(), text.data(), size));
                previous = std::move(text);
            }
            saved_.emplace_back(wideName, std::move(previous));
            SetEnvironmentVariableW(wideName.c_str(), win32::Widen(value).c_str());
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, previous] : saved_) {
            SetEnvironmentVariableW(name.c_str(), previous ? previous->c_str() : nullptr);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

// Waits on a thread of its own for the program to end, tells whoever asked, and lets the
// handle go; nobody waits for this thread.
void WatchUntilItEnds(HANDLE process, ExitHandler onExit) {
    std::thread([process, onExit = std::move(onExit)] {
        ProgramExit exit;
        DWORD code = 0;
        if (WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process, &code)) {
            exit = {ProgramExit::Kind::Exited, static_cast<int>(code)};
        }
        CloseHandle(process);
        try {
            onExit(exit);
        } catch (...) {
            // Whoever watches has gone on without the news.
        }
    }).detach();
}

// SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI: the call returns once
// the program has started or failed to, without any message box of the shell's own.
constexpr ULONG kLaunchMask = 0x540;

} // namespace

std::optional<std::string> LaunchProgram(const LaunchRequest& request, ExitHandler onExit) {
    const ComForThisCall com;
    const ScopedEnvironment environment(request);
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
    if (info.hProcess == nullptr) {
        // The shell handed the start to a program already running: its end cannot be seen.
        if (onExit) {
            onExit(ProgramExit{});
        }
    } else if (onExit) {
        WatchUntilItEnds(info.hProcess, std::move(onExit));
    } else {
        CloseHandle(info.hProcess);
    }
    return std::nullopt;
}

std::string SignalName(int signal) {
    return "signal " + std::to_string(signal);
}

} // namespace velcrest
