#pragma once

#include "copier/engine.h"
#include "sandbox.h"
#include "trees.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velcrest::test {

// The folder as the job names its target: with a separator at its end, as a drive's root.
inline std::string TargetOf(const fs::path& folder) {
    return Utf8(folder) + copier::PreferredSeparator();
}

// A source and a target folder in a fresh temporary folder, and a job run on them in this
// process.
class EngineTest : public testing::Test {
protected:
    EngineTest() { options.chunkBytes = 64 * 1024; }

    copier::Summary Run(copier::Operation operation, copier::ExistingMode existing,
                        const std::vector<fs::path>& folders, fs::path target = {}) {
        return copier::RunJob(JobFor(operation, existing, folders, target), control, board,
                              recorder, options);
    }

    // What the job would do, told by the engine without writing.
    copier::Summary Preview(copier::Operation operation, copier::ExistingMode existing,
                            const std::vector<fs::path>& folders, fs::path target = {}) {
        copier::Job job = JobFor(operation, existing, folders, target);
        job.preview = true;
        return copier::RunJob(job, control, board, recorder, options);
    }

    copier::Job JobFor(copier::Operation operation, copier::ExistingMode existing,
                       const std::vector<fs::path>& folders, const fs::path& target) {
        std::vector<std::string> lines;
        for (const fs::path& folder : folders) {
            lines.push_back(Utf8(folder));
        }
        const fs::path list = WriteList(temp.path() / "tmpList.tmp", lines);
        copier::Job job{operation, Utf8(list), TargetOf(target.empty() ? dst : target), existing};
        job.workers = workers;
        return job;
    }

    // The suites run once as the target asks and once with VELCREST_COPY_WORKERS set, as the
    // program reads it: every promise holds with any number of workers.
    static unsigned WorkersAsked() {
        const std::string value = copier::EnvironmentVariable("VELCREST_COPY_WORKERS");
        return value.empty() ? 0 : static_cast<unsigned>(std::stoul(value));
    }

    copier::Summary Run(copier::Operation operation,
                        copier::ExistingMode existing = copier::ExistingMode::OverwriteOlder) {
        return Run(operation, existing, {src / "Photos"});
    }

    const TempDir temp;
    const fs::path src = temp.path() / "src";
    const fs::path dst = temp.path() / "dst";
    copier::EngineOptions options;
    unsigned workers = WorkersAsked();
    copier::Control control;
    copier::ProgressBoard board;
    Recorder recorder;
};

} // namespace velcrest::test
