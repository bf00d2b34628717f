/*
 * Reads the command line and, for --run, carries out the stored backup from start to exit status
 * with no window. RunCommandLine answers help, version and errors on its own and hands a run to
 * UnattendedJob::Run, which reads the settings once, may wait for the target volume, starts the
 * copier through CopyJob and blocks until its end arrives. What the run has to say goes through
 * Log, and the list files are removed on the way out unless the copier's end is unknown.
 */
#include "app/unattended.h"

#include "platform/errors.h"
#include "platform/keystore.h"
#include "platform/listfile.h"
#include "platform/version.h"
#include "settings/utils.h"

#include <future>
#include <ostream>

namespace velcrest {

namespace {

// With letter E, volume 1A2B and label Backup this gives: the volume "Backup" (1A2B) at E:.
// Without a volume the label is ignored and the text is: drive E:.
std::string StoredVolumeText(const std::string& letter, const std::string& volume,
                             const std::string& label) {
    const std::string name = label.empty() ? volume : "\"" + label + "\" (" + volume + ")";
    return volume.empty() ? "drive " + letter + ":" : "the volume " + name + " at " + letter + ":";
}

} // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments) {
    ProgramOptions options;
    for (const std::string& argument : arguments) {
        // Accepted only while the mode is still Window, so a second --run falls through to the
        // "--" branch and is refused.
        if (argument == "--run" && options.mode == ProgramOptions::Mode::Window) {
            options.mode = ProgramOptions::Mode::Run;
        } else if (argument == "--when-mounted" && !options.whenMounted) {
            options.whenMounted = true;
        } else if ((argument == "--help" || argument == "-h") && arguments.size() == 1) {
            // Help and version count only as the sole argument: "--run --help" is refused rather
            // than half obeyed.
            options.mode = ProgramOptions::Mode::Help;
        } else if (argument == "--version" && arguments.size() == 1) {
            options.mode = ProgramOptions::Mode::Version;
        } else if (argument.starts_with("--") || argument == "-h") {
            // Words without a leading "--", except -h, match no branch and are passed over, which
            // leaves the toolkit's own options alone.
            return {ProgramOptions::Mode::Wrong, false,
                    "unknown or misplaced argument: " + argument};
        }
    }
    // Checked after the loop, so the two options may come in either order.
    if (options.whenMounted && options.mode != ProgramOptions::Mode::Run) {
        return {ProgramOptions::Mode::Wrong, false, "--when-mounted goes with --run"};
    }
    return options;
}

std::string UsageText(const std::string& program) {
    return "Usage: " + program +
           " [--run [--when-mounted] | --help | --version]\n"
           "\n"
           "Without arguments, Velcrest opens its window. There, Start runs the backup;\n"
           "its dialog's Preview shows first, for each folder, what the job would add,\n"
           "replace, write under a new name and remove, and whether it fits the drive.\n"
           "Restore brings the selected folder (every listed one when none is selected)\n"
           "back into the root from the drive that holds its copy, from the latest copy or\n"
           "from a dated folder of kept versions, with velcrest-copy: it shows what it\n"
           "would do and asks first, deletes nothing, and keeps a file in the root that is\n"
           "newer than its copy unless told to replace it. See velcrest-copy --help for\n"
           "Preview and Restore on the command line.\n"
           "\n"
           "  --run           run the stored backup without a window: check the settings,\n"
           "                  write the list of folders, start the copier, wait for it and\n"
           "                  record the run in the history; the log goes to standard output,\n"
           "                  its errors to standard error\n"
           "  --when-mounted  with --run: first wait until the stored target drive holds the\n"
           "                  volume chosen for the backup\n"
           "  --help          show this text\n"
           "  --version       show the version\n"
           "\n"
           "Exit status: 0 when everything was copied, 1 when the job or the copier failed,\n"
           "2 for a wrong command line.\n";
}

UnattendedJob::UnattendedJob(std::ostream& out, std::ostream& err, History* history,
                             DriveSources drives, Launcher launch)
    : out_(out), err_(err), history_(history), drives_(std::move(drives)),
      launch_(std::move(launch)) {}

void UnattendedJob::Log(const std::string& line) {
    // The line's own prefix picks the stream; a "Warning: " line therefore goes to out_.
    std::ostream& stream = line.starts_with("Error: ") ? err_ : out_;
    // One write: another program's lines in the same log never land inside it.
    const std::string whole = line + "\n";
    stream.write(whole.data(), static_cast<std::streamsize>(whole.size()));
    stream.flush();
}

