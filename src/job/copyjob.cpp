#include "job/copyjob.h"

#include "job/commandline.h"
#include "platform/copier.h"
#include "platform/listfile.h"
#include "platform/paths.h"
#include "settings/utils.h"

namespace velcrest {

namespace {

std::string ReadJobSetting(const std::string& name, const std::string& defaultValue = {}) {
    return ReadSettingString(RegistryRoot::CurrentUser, SettingsKey, name, defaultValue);
}

} // namespace

CopyJob::CopyJob(JobLog log, DriveSources drives, Launcher launch)
    : log_(std::move(log)), drives_(std::move(drives)), launch_(std::move(launch)) {}

void CopyJob::ErrorOutput(const std::string& message) {
    log_("Error: " + message);
}

void CopyJob::WarnOutput(const std::string& message) {
    log_("Warning: " + message);
}

void CopyJob::Run() {
    log_("Validating process configuration");
    Configuration config;
    // Every check runs and logs its own lines, whatever an earlier one found.
    bool valid = CheckTargetDrive(config);
    valid = CheckExecutable(config) && valid;
    valid = CheckRootDirectory(config) && valid;
    valid = CheckSourceList(config) && valid;
    if (!valid) {
        return;
    }
    const std::string listFile = CreateTempListFile();
    log_("Creating temporary file: " + listFile);
    if (WriteExistingFolders(config, listFile) == 0) {
        ErrorOutput("Cancelling operation, no files to copy");
        return;
    }
    LaunchCopier(config, listFile);
}

bool CopyJob::CheckTargetDrive(Configuration& config) {
    const std::string stored = ReadJobSetting("TargetDrive");
    if (stored.empty()) {
        ErrorOutput("Missing target drive assignment.");
        return false;
    }
    const auto root = DriveRoot(stored.front(), drives_);
    if (!root) {
        ErrorOutput("Target drive does not exist");
        return false;
    }
    config.targetRoot = *root;
    log_("Target Drive: " + config.targetRoot);
    return true;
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

// Writes the full path of each name whose folder exists and warns about the others; returns
// how many were written.
std::size_t CopyJob::WriteExistingFolders(const Configuration& config,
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
    return lines.size();
}

void CopyJob::LaunchCopier(const Configuration& config, const std::string& listFile) {
    const CopierCommandLine commandLine{
        ReadJobSetting("OperationStr", "Copy"),
        listFile,
        config.targetRoot,
        ReadJobSetting("ProcessingStr", "/OverwriteOlder"),
        ReadSettingBool(RegistryRoot::CurrentUser, SettingsKey, "CloseTeraCopy", false)
            ? "/Close"
            : "/NoClose",
    };
    log_("Launching TeraCopy");
    const std::string parameters = commandLine.parameters();
    log_("TeraCopy command line parameters: " + parameters);
    if (const auto failure = launch_({config.executable, commandLine.arguments(), parameters})) {
        ErrorOutput("Unable to start TeraCopy: " + *failure);
    }
}

} // namespace velcrest
