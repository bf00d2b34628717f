// active_window TITLE: waits until a window titled TITLE is the active window and stays so for
// a moment (what its activation opens, a dialog over it say, would take its place).
// active_window --close TITLE: closes the window titled TITLE as its close box does.
// Exit status 0 when done; 1, with the top-level windows there are, when not.
#include "platform/win32/winapi.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using velcrest::win32::Narrow;

// How long a program may take to show its window, and how long the window must stay active.
constexpr ULONGLONG kPatienceMs = 60000;
constexpr DWORD kSettleMs = 1000;

std::wstring TitleOf(HWND window) {
    std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    title.resize(static_cast<std::size_t>(
        GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
    return title;
}

int Failure(const std::string& what) {
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
            if (IsWindowVisible(window)) {
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    std::fprintf(stderr, "active_window: %s; the visible top-level windows:%s\n", what.c_str(),
                 windows.empty() ? " none" : "");
    for (const HWND window : windows) {
        std::fprintf(stderr, "  \"%s\"%s\n", Narrow(TitleOf(window)).c_str(),
                     window == GetForegroundWindow() ? " (active)" : "");
    }
    return 1;
}

bool IsActiveWindowTitled(const std::wstring& title) {
    const HWND active = GetForegroundWindow();
    return active != nullptr && IsWindowVisible(active) && TitleOf(active) == title;
}

int AwaitActive(const std::wstring& title) {
    const ULONGLONG start = GetTickCount64();
    while (!IsActiveWindowTitled(title)) {
        if (GetTickCount64() - start > kPatienceMs) {
            return Failure("no \"" + Narrow(title) + "\" became the active window within " +
                           std::to_string(kPatienceMs / 1000) + " s");
        }
        Sleep(10);
    }
    const ULONGLONG shown = GetTickCount64() - start;
    Sleep(kSettleMs);
    if (!IsActiveWindowTitled(title)) {
        return Failure("\"" + Narrow(title) + "\" was the active window, then another was");
    }
    std::printf("\"%s\" is the active window (after %llu ms)\n", Narrow(title).c_str(), shown);
    return 0;
}

int Close(const std::wstring& title) {
    const HWND window = FindWindowW(nullptr, title.c_str());
    if (window == nullptr || !IsWindowVisible(window)) {
        return Failure("no window \"" + Narrow(title) + "\" to close");
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2) {
        return AwaitActive(argv[1]);
    }
    if (argc == 3 && std::wstring(argv[1]) == L"--close") {
        return Close(argv[2]);
    }
    std::fprintf(stderr, "usage: active_window TITLE | active_window --close TITLE\n");
    return 2;
}
