#include "job/copyjob.h"

#include "job/commandline.h"
#include "platform/copier.h"
#include "platform/errors.h"
#include "platform/listfile.h"
#include "platform/paths.h"
#include "settings/utils.h"

namespace velcrest {

namespace {

std::string ReadJobSetting(const std::string& name, const std::string& defaultValue = {}) {
    return ReadSettingString(RegistryRoot::CurrentUser, SettingsKey, name, defaultValue);
}

// A volume as the log names it: "BACKUP" (uuid:2C4F-11A0).
std::string VolumeText(const std::string& label, const std::string& id) {
    return "\"" + label + "\" (" + (id.empty() ? std::string("identity unknown") : id) + ")";
}

} // namespace

bool HoldsChosenVolume(const DriveInfo& drive, const std::string& chosenVolume) {
    return chosenVolume.empty() || drive.volumeId == chosenVolume;
}

std::string CopierEndLine(const ProgramExit& exit) {
    switch (exit.kind) {
    case ProgramExit::Kind::Exited:
        return exit.code == 0 ? "TeraCopy finished: exit status 0"
                              : "Error: TeraCopy failed: exit status " + std::to_string(exit.code);
    case ProgramExit::Kind::Signalled:
        return "Error: TeraCopy was ended by signal " + std::to_string(exit.code) + " (" +
               SignalName(exit.code) + ")";
    case ProgramExit::Kind::Unknown:
        break;
    }
    // The shell handed the job to a copier that was running already.
    return "Warning: how TeraCopy ends cannot be followed from here";
}

CopyJob::CopyJob(JobLog log, DriveSources drives, Launcher launch, History* history)
    : log_(std::move(log)), drives_(std::move(drives)), launch_(std::move(launch)),
      history_(history) {}

void CopyJob::ErrorOutput(const std::string& message) {
    log_("Error: " + message);
}

void CopyJob::WarnOutput(const std::string& message) {
    log_("Warning: " + message);
}

bool CopyJob::Run(ExitHandler onExit) {
    log_("Validating process configuration");
    Configuration config;
    // Every check runs and logs its own lines, whatever an earlier one found.
    bool valid = CheckTargetDrive(config);
    valid = CheckExecutable(config) && valid;
    valid = CheckRootDirectory(config) && valid;
    valid = CheckSourceList(config) && valid;
    if (!valid) {
        return false;
    }
    const std::string listFile = CreateTempListFile();
    log_("Creating temporary file: " + listFile);
    const Written written = WriteExistingFolders(config, listFile);
    if (written.folders == 0) {
        ErrorOutput("Cancelling operation, no files to copy");
        return false;
    }
    return LaunchCopier(config, listFile, written, std::move(onExit));
}

bool CopyJob::CheckTargetDrive(Configuration& config) {
    const std::string stored = ReadJobSetting("TargetDrive");
    if (stored.empty()) {
        ErrorOutput("Missing target drive assignment.");
        return false;
    }
    const auto drive = FindDrive(stored.front(), drives_);
    if (!drive) {
        ErrorOutput("Target drive does not exist");
        return false;
    }
    config.target = *drive;
    log_("Target Drive: " + config.target.root);
    return CheckTargetVolume(*drive);
}

// The letter may have passed to another volume since the drive was chosen, as when a second
// stick is plugged in first: a backup never goes to a volume it was not meant for.
bool CopyJob::CheckTargetVolume(const DriveInfo& drive) {
    const std::string chosen = ReadJobSetting("TargetVolume");
    if (HoldsChosenVolume(drive, chosen)) {
        return true;
    }
    ErrorOutput("Target drive " + drive.root + " holds the volume " +
                VolumeText(drive.label, drive.volumeId) + ", not the volume " +
                VolumeText(ReadJobSetting("TargetLabel"), chosen) + " chosen for this backup");
    return false;
}

bool CopyJob::CheckExecutable(Configuration& config) {
    config.executable = ReadJobSetting("ExecutablePath", DefaultCopierPath());
    if (!FileExists(config.executable, true)) {
        ErrorOutput("TeraCpy executable does not exist");
        return false;
    }
    log_("TeraCopy Executable: " + config.executable);
    return true;
}

bool CopyJob::CheckRootDirectory(Configuration& config) {
    config.rootDirectory = ReadJobSetting("RootDirectory");
    // Without a root every name would be taken relative to whatever folder we run in.
    if (config.rootDirectory.empty()) {
        ErrorOutput("Missing root directory assignment.");
        return false;
    }
    log_("Root Path: " + config.rootDirectory);
    if (!DirectoryExists(config.rootDirectory)) {
        ErrorOutput("Path \"" + config.rootDirectory + "\" does not exist");
        return false;
    }
    return true;
}

bool CopyJob::CheckSourceList(Configuration& config) {
    const std::string stored = ReadJobSetting("SourceDirectories");
    if (!stored.empty()) {
        SplitList(';', stored, &config.names);
        log_("Source folders: " + std::to_string(config.names.size()));
    }
    if (config.names.empty()) {
        ErrorOutput("You must define at least one Source Folder location");
        return false;
    }
    return true;
}

// Writes the full path of each name whose folder exists and warns about the others.
CopyJob::Written CopyJob::WriteExistingFolders(const Configuration& config,
                                               const std::string& listFile) {
    std::vector<std::string> lines;
    lines.reserve(config.names.size());
    std::size_t skipped = 0;
    for (const auto& name : config.names) {
        std::string path = JoinPath(config.rootDirectory, name);
        if (DirectoryExists(path)) {
            lines.push_back(std::move(path));
        } else {
            WarnOutput("Path does not exist (" + path + ")");
            ++skipped;
        }
    }
    WriteListFile(listFile, lines);
    log_("Folders to copy: " + std::to_string(lines.size()));
    log_("Folders skipped: " + std::to_string(skipped));
    return {lines.size(), skipped};
}

bool CopyJob::LaunchCopier(const Configuration& config, const std::string& listFile,
                           const Written& written, ExitHandler onExit) {
    const CopierCommandLine commandLine{
        ReadJobSetting("OperationStr", "Copy"),
        listFile,
        config.target.root,
        ReadJobSetting("ProcessingStr", "/OverwriteOlder"),
        ReadSettingBool(RegistryRoot::CurrentUser, SettingsKey, "CloseTeraCopy", false)
            ? "/Close"
            : "/NoClose",
    };
    log_("Launching TeraCopy");
    const std::string parameters = commandLine.parameters();
    log_("TeraCopy command line parameters: " + parameters);
    LaunchRequest request{config.executable, commandLine.arguments(), parameters};

    const RunRecord run = NewRun(config, commandLine, listFile, written);
    // The start is on record before the copier runs, so that the copier's own account of
    // its end always finds it.
    const bool recorded = RecordStart(run);
    if (recorded) {
        // velcrest-copy adds its own account of the run to the history.
        request.environment = {{"VELCREST_HISTORY", history_->path()}, {"VELCREST_RUN", run.id}};
        PendingRuns::Add(run.id);
        onExit = RecordingEnd(run.id, std::move(onExit));
    }
    if (const auto failure = launch_(request, onExit)) {
        ErrorOutput("Unable to start TeraCopy: " + *failure);
        if (recorded) {
            PendingRuns::Remove(run.id);
            try {
                history_->RecordStartFailure(run.id, *failure);
            } catch (const IoError&) {
                // The run then shows as not known; the log says what happened.
            }
        }
        return false;
    }
    return true;
}

// The run as the history keeps it.
RunRecord CopyJob::NewRun(const Configuration& config, const CopierCommandLine& commandLine,
                          const std::string& listFile, const Written& written) const {
    RunRecord run;
    run.id = History::NewRunId();
    run.started = History::Now();
    run.targetLetter = std::string(1, config.target.letter);
    run.targetRoot = config.target.root;
    run.targetLabel = config.target.label.empty() ? config.target.displayName : config.target.label;
    run.targetVolume = config.target.volumeId;
    run.operation = commandLine.operation;
    run.existingFiles = commandLine.existingFileSwitch;
    run.closeSwitch = commandLine.closeSwitch;
    run.folders = static_cast<std::int64_t>(written.folders);
    run.skipped = static_cast<std::int64_t>(written.skipped);
    run.listFile = listFile;
    return run;
}

bool CopyJob::RecordStart(const RunRecord& run) {
    if (history_ == nullptr) {
        return false;
    }
    try {
        history_->RecordStart(run);
        return true;
    } catch (const IoError& error) {
        WarnOutput(std::string("The history of backups could not be written: ") + error.what());
        return false;
    }
}

ExitHandler CopyJob::RecordingEnd(const std::string& runId, ExitHandler onExit) const {
    return
        [history = *history_, runId, onExit = std::move(onExit)](const ProgramExit& exit) mutable {
            PendingRuns::Remove(runId);
            try {
                history.RecordEnd(runId, exit);
            } catch (const IoError&) {
                // The run then shows as not known; whoever watches still learns the outcome.
            }
            if (onExit) {
                onExit(exit);
            }
        };
}

} // namespace velcrest
