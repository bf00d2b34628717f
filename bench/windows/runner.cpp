// Starts each program given on the command line many times, interleaved, and reports per
// program the time from the start of its process until one of its windows becomes the active
// (foreground) window, then each program's ratio to the first one. The program itself is not
// changed: the runner watches the foreground window and ends the program once it is there.
//
//   startup_runner RUNS NAME=COMMAND [NAME=COMMAND ...]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// How long a program may take to show its window before it counts as failed.
constexpr double kPatienceMs = 30000;

struct Program {
    std::wstring name;
    std::wstring command;
    std::vector<double> milliseconds;
};

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

bool ForegroundBelongsTo(DWORD process) {
    DWORD owner = 0;
    const HWND foreground = GetForegroundWindow();
    return foreground != nullptr && GetWindowThreadProcessId(foreground, &owner) != 0 &&
           owner == process;
}

// One start; false when the program ended or took too long without activating a window.
bool RunOnce(Program& program) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring command = program.command;
    const double start = Now();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    bool activated = false;
    while (Now() - start < kPatienceMs) {
        if (ForegroundBelongsTo(process.dwProcessId)) {
            program.milliseconds.push_back(Now() - start);
            activated = true;
            break;
        }
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) {
            break;
        }
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return activated;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const int runs = argc > 2 ? _wtoi(argv[1]) : 0;
    if (runs < 1) {
        std::fprintf(stderr, "usage: startup_runner RUNS NAME=COMMAND [NAME=COMMAND ...]\n");
        return 2;
    }
    std::vector<Program> programs;
    for (int i = 2; i < argc; ++i) {
        const std::wstring argument = argv[i];
        const auto equals = argument.find(L'=');
        programs.push_back({argument.substr(0, equals), argument.substr(equals + 1), {}});
    }
    // One start of each first, not measured: the first start of a program reads its files from
    // disk.
    for (int run = -1; run < runs; ++run) {
        for (Program& program : programs) {
            const std::size_t before = program.milliseconds.size();
            if (!RunOnce(program)) {
                std::fprintf(stderr, "%ls: no window was activated\n", program.name.c_str());
                return 1;
            }
            if (run < 0) {
                program.milliseconds.resize(before);
            }
        }
    }
    const double floor = Median(programs.front().milliseconds);
    std::printf("%-28s %10s %10s %8s\n", "program", "median ms", "min ms", "ratio");
    for (const Program& program : programs) {
        const double median = Median(program.milliseconds);
        std::printf("%-28ls %10.1f %10.1f %8.2f\n", program.name.c_str(), median,
                    *std::min_element(program.milliseconds.begin(), program.milliseconds.end()),
                    median / floor);
    }
    return 0;
}
