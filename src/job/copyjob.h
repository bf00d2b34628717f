#pragma once

#include "job/commandline.h"
#include "job/history.h"
#include "job/restoreRequest.h"
#include "job/versions.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/launcher.h"
#include "settings/utils.h"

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

// What a restore says when there is no velcrest-copy to run it.
std::string RestoreCopierMissingText();

// One copy job: checks the configuration in the settings store, writes the full paths of the
// chosen folders that exist into a new list file and starts the copier on it, logging every
// step. The settings are read at once, so that the job works with one version of them
// however they change meanwhile. Failures of the platform (the store, the list file, a path
// holding invalid characters) are logged as an error and raised; they end the job where they
// happen, and the lines logged until then stay. With a history, every run is recorded there:
// one that starts the copier with how the copier ended, one that stops before with its errors.
class CopyJob {
public:
    explicit CopyJob(JobLog log, DriveSources drives = {}, Launcher launch = LaunchProgram,
                     History* history = nullptr);

    // The settings a job works with, read at once. When they cannot be read, the run is
    // recorded as failed and the error logged and raised.
    SettingsSnapshot ReadSettings();

    // Runs the job on the settings as they are now; true when the copier was started.
    // `onExit` then learns how the copier ended, on a thread of the launcher's own, after the
    // history has.
    bool Run(ExitHandler onExit = {});
    // Runs the job on settings read before.
    bool Run(const SettingsSnapshot& settings, ExitHandler onExit = {});

    // Runs a restore instead: the folders, the drive and the choices come from the request, the
    // root and whether the copier closes from the settings. The copier is velcrest-copy, the
    // configured one or else the one beside Velcrest, as no other copier restores.
    bool Restore(const SettingsSnapshot& settings, const RestoreRequest& request,
                 ExitHandler onExit = {});

    // The copier a restore runs: the configured one when it is velcrest-copy, else
    // velcrest-copy beside Velcrest; nothing when neither is there.
    static std::optional<std::string> RestoreCopier(const std::string& configured);

    // The list file the job made; empty when it made none.
    const std::string& ListFile() const { return listFile_; }
    // The file of exclusion patterns it made for velcrest-copy; empty when it made none.
    const std::string& ExcludeFile() const { return excludeFile_; }

    void ErrorOutput(const std::string& message);
    void WarnOutput(const std::string& message);

private:
    struct Configuration {
        DriveInfo target;
        std::string executable;
        std::string rootDirectory;
        std::vector<std::string> names;
        std::string operation;
        std::string existingFileSwitch;
        std::string closeSwitch;
        bool keepVersions = false;
        VersionLimits limits;
        std::vector<std::string> excludePatterns;
        std::string fromVersion;
        bool restore = false;
    };
    struct Written {
        std::size_t folders = 0;
        std::size_t skipped = 0;
    };

    using Preparation = std::function<bool(Configuration& config, Written& written)>;

    // Prepares the job and starts the copier; the run goes into the history either way.
    bool PrepareAndLaunch(const Preparation& prepare, ExitHandler onExit);
    bool Prepare(const SettingsSnapshot& settings, Configuration& config, Written& written);
    bool PrepareRestore(const SettingsSnapshot& settings, const RestoreRequest& request,
                        Configuration& config, Written& written);
    bool CheckRestoreDrive(const RestoreRequest& request, Configuration& config);
    bool CheckRestoreCopier(const SettingsSnapshot& settings, Configuration& config);
    // The list file, of the folders that take part; false, with an error logged, for none.
    bool WriteList(const Configuration& config, Written& written);
    bool CheckTargetDrive(const SettingsSnapshot& settings, Configuration& config);
    bool CheckTargetVolume(const SettingsSnapshot& settings, const DriveInfo& drive);
    bool CheckExecutable(const SettingsSnapshot& settings, Configuration& config);
    bool CheckRootDirectory(const SettingsSnapshot& settings, Configuration& config);
    bool CheckSourceList(const SettingsSnapshot& settings, Configuration& config);
    bool CheckCopierWords(const SettingsSnapshot& settings, Configuration& config);
    void ReadVersionsAndExclusions(const SettingsSnapshot& settings, Configuration& config);
    Written WriteListedFolders(const Configuration& config);
    bool TakesPart(const Configuration& config, const std::string& name, const std::string& path);
    // Writes the exclusion file for velcrest-copy; any other copier is told nothing of what
    // it would refuse, and the log says what is then not done.
    void PrepareOwnSwitches(Configuration& config);
    bool LaunchCopier(const Configuration& config, const Written& written, ExitHandler onExit);
    RunRecord NewRun(const Configuration& config, const Written& written) const;
    // Records the start of a run; false, with a warning in the log, when the history cannot
    // take it: the backup goes on all the same.
    bool RecordStart(const RunRecord& run);
    // Records a run that stopped before the copier was started, with the errors logged.
    void RecordFailure(const Configuration& config, const Written& written);
    // The backup goes on without the history.
    void WarnHistoryNotWritten(const IoError& error);
    ExitHandler RecordingEnd(const std::string& runId, ExitHandler onExit) const;

    JobLog log_;
    DriveSources drives_;
    Launcher launch_;
    History* history_;
    std::string started_;
    std::string listFile_;
    std::string excludeFile_;
    std::vector<std::string> errors_;
};

} // namespace velcrest
