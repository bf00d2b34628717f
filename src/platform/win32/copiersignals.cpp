// On Windows a console's Ctrl+C and Ctrl+Break, and its closing, the user logging off or the
// system shutting down, come to a handler of the console's events.
#include "copier/signals.h"

#include <windows.h>

#include <atomic>

namespace velcrest::copier {

namespace {

constexpr DWORD kNoEvent = 0xFFFFFFFF;

std::atomic<Control*> cancelTarget{nullptr};
// An event that came before there was a job to cancel.
std::atomic<DWORD> pendingEvent{kNoEvent};
std::atomic<bool> caught{false};

// The console is closing, the user logging off, the system shutting down: the process ends
// when the handler returns.
bool EndsTheProcess(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    Control* control = cancelTarget.load();
    if (control == nullptr) {
        // A second event ends the program as if there were no handler.
        return pendingEvent.exchange(event) == kNoEvent;
    }
    if (control->CancelledBySignal()) {
        return FALSE;
    }
    control->CancelFromSignal();
    if (EndsTheProcess(event)) {
        // The job stops and records its end; the program then ends, and this thread with
        // it (unless the system's patience runs out first).
        Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

void CatchTerminationSignals() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    caught.store(true);
}

void EndOnTerminationSignals() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    if (pendingEvent.load() != kNoEvent) {
        ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
}

void CancelOnSignals(Control& control) {
    if (!caught.load()) {
        CatchTerminationSignals();
    }
    cancelTarget.store(&control);
    if (pendingEvent.load() != kNoEvent) {
        control.CancelFromSignal();
    }
}

} // namespace velcrest::copier
