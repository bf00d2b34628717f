/*
 * Turns the stored settings, or a restore request, into one run of the copier. A preparation fills
 * a Configuration, checks it and writes the list file; only when it succeeds does LaunchCopier
 * compose the command line, put the start on record and launch. The steps share the start time,
 * the names of the temporary files and the errors logged so far, so they must run in that order. A
 * run that stops before the launch is recorded as failed, with those errors. Once the copier runs,
 * the exit handler alone completes the record.
 */
#include "job/copyjob.h"

#include "job/commandline.h"
#include "job/exclusions.h"
#include "platform/copier.h"
#include "platform/errors.h"
#include "platform/listfile.h"
#include "platform/paths.h"
#include "settings/utils.h"

#include <algorithm>

namespace velcrest {

namespace {

constexpr auto kUser = RegistryRoot::CurrentUser;

// Every value a job reads.
const std::vector<std::string> kJobSettings = {
    "TargetDrive",       "TargetVolume", "TargetLabel",    "ExecutablePath", "RootDirectory",
    "SourceDirectories", "OperationStr", "ProcessingStr",  "CloseTeraCopy",  "KeepVersions",
    "KeepDays",          "KeepCount",    "ExcludePatterns"};

// A volume as the log names it: "BACKUP" (uuid:2C4F-11A0).
std::string VolumeText(const std::string& label, const std::string& id) {
    return "\"" + label + "\" (" + (id.empty() ? std::string("identity unknown") : id) + ")";
}

// "E:\ holds the volume "OTHER" (…), not the volume "BACKUP" (…) chosen for this backup".
std::string OtherVolumeText(const DriveInfo& drive, const std::string& chosenLabel,
                            const std::string& chosenVolume, const char* job) {
    return drive.root + " holds the volume " + VolumeText(drive.label, drive.volumeId) +
           ", not the volume " + VolumeText(chosenLabel, chosenVolume) + " chosen for this " + job;
}

// An error's message as one log line: each line break becomes a blank.
std::string OneLine(const std::string& text) {
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Of a CR LF pair only the LF yields a blank, so "a\r\nb" becomes "a b", while two line
        // feeds in a row become two blanks.
        const bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (!crlf) {
            line += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
        }
    }
    return line;
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

// With no volume chosen any drive will do. With one chosen, a drive whose volume cannot be
// identified is refused, since its empty id differs from the chosen one.
bool HoldsChosenVolume(const DriveInfo& drive, const std::string& chosenVolume) {
    return chosenVolume.empty() || drive.volumeId == chosenVolume;
}

// Only exit status 0 gives a line without "Error:" or "Warning:" in front. Unknown leaves the
// switch by break, so the last return also serves any value that has no case.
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

// A null history means that nothing is recorded. The job keeps the pointer, so the history must
// outlive it; the exit handler takes a copy of its own.
CopyJob::CopyJob(JobLog log, DriveSources drives, Launcher launch, History* history)
    : log_(std::move(log)), drives_(std::move(drives)), launch_(std::move(launch)),
      history_(history) {}

// Besides logging, keeps the message for RecordFailure, which stores it with the failed run. A
// warning goes to the log alone and never reaches the record.
void CopyJob::ErrorOutput(const std::string& message) {
    errors_.push_back(message);
    log_("Error: " + message);
}

void CopyJob::WarnOutput(const std::string& message) {
    log_("Warning: " + message);
}

SettingsSnapshot CopyJob::ReadSettings() {
    try {
        return SettingsSnapshot::Read(kUser, SettingsKey, kJobSettings);
    } catch (const RegistryError& error) {
        // PrepareAndLaunch has not run yet, so the start time is set here, before RecordFailure
        // puts it in the record. No configuration exists either: the record carries default values
        // and the error.
        started_ = History::Now();
        ErrorOutput(OneLine(error.what()));
        RecordFailure({}, {});
        throw;
    }
}

bool CopyJob::Run(ExitHandler onExit) {
    return Run(ReadSettings(), std::move(onExit));
}

bool CopyJob::Run(const SettingsSnapshot& settings, ExitHandler onExit) {
    // The lambda holds references to the caller's settings, which is enough because
    // PrepareAndLaunch calls it before it returns; it must not be stored for later.
    return PrepareAndLaunch(
        [&](Configuration& config, Written& written) { return Prepare(settings, config, written); },
        std::move(onExit));
}

bool CopyJob::Restore(const SettingsSnapshot& settings, const RestoreRequest& request,
                      ExitHandler onExit) {
    return PrepareAndLaunch(
        [&](Configuration& config, Written& written) {
            return PrepareRestore(settings, request, config, written);
        },
        std::move(onExit));
}

// Prefers the configured copier when it is velcrest-copy, judged by its file name, and exists;
// otherwise takes Velcrest's own. Another configured copier is passed over even when it exists,
// because a restore may need /FromVersion, which only velcrest-copy takes.
std::optional<std::string> CopyJob::RestoreCopier(const std::string& configured) {
    if (IsVelcrestCopy(configured) && FileExists(configured, true)) {
        return configured;
    }
    const std::string own = OwnCopierPath();
    if (!own.empty() && FileExists(own, true)) {
        return own;
    }
    return std::nullopt;
}

std::string RestoreCopierMissingText() {
    const std::string own = OwnCopierPath();
    return "Restoring needs velcrest-copy, Velcrest's own copier, and it is not beside Velcrest" +
           (own.empty() ? std::string() : " (" + own + ")");
}

bool CopyJob::PrepareAndLaunch(const Preparation& prepare, ExitHandler onExit) {
    started_ = History::Now();
    Configuration config;
    Written written;
    try {
        // False means that the preparation has logged its reasons through ErrorOutput; an
        // exception has not been logged yet. Both paths leave one failed run in the history, with
        // whatever config and written held by then.
        if (!prepare(config, written)) {
            RecordFailure(config, written);
            return false;
        }
    } catch (const std::exception& error) {
        // The log says that the job stopped, and why, before the error goes on.
        ErrorOutput(OneLine(error.what()));
        RecordFailure(config, written);
        throw;
    }
    // Outside the try block, since LaunchCopier records its own failure to start: caught above, an
    // error from there could put a second record of the same run in the history.
    return LaunchCopier(config, written, std::move(onExit));
}

// Checks the configuration and writes the list file; false when there is nothing to start.
bool CopyJob::Prepare(const SettingsSnapshot& settings, Configuration& config, Written& written) {
    log_("Validating process configuration");
    // Every check runs and logs its own lines, whatever an earlier one found.
    bool valid = CheckTargetDrive(settings, config);
    // The call stands left of &&, so it is made even when valid is already false. The other way
    // round, a missing drive would keep a missing root directory out of the log.
    valid = CheckExecutable(settings, config) && valid;
    valid = CheckRootDirectory(settings, config) && valid;
    valid = CheckSourceList(settings, config) && valid;
    valid = CheckCopierWords(settings, config) && valid;
    if (!valid) {
        return false;
    }
    ReadVersionsAndExclusions(settings, config);
    if (!WriteList(config, written)) {
        return false;
    }
    // Comes after the list, so that no exclusion file is created for a job with no folder to copy,
    // and after ReadVersionsAndExclusions, whose values it may clear again.
    PrepareOwnSwitches(config);
    return true;
}

// A restore keeps no versions and leaves nothing out: what the drive holds comes back.
bool CopyJob::PrepareRestore(const SettingsSnapshot& settings, const RestoreRequest& request,
                             Configuration& config, Written& written) {
    // These fields are filled before the first check, so that a restore which fails one is still
    // recorded with its operation, switches and version.
    config.restore = true;
    config.operation = kRestoreOperation;
    config.existingFileSwitch = request.ExistingFileSwitch();
    config.closeSwitch = settings.ReadBool("CloseTeraCopy", false) ? "/Close" : "/NoClose";
    config.fromVersion = request.fromVersion;
    config.names = request.names;
    log_("Validating restore configuration");
    bool valid = CheckRestoreDrive(request, config);
    valid = CheckRestoreCopier(settings, config) && valid;
    valid = CheckRootDirectory(settings, config) && valid;
    if (config.names.empty()) {
        ErrorOutput("You must define at least one Source Folder location");
        valid = false;
    }
    if (!valid) {
        return false;
    }
    log_(config.fromVersion.empty()
             ? "Restoring the latest copies"
             : "Restoring the versions kept in \"" + config.fromVersion + "\"");
    return WriteList(config, written);
}

bool CopyJob::CheckRestoreDrive(const RestoreRequest& request, Configuration& config) {
    // What the run's record names when the drive is not there.
    config.target = request.drive;
    // The drive is looked up by its letter alone, and its volume is compared afterwards. On a
    // mismatch config.target already describes the drive that was found, so the record names that
    // one and the log names both volumes.
    const auto drive = FindDrive(request.drive.letter, drives_);
    if (!drive) {
        ErrorOutput("The drive to restore from does not exist");
        return false;
    }
    config.target = *drive;
    log_("Restoring from drive: " + drive->root);
    if (HoldsChosenVolume(*drive, request.drive.volumeId)) {
        return true;
    }
    ErrorOutput("Drive " +
                OtherVolumeText(*drive, request.drive.label, request.drive.volumeId, "restore"));
    return false;
}

bool CopyJob::CheckRestoreCopier(const SettingsSnapshot& settings, Configuration& config) {
    // The default path stands in when no copier is stored. CheckExecutable stops at a configured
    // path that does not exist, whereas RestoreCopier then still tries Velcrest's own copier.
    const auto copier = RestoreCopier(settings.ReadString("ExecutablePath", DefaultCopierPath()));
    if (!copier) {
        ErrorOutput(RestoreCopierMissingText());
        return false;
    }
    config.executable = *copier;
    log_("Restoring with: " + config.executable);
    return true;
}

bool CopyJob::WriteList(const Configuration& config, Written& written) {
    // WriteListedFolders writes to listFile_, so the name must be set first. The outcome goes into
    // written before the test for zero, so that a run without folders is recorded with its count
    // of skipped ones.
    listFile_ = CreateTempListFile();
    log_("Creating temporary file: " + listFile_);
    written = WriteListedFolders(config);
    if (written.folders == 0) {
        ErrorOutput("Cancelling operation, no files to copy");
        return false;
    }
    return true;
}

bool CopyJob::CheckTargetDrive(const SettingsSnapshot& settings, Configuration& config) {
    const std::string stored = settings.ReadString("TargetDrive", "");
    if (stored.empty()) {
        ErrorOutput("Missing target drive assignment.");
        return false;
    }
    // What the run's record names when the drive is not there.
    config.target.letter = Upper(stored.front());
    config.target.label = settings.ReadString("TargetLabel", "");
    config.target.volumeId = settings.ReadString("TargetVolume", "");
    // Only the first character of the stored value counts: "e:\" is looked up as e and recorded as
    // E.
    const auto drive = FindDrive(stored.front(), drives_);
    if (!drive) {
        ErrorOutput("Target drive does not exist");
        return false;
    }
    // The drive as found replaces the stored letter, label and volume id put there above.
    // CheckTargetVolume therefore reads the chosen label and volume from the settings again.
    config.target = *drive;
    log_("Target Drive: " + config.target.root);
    return CheckTargetVolume(settings, *drive);
}

// The letter may have passed to another volume since the drive was chosen, as when a second
// stick is plugged in first: a backup never goes to a volume it was not meant for.
bool CopyJob::CheckTargetVolume(const SettingsSnapshot& settings, const DriveInfo& drive) {
    const std::string chosen = settings.ReadString("TargetVolume", "");
    // Only when both ids are empty is there a warning, and the job goes on. A chosen id with an
    // unidentified drive fails below; an identified drive with no chosen id passes without a word.
    if (chosen.empty() && drive.volumeId.empty()) {
        WarnOutput("The volume at " + drive.root +
                   " cannot be identified: nothing tells it from another volume put in its place");
    }
    if (HoldsChosenVolume(drive, chosen)) {
        return true;
    }
    ErrorOutput("Target drive " +
                OtherVolumeText(drive, settings.ReadString("TargetLabel", ""), chosen, "backup"));
    return false;
}

bool CopyJob::CheckExecutable(const SettingsSnapshot& settings, Configuration& config) {
    config.executable = settings.ReadString("ExecutablePath", DefaultCopierPath());
    if (!FileExists(config.executable, true)) {
        ErrorOutput("TeraCpy executable does not exist");
        return false;
    }
    log_("TeraCopy Executable: " + config.executable);
    return true;
}

// Backup and restore share this check, so a restore needs the root directory to exist as well; it
// is not created here.
bool CopyJob::CheckRootDirectory(const SettingsSnapshot& settings, Configuration& config) {
    config.rootDirectory = settings.ReadString("RootDirectory", "");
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

bool CopyJob::CheckSourceList(const SettingsSnapshot& settings, Configuration& config) {
    const std::string stored = settings.ReadString("SourceDirectories", "");
    if (!stored.empty()) {
        SplitList(';', stored, &config.names);
        // The names are only counted here. Whether each is a usable folder is decided in
        // WriteListedFolders, so a list of unusable names passes this check and stops the job in
        // WriteList.
        log_("Source folders: " + std::to_string(config.names.size()));
    }
    if (config.names.empty()) {
        ErrorOutput("You must define at least one Source Folder location");
        return false;
    }
    return true;
}

// A word the copier does not know would only get its usage text back; the values go to the
// copier as they are stored.
bool CopyJob::CheckCopierWords(const SettingsSnapshot& settings, Configuration& config) {
    config.operation = settings.ReadString("OperationStr", "Copy");
    config.existingFileSwitch = settings.ReadString("ProcessingStr", "/OverwriteOlder");
    config.closeSwitch = settings.ReadBool("CloseTeraCopy", false) ? "/Close" : "/NoClose";
    // Both words are tested before returning, so that one run logs both mistakes. Letter case is
    // ignored: "copy" passes and goes to the copier as "copy".
    bool known = true;
    if (!IsOneOf(config.operation, kOperationWords)) {
        ErrorOutput("Unknown operation \"" + config.operation + "\": the copier knows " +
                    Enumeration(kOperationWords));
        known = false;
    }
    if (!IsOneOf(config.existingFileSwitch, kExistingFileSwitches)) {
        ErrorOutput("Unknown existing-file switch \"" + config.existingFileSwitch +
                    "\": the copier knows " + Enumeration(kExistingFileSwitches));
        known = false;
    }
    return known;
}

// A limit below 0 sets none, as 0 does.
void CopyJob::ReadVersionsAndExclusions(const SettingsSnapshot& settings, Configuration& config) {
    config.keepVersions = settings.ReadBool("KeepVersions", false);
    // A stored -5 becomes 0, and OwnSwitches then writes no switch for it. The limits are read
    // even when no versions are kept; they reach the command line only together with
    // /KeepVersions.
    config.limits = {std::max(settings.ReadInteger("KeepDays", 0), 0),
                     std::max(settings.ReadInteger("KeepCount", 0), 0)};
    std::vector<std::string> stored;
    SplitList(';', settings.ReadString("ExcludePatterns", ""), &stored);
    config.excludePatterns = PatternLines(stored);
}

void CopyJob::PrepareOwnSwitches(Configuration& config) {
    if (!IsVelcrestCopy(config.executable)) {
        if (!config.excludePatterns.empty()) {
            WarnOutput("The exclusions are not applied: only velcrest-copy applies them; nothing "
                       "in the listed folders is left out");
        }
        if (config.keepVersions) {
            WarnOutput("Replaced files are not kept: only velcrest-copy keeps them");
        }
        // Clearing these keeps the switches off the command line of a copier that would refuse
        // them. It also makes the run's record say that no versions are kept, whatever the
        // settings ask for.
        config.keepVersions = false;
        config.excludePatterns.clear();
        return;
    }
    // Without patterns no file is made here, and an empty excludeFile_ leaves /Exclude off the
    // command line.
    if (!config.excludePatterns.empty()) {
        excludeFile_ = CreateTempListFile();
        log_("Creating exclusion file: " + excludeFile_);
        WriteListFile(excludeFile_, config.excludePatterns);
    }
}

// Writes the full path of each name whose folder takes part and warns about the others. A
// name that is no folder's name in the root would name the root itself or a folder elsewhere:
// it is skipped.
CopyJob::Written CopyJob::WriteListedFolders(const Configuration& config) {
    std::vector<std::string> lines;
    lines.reserve(config.names.size());
    std::size_t skipped = 0;
    for (const auto& name : config.names) {
        // The name is tested before it is joined to the root, so TakesPart only sees paths of
        // folders directly in the root. Nothing here looks for duplicates: a usable name stored
        // twice is listed twice.
        if (!IsFolderName(name)) {
            WarnOutput("\"" + name +
                       "\" is not the name of a folder in the root directory; skipped");
            ++skipped;
        } else if (std::string path = JoinPath(config.rootDirectory, name);
                   TakesPart(config, name, path)) {
            lines.push_back(std::move(path));
        } else {
            ++skipped;
        }
    }
    WriteListFile(listFile_, lines);
    log_((config.restore ? "Folders to restore: " : "Folders to copy: ") +
         std::to_string(lines.size()));
    log_("Folders skipped: " + std::to_string(skipped));
    // Each name raises exactly one of the two counts, so together they make up config.names: of
    // five names with two skipped, three are listed.
    return {lines.size(), skipped};
}

// A folder that takes no part is warned about.
bool CopyJob::TakesPart(const Configuration& config, const std::string& name,
                        const std::string& path) {
    // WhyLeftOut answers with the text of the warning, and an empty text means that the folder
    // takes part.
    const std::string reason =
        WhyLeftOut(name, path, config.restore, config.target.root, config.fromVersion);
    if (!reason.empty()) {
        WarnOutput(reason);
    }
    return reason.empty();
}

bool CopyJob::LaunchCopier(const Configuration& config, const Written& written,
                           ExitHandler onExit) {
    // The values follow the order of CopierCommandLine's fields. Several neighbours are strings,
    // so two in the wrong order would still compile and give the copier a wrong command.
    const CopierCommandLine commandLine{
        config.operation,   listFile_,           config.target.root, config.existingFileSwitch,
        config.closeSwitch, config.keepVersions, config.limits,      excludeFile_,
        config.fromVersion};
    log_("Launching TeraCopy");
    const std::string parameters = commandLine.parameters();
    log_("TeraCopy command line parameters: " + parameters);
    LaunchRequest request{config.executable, commandLine.arguments(), parameters};

    const RunRecord run = NewRun(config, written);
    // The start is on record before the copier runs, so that the copier's own account of
    // its end always finds it.
    const bool recorded = RecordStart(run);
    // Without a start on record the copier is not told of the history, and the caller's handler
    // goes to the launcher unwrapped. The job itself runs all the same.
    if (recorded) {
        // velcrest-copy adds its own account of the run to the history.
        request.environment = {{"VELCREST_HISTORY", history_->path()}, {"VELCREST_RUN", run.id}};
        // Added before the launch: if it came after, a copier that ends at once could have its id
        // removed first, and the id would then stay pending.
        PendingRuns::Add(run.id);
        onExit = RecordingEnd(run.id, std::move(onExit));
    }
    // The launcher returns a message only on failure. The run is then closed here instead of in
    // the exit handler: it leaves the pending runs, and the start already on record gets the
    // failure added. RecordFailure is not used, as it would create another run.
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
RunRecord CopyJob::NewRun(const Configuration& config, const Written& written) const {
    RunRecord run;
    run.id = History::NewRunId();
    run.started = started_;
    // A letter of 0 means that no drive was set, as when TargetDrive is empty; without the test
    // the record would hold a string of one null character.
    run.targetLetter = config.target.letter == 0 ? "" : std::string(1, config.target.letter);
    run.targetRoot = config.target.root;
    run.targetLabel = config.target.label.empty() ? config.target.displayName : config.target.label;
    run.targetVolume = config.target.volumeId;
    run.operation = config.operation;
    run.existingFiles = config.existingFileSwitch;
    run.closeSwitch = config.closeSwitch;
    run.folders = static_cast<std::int64_t>(written.folders);
    run.skipped = static_cast<std::int64_t>(written.skipped);
    // Still empty when the job failed before WriteList gave the file its name.
    run.listFile = listFile_;
    run.keepVersions = config.keepVersions;
    run.fromVersion = config.fromVersion;
    return run;
}

// Returns whether the history now holds the run, on which LaunchCopier bases all its later
// recording. A history that cannot be written costs a warning, not the backup.
bool CopyJob::RecordStart(const RunRecord& run) {
    if (history_ == nullptr) {
        return false;
    }
    try {
        history_->RecordStart(run);
        return true;
    } catch (const IoError& error) {
        WarnHistoryNotWritten(error);
        return false;
    }
}

void CopyJob::RecordFailure(const Configuration& config, const Written& written) {
    if (history_ == nullptr) {
        return;
    }
    // Each call makes a run with a new id, so a failure must be recorded once only.
    RunRecord run = NewRun(config, written);
    run.errors = errors_;
    try {
        history_->RecordFailedRun(run);
    } catch (const IoError& error) {
        // PrepareAndLaunch and ReadSettings call this while handling another error; an IoError let
        // out here would take the place of the one they are about to rethrow.
        WarnHistoryNotWritten(error);
    }
}

void CopyJob::WarnHistoryNotWritten(const IoError& error) {
    WarnOutput(std::string("The history of backups could not be written: ") + error.what());
}

ExitHandler CopyJob::RecordingEnd(const std::string& runId, ExitHandler onExit) const {
    // The handler owns copies of the history and the id and refers to nothing in the job, so it
    // can still run after the job is gone.
    return
        [history = *history_, runId, onExit = std::move(onExit)](const ProgramExit& exit) mutable {
            PendingRuns::Remove(runId);
            try {
                history.RecordEnd(runId, exit);
            } catch (const IoError&) {
                // The run then shows as not known; whoever watches still learns the outcome.
            }
            // Called last, so that a caller who looks at the history from its handler finds the
            // end already recorded, unless writing it failed. An empty handler is allowed.
            if (onExit) {
                onExit(exit);
            }
        };
}

} // namespace velcrest
