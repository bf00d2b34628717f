#include "copier/signals.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>

namespace velcrest::copier {

namespace {

std::atomic<Control*> cancelTarget{nullptr};

void OnSignal(int number) {
    Control* control = cancelTarget.load();
    if (control == nullptr || control->CancelledBySignal()) {
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    control->CancelFromSignal();
}

} // namespace

void CancelOnSignals(Control& control) {
    cancelTarget.store(&control);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
    // A closed standard output (a checksum list piped into `head`) is an error to report,
    // not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
}

void RaiseOpenFileLimit() {
    constexpr rlim_t kEnough = 65536;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kEnough) {
        limit.rlim_cur = std::min(limit.rlim_max, kEnough);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace velcrest::copier
