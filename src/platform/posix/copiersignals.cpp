#include "copier/signals.h"

#include <signal.h>

#include <atomic>
#include <csignal>

namespace velcrest::copier {

namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<Control*> cancelTarget{nullptr};
// A signal that came before there was a job to cancel; 0 for none.
std::atomic<int> pendingSignal{0};
std::atomic<bool> caught{false};

void EndNow(int number) {
    std::signal(number, SIG_DFL);
    std::raise(number);
}

void OnSignal(int number) {
    Control* control = cancelTarget.load();
    if (control == nullptr) {
        if (pendingSignal.exchange(number) != 0) {
            EndNow(number);
        }
        return;
    }
    if (control->CancelledBySignal()) {
        EndNow(number);
        return;
    }
    control->CancelFromSignal();
}

} // namespace

void CatchTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : kTerminationSignals) {
        sigaction(number, &action, nullptr);
    }
    // A closed standard output (a checksum list piped into `head`) is an error to report,
    // not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    caught.store(true);
}

void EndOnTerminationSignals() {
    for (const int number : kTerminationSignals) {
        std::signal(number, SIG_DFL);
    }
    if (const int number = pendingSignal.load(); number != 0) {
        std::raise(number);
    }
}

void CancelOnSignals(Control& control) {
    if (!caught.load()) {
        CatchTerminationSignals();
    }
    cancelTarget.store(&control);
    if (pendingSignal.load() != 0) {
        control.CancelFromSignal();
    }
}

} // namespace velcrest::copier
