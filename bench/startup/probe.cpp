// Loaded into a Qt program with LD_PRELOAD by the start-up benchmark; the program itself is
// not changed. At the first activation of a window it writes the time since the benchmark
// started the process (VELCREST_BENCH_T0, CLOCK_MONOTONIC nanoseconds) to the descriptor
// named by VELCREST_BENCH_FD and ends the process at once: what comes after the first
// activation is not measured.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

long long Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long long EnvNumber(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoll(text) : -1;
}

class FirstActivation : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
            const long long elapsed = Now() - EnvNumber("VELCREST_BENCH_T0");
            const std::string line = std::to_string(elapsed) + "\n";
            const auto fd = static_cast<int>(EnvNumber("VELCREST_BENCH_FD"));
            if (write(fd, line.data(), line.size()) < 0) {
                _exit(3);
            }
            _exit(0);
        }
        return QObject::eventFilter(watched, event);
    }
};

void InstallProbe() {
    QCoreApplication::instance()->installEventFilter(new FirstActivation);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
