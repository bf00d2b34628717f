#pragma once

#include "job/commandline.h"
#include "job/history.h"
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

// Starts a program; returns the reason when it could not. The handler learns how it ended.
using Launcher = std::function<std::optional<std::string>(const LaunchRequest&, ExitHandler)>;

// Whether the drive holds the volume chosen for the backup; a store that names no volume
// (one written before volumes were recorded) accepts any.
bool HoldsChosenVolume(const DriveInfo& drive, const std::string& chosenVolume);

// The log's line for how the copier ended: "TeraCopy finished: exit status 0", or an error
// or warning line.
std::string CopierEndLine(const ProgramExit& exit);

// One copy job: checks the configuration in the settings store, writes the full paths of the
// chosen folders that exist into a new list file and starts the copier on it, logging every
// step. Each value is read from the store when its step runs. Failures of the platform (the
// store, the list file, a path holding invalid characters) are raised and end the job where
// they happen; the lines logged until then stay. With a history, each run that starts the
// copier is recorded there, and so is how the copier ended.
class CopyJob {
public:
    explicit CopyJob(JobLog log, DriveSources drives = {}, Launcher launch = LaunchProgram,
                     History* history = nullptr);

    // Runs the job; true when the copier was started. `onExit` then learns how the copier
    // ended, on a thread of the launcher's own, after the history has.
    bool Run(ExitHandler onExit = {});

    void ErrorOutput(const std::string& message);
    void WarnOutput(const std::string& message);

private:
    struct Configuration {
        DriveInfo target;
        std::string executable;
        std::string rootDirectory;
        std::vector<std::string> names;
    };

    bool CheckTargetDrive(Configuration& config);
    bool CheckTargetVolume(const DriveInfo& drive);
    bool CheckExecutable(Configuration& config);
    bool CheckRootDirectory(Configuration& config);
    bool CheckSourceList(Configuration& config);
    struct Written {
        std::size_t folders = 0;
        std::size_t skipped = 0;
    };
    Written WriteExistingFolders(const Configuration& config, const std::string& listFile);
    bool LaunchCopier(const Configuration& config, const std::string& listFile,
                      const Written& written, ExitHandler onExit);
    RunRecord NewRun(const Configuration& config, const CopierCommandLine& commandLine,
                     const std::string& listFile, const Written& written) const;
    // Records the start of a run; false, with a warning in the log, when the history cannot
    // take it: the backup goes on all the same.
    bool RecordStart(const RunRecord& run);
    ExitHandler RecordingEnd(const std::string& runId, ExitHandler onExit) const;

    JobLog log_;
    DriveSources drives_;
    Launcher launch_;
    History* history_;
};

} // namespace velcrest
