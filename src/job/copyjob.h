#pragma once

#include "platform/drives.h"
#include "platform/launcher.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velcrest {

// Receives the job's log, one line per call.
using JobLog = std::function<void(const std::string& line)>;

// Starts a program; returns the reason when it could not.
using Launcher = std::function<std::optional<std::string>(const LaunchRequest&)>;

// One copy job: checks the configuration in the settings store, writes the full paths of the
// chosen folders that exist into a new list file and starts the copier on it, logging every
// step. Each value is read from the store when its step runs. Failures of the platform (the
// store, the list file, a path holding invalid characters) are raised and end the job where
// they happen; the lines logged until then stay.
class CopyJob {
public:
    explicit CopyJob(JobLog log, DriveSources drives = {}, Launcher launch = LaunchProgram);

    void Run();

    void ErrorOutput(const std::string& message);
    void WarnOutput(const std::string& message);

private:
    struct Configuration {
        std::string targetRoot;
        std::string executable;
        std::string rootDirectory;
        std::vector<std::string> names;
    };

    bool CheckTargetDrive(Configuration& config);
    bool CheckExecutable(Configuration& config);
    bool CheckRootDirectory(Configuration& config);
    bool CheckSourceList(Configuration& config);
    std::size_t WriteExistingFolders(const Configuration& config, const std::string& listFile);
    void LaunchCopier(const Configuration& config, const std::string& listFile);

    JobLog log_;
    DriveSources drives_;
    Launcher launch_;
};

} // namespace velcrest
