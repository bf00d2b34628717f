// Starts each program given on the command line many times, interleaved, and reports per
// program the time from the start of the process to its first window activation (written
// by the probe) and its peak resident memory, then each program's ratio to the first one.
//
//   startup_runner RUNS PROBE NAME=COMMAND [NAME=COMMAND ...]
//
// A command is split at spaces and run without a shell; the environment is inherited.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// How long a program may take to show its window before it counts as failed.
constexpr int kPatienceMs = 30000;

struct Program {
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> milliseconds;
    std::vector<double> peakMegabytes;
};

long long Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::vector<std::string> Split(const std::string& command) {
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// One start; false when the program ended without reporting an activation.
bool RunOnce(Program& program, const std::string& probe) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return false;
    }
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    env.push_back("LD_PRELOAD=" + probe);
    env.push_back("VELCREST_BENCH_FD=" + std::to_string(pipeFds[1]));
    const long long start = Now();
    env.push_back("VELCREST_BENCH_T0=" + std::to_string(start));
    std::vector<char*> envp;
    for (auto& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& word : program.argv) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data());
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    char buffer[64] = {};
    pollfd reported{pipeFds[0], POLLIN, 0};
    ssize_t got = 0;
    if (poll(&reported, 1, kPatienceMs) == 1) {
        got = read(pipeFds[0], buffer, sizeof buffer - 1);
    } else {
        kill(child, SIGKILL);
    }
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    program.milliseconds.push_back(std::atoll(buffer) / 1e6);
    program.peakMegabytes.push_back(usage.ru_maxrss / 1024.0);
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s RUNS PROBE NAME=COMMAND...\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const std::string probe = argv[2];
    std::vector<Program> programs;
    for (int i = 3; i < argc; ++i) {
        const std::string named = argv[i];
        const auto equals = named.find('=');
        programs.push_back({named.substr(0, equals), Split(named.substr(equals + 1)), {}, {}});
    }
    // One warm-up start each, so that every program meets the same file cache.
    for (int run = -1; run < runs; ++run) {
        for (Program& program : programs) {
            if (!RunOnce(program, probe)) {
                std::fprintf(stderr, "%s did not report a window activation\n",
                             program.name.c_str());
                return 1;
            }
            if (run < 0) {
                program.milliseconds.clear();
                program.peakMegabytes.clear();
            }
        }
    }
    const double baseTime = Median(programs.front().milliseconds);
    const double baseMemory = Median(programs.front().peakMegabytes);
    std::printf("%-28s %10s %10s %10s %12s %8s %8s\n", "program (runs: median)", "time ms",
                "min ms", "max ms", "peak RSS MB", "time x", "RSS x");
    for (const Program& program : programs) {
        const double time = Median(program.milliseconds);
        const double memory = Median(program.peakMegabytes);
        std::printf("%-28s %10.1f %10.1f %10.1f %12.1f %8.2f %8.2f\n", program.name.c_str(), time,
                    *std::min_element(program.milliseconds.begin(), program.milliseconds.end()),
                    *std::max_element(program.milliseconds.begin(), program.milliseconds.end()),
                    memory, time / baseTime, memory / baseMemory);
    }
    return 0;
}
