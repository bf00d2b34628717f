#pragma once

#include "ui/dialogs.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace velcrest {

// Runs work posted from any thread on the thread that made it, through a hidden message-only
// window: any message loop of that thread runs it, a modal window's too. The tasks wait in a
// queue of their own and the window's message only says that there are some, so that a task
// is never lost in, or freed with, a message queue; once closed, queued tasks and every task
// posted later are dropped.
class Win32UiThread : public UiThread {
public:
    // On the user-interface thread.
    Win32UiThread();
    ~Win32UiThread() override;
    Win32UiThread(const Win32UiThread&) = delete;
    Win32UiThread& operator=(const Win32UiThread&) = delete;

    void Post(std::function<void()> task) override;

    // Drops the queued tasks and every task posted from now on; on the user-interface thread.
    void Close();

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void RunQueued();

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    HWND window_ = nullptr; // nothing once closed
};

} // namespace velcrest
