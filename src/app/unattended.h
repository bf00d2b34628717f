#pragma once

#include "job/copyjob.h"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace velcrest {

// How the program was asked to run.
struct ProgramOptions {
    enum class Mode { Window, Run, Help, Version, Wrong };
    Mode mode = Mode::Window;
    bool whenMounted = false;
    std::string problem; // for a wrong command line
};

// Reads the command line: no argument, or only the toolkit's own, is the window program;
// --run [--when-mounted], --help and --version are ours; any other "--" argument is wrong.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments);

// The usage, as --help prints it.
std::string UsageText(const std::string& program);

// The stored job, run without a window, as `velcrest --run` does it: the same checks and
// log lines, each written whole and flushed, errors to `err` and the others to `out`; the
// settings read once, at the start; the copier started as a job starts it, in its terminal
// mode; its end awaited and recorded in the history; the list file (and the exclusion file),
// the run's own, removed once no copier reads them. With `whenMounted`, waits first until the
// stored target drive holds the stored volume. Returns 0 when everything was copied, 1 when the job
// or the copier failed.
class UnattendedJob {
public:
    UnattendedJob(std::ostream& out, std::ostream& err, History* history, DriveSources drives = {},
                  Launcher launch = LaunchProgram);

    int Run(bool whenMounted);

    // How long one wait for a mount lasts before the drives are looked at again.
    std::chrono::milliseconds recheckEvery{std::chrono::seconds(60)};

private:
    void Log(const std::string& line);
    void WaitForTheStoredVolume(const SettingsSnapshot& settings);
    // The run's list file and exclusion file, once no copier reads them.
    void RemoveListFiles(const CopyJob& job);
    void RemoveListFile(const std::string& path);

    std::ostream& out_;
    std::ostream& err_;
    History* history_;
    DriveSources drives_;
    Launcher launch_;
};

// Runs the program's command line when it asks for more than the window program: the exit
// status, or nothing when the window program is to start.
std::optional<int> RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                  std::ostream& err);

} // namespace velcrest
