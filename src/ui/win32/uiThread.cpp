#include "ui/win32/uiThread.h"

#include "platform/win32/winapi.h"
#include "ui/win32/dialog.h"

#include <stdexcept>
#include <utility>

namespace velcrest {

namespace {

constexpr UINT kTasksWaiting = WM_APP + 1;
constexpr wchar_t kClassName[] = L"VelcrestUiThread";

void RegisterClassOnce(WNDPROC procedure) {
    static const ATOM atom = [procedure] {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = kClassName;
        return RegisterClassExW(&type);
    }();
    if (atom == 0) {
        throw std::runtime_error("The program's message window cannot be registered: " +
                                 win32::SystemMessage(GetLastError()));
    }
}

} // namespace

Win32UiThread::Win32UiThread() {
    RegisterClassOnce(Procedure);
    window_ = CreateWindowExW(0, kClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) {
        throw std::runtime_error("The program's message window cannot be created: " +
                                 win32::SystemMessage(GetLastError()));
    }
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32UiThread::~Win32UiThread() {
    Close();
}

void Win32UiThread::Post(std::function<void()> task) {
    const std::lock_guard lock(mutex_);
    if (window_ == nullptr) {
        return;
    }
    tasks_.push_back(std::move(task));
    // When the message cannot be posted (a full queue), the task waits for the next one.
    PostMessageW(window_, kTasksWaiting, 0, 0);
}

void Win32UiThread::Close() {
    HWND window = nullptr;
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(mutex_);
        std::swap(window, window_);
        dropped.swap(tasks_);
    }
    // Messages still waiting for the window go with it.
    if (window != nullptr) {
        DestroyWindow(window);
    }
}

// One at a time, so that a task that opens a modal window leaves the next ones to that
// window's loop, still in order.
void Win32UiThread::RunQueued() {
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        win32::ReportingErrors(task);
    }
}

LRESULT CALLBACK Win32UiThread::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTasksWaiting) {
        if (auto* self =
                reinterpret_cast<Win32UiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            self->RunQueued();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace velcrest