int UnattendedJob::Run(bool whenMounted) {
    // Carries the copier's end from the exit handler to the wait below. When the job does not
    // start, nothing waits on it.
    std::promise<ProgramExit> ended;
    // The copier works in its terminal mode: there is no one to look at a window.
    const Launcher inTerminalMode = [this](LaunchRequest request, ExitHandler onExit) {
        request.environment.emplace_back("VELCREST_COPY_NO_WINDOW", "1");
        return launch_(request, std::move(onExit));
    };
    CopyJob job([this](const std::string& line) { Log(line); }, drives_, inTerminalMode, history_);
    bool started = false;
    try {
        // The wait and the run share this one snapshot, so both look at the same drive and volume.
        const SettingsSnapshot settings = job.ReadSettings();
        if (whenMounted) {
            WaitForTheStoredVolume(settings);
        }
        started = job.Run(settings, [&ended](const ProgramExit& exit) { ended.set_value(exit); });
    } catch (const std::exception&) {
        // The job has logged the error.
    }
    if (!started) {
        // No copier is running, so list files already written have no reader left.
        RemoveListFiles(job);
        return 1;
    }
    const ProgramExit exit = ended.get_future().get();
    Log(CopierEndLine(exit));
    // A copier that handed the job on to one running already may read the list later.
    if (exit.kind != ProgramExit::Kind::Unknown) {
        RemoveListFiles(job);
    }
    return exit.succeeded() ? 0 : 1;
}

void UnattendedJob::RemoveListFiles(const CopyJob& job) {
    RemoveListFile(job.ListFile());
    RemoveListFile(job.ExcludeFile());
}

void UnattendedJob::RemoveListFile(const std::string& path) {
    // An empty path is skipped; a failed removal is only a warning and leaves the exit status as
    // it is.
    if (!path.empty() && !DeleteListFile(path)) {
        Log("Warning: The list file " + path + " could not be removed");
    }
}

// The drives are looked at again each time a volume comes or goes, and now and then anyway.
void UnattendedJob::WaitForTheStoredVolume(const SettingsSnapshot& settings) {
    std::string stored;
    std::string volume;
    std::string label;
    try {
        stored = settings.ReadString("TargetDrive", "");
        volume = settings.ReadString("TargetVolume", "");
        label = settings.ReadString("TargetLabel", "");
    } catch (const RegistryError&) {
        return; // the job says what is wrong
    }
    if (stored.empty()) {
        return; // the job says what is missing
    }
    bool told = false;
    for (;;) {
        // Made before the drives are looked at, so a volume that arrives between the look and the
        // wait falls within the watch's lifetime. A new watch is made for each round.
        VolumeWatch watch(drives_);
        // Only the first character counts, so a stored "E:" looks for drive E; the check for empty
        // above makes front() valid.
        const auto drive = FindDrive(stored.front(), drives_);
        if (drive && HoldsChosenVolume(*drive, volume)) {
            return;
        }
        // Logged once, not again at each recheck.
        if (!told) {
            Log("Waiting for " + StoredVolumeText(stored.substr(0, 1), volume, label) +
                " to be mounted");
            told = true;
        }
        watch.Wait(recheckEvery);
    }
}

std::optional<int> RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                  std::ostream& err) {
    // Drops the program's name; min keeps the start within an empty list.
    const ProgramOptions options = ParseProgramOptions(
        {arguments.begin() + std::min<std::size_t>(1, arguments.size()), arguments.end()});
    const std::string program = arguments.empty() ? "velcrest" : arguments.front();
    switch (options.mode) {
    case ProgramOptions::Mode::Window:
        return std::nullopt;
    case ProgramOptions::Mode::Help:
        out << UsageText(program) << std::flush;
        return 0;
    case ProgramOptions::Mode::Version:
        out << "Velcrest " << ExecutableVersion() << "\n" << std::flush;
        return 0;
    case ProgramOptions::Mode::Wrong:
        err << program << ": " << options.problem << "\n\n" << UsageText(program) << std::flush;
        return 2;
    case ProgramOptions::Mode::Run:
        break;
    }
    // Only a run gets this far, so help, version and a wrong command line are answered without
    // opening the settings store.
    UseSettingsRegistry(OpenPlatformKeyStore());
    History history;
    return UnattendedJob(out, err, &history).Run(options.whenMounted);
}

} // namespace velcrest
