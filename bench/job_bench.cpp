// The copy job over many names against its floor: one directory-existence test and one
// written line per name. Starting the copier is left out of both. Then the reading of a
// large settings file, whose time grows with its size alone.
#include "job/copyjob.h"
#include "jobfixture.h"
#include "platform/paths.h"
#include "platform/posix/regfile.h"
#include "sandbox.h"
#include "settings/utils.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

namespace velcrest {
namespace {

namespace fs = std::filesystem;

// The example job with `count` names under the root, each with its folder.
class Configuration {
public:
    explicit Configuration(int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back("Folder " + std::to_string(100000 + i));
            fs::create_directories(job_.root / names.back());
            paths_.push_back(job_.path(names.back()));
        }
        job_.storeExample();
        job_.store("SourceDirectories", JoinList(names));
    }

    DriveSources drives() const { return job_.drives(); }
    const std::vector<std::string>& paths() const { return paths_; }
    std::string floorList() const { return (job_.tmp.path() / "floor.tmp").string(); }

private:
    test::JobFixture job_;
    std::vector<std::string> paths_;
};

// One configuration at a time: the settings store is process-wide.
const Configuration& ConfigurationFor(int count) {
    static std::unique_ptr<Configuration> current;
    static int currentCount = -1;
    if (count != currentCount) {
        current.reset();
        current = std::make_unique<Configuration>(count);
        currentCount = count;
    }
    return *current;
}

void Job(benchmark::State& state) {
    const Configuration& config = ConfigurationFor(static_cast<int>(state.range(0)));
    std::size_t lines = 0;
    std::string listFile;
    const auto launch = [&listFile](const LaunchRequest& request,
                                    ExitHandler) -> std::optional<std::string> {
        listFile = request.arguments.at(1).substr(1);
        return std::nullopt;
    };
    for (auto _ : state) {
        CopyJob([&lines](const std::string&) { ++lines; }, config.drives(), launch).Run();
        state.PauseTiming();
        fs::remove(listFile);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(lines);
}

void Floor(benchmark::State& state) {
    const Configuration& config = ConfigurationFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::FILE* file = std::fopen(config.floorList().c_str(), "wb");
        for (const auto& path : config.paths()) {
            if (DirectoryExists(path)) {
                std::fwrite(path.data(), 1, path.size(), file);
                std::fwrite("\r\n", 1, 2, file);
            }
        }
        std::fclose(file);
    }
}

// A settings file of `count` values, or of one binary value continued over `count` lines as
// a registry export writes it.
std::string LargeSettingsFile(int count, bool continued) {
    std::string text = "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_CURRENT_USER\\Software\\Quenmoor\\Marlowind]\n";
    if (continued) {
        text += "\"Blob\"=hex:00,\\\n";
        for (int i = 0; i < count; ++i) {
            text += "  00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n";
        }
        text += "  ff\n";
    } else {
        for (int i = 0; i < count; ++i) {
            text += "\"Value " + std::to_string(i) + "\"=\"Folder " + std::to_string(i) + "\"\n";
        }
    }
    return text;
}

// A first read by a new store parses the whole file.
void ReadSettingsFile(benchmark::State& state, bool continued) {
    const test::TempDir dir;
    const std::string path = (dir.path() / "Marlowind.reg").string();
    test::WriteFileBytes(path, LargeSettingsFile(static_cast<int>(state.range(0)), continued));
    for (auto _ : state) {
        RegFileStore store(path);
        benchmark::DoNotOptimize(store.readValue(RegistryRoot::CurrentUser, SettingsKey, "Blob"));
    }
    state.SetComplexityN(state.range(0));
}

} // namespace
} // namespace velcrest

int main(int argc, char** argv) {
    const velcrest::test::Sandbox sandbox;
    // The job and its floor side by side for each size, sharing one configuration.
    for (const int count : {1000, 10000}) {
        benchmark::RegisterBenchmark("Job", velcrest::Job)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Floor", velcrest::Floor)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond);
    }
    for (const bool continued : {false, true}) {
        benchmark::RegisterBenchmark(continued ? "SettingsFileContinuedLines"
                                               : "SettingsFileValues",
                                     velcrest::ReadSettingsFile, continued)
            ->Arg(5000)
            ->Arg(50000)
            ->Complexity(benchmark::oN)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
