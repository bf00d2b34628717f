#pragma once

#include "job/versions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velcrest::copier {

enum class Operation { Copy, Move, Test, Restore };

// What happens to a file that already exists at the target.
enum class ExistingMode {
    SkipAll,
    OverwriteAll,
    OverwriteOlder,
    OverwriteDiffSize,
    RenameCopied,
    RenameDestination
};

// One job as the command line names it.
struct Job {
    Operation operation = Operation::Copy;
    std::string listFile;
    std::string target;
    ExistingMode existing = ExistingMode::OverwriteOlder;
    // Only reads both sides and tells what the operation would do to each file.
    bool preview = false;
    // What a replaced file becomes: kept in a dated folder at the target, within the limits.
    bool keepVersions = false;
    VersionLimits versionLimits = {};
    // A file of patterns of what the folders' copies leave out; empty for none.
    std::string excludeFile = {};
    // Files copied at once; 0 for as many as pay on the target.
    unsigned workers = 0;
    // Restore takes the files from this dated folder of the versions kept at the target,
    // instead of from the folders' copies; empty for the copies.
    std::string fromVersion = {};
};

struct Request {
    Job job;
    bool closeWhenDone = false;
    bool noWindow = false;
};

struct ParsedCommandLine {
    std::optional<Request> request; // set when a job can run
    bool showHelp = false;
    std::string error;     // set when the command line is wrong
    bool noWindow = false; // --no-window came before what was wrong
};

// Parses the arguments after the program's name:
//   [--no-window] <Copy|Move|Test|Restore> *<list file> <target> [<existing-file switch>]
//                 [/Close|/NoClose] [/KeepVersions [/KeepDays:N] [/KeepCount:N]]
//                 [/Exclude:<file>] [/FromVersion:<dated folder>] [/Workers:N]
//   Preview *<list file> <target> [<existing-file switch>] [/Move|/Restore] [/Exclude:<file>]
//           [/FromVersion:<dated folder>]
// The list file may also follow a lone "*" as its own argument. Words and switches are
// matched in any letter case; the list file and the target are taken as they stand.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// A Windows command line, handed to a program whole, split into its words (the program's name
// first) as the copier that Velcrest's command line was made for reads it: blanks outside
// double quotes part the words, and a double quote only opens or closes a quoted stretch. A
// backslash is always itself, so the quoted root "R:\" keeps its backslash and ends there;
// the C runtime's rules would read \" as a quote inside the word and take the switches into
// the target's path.
std::vector<std::string> SplitCommandLine(std::string_view line);

// The most files a job copies at once.
constexpr unsigned kMaxWorkers = 16;

// The number of workers from VELCREST_COPY_WORKERS's `value`, where the command line names
// none; a value that is no such number makes the command line wrong.
void TakeWorkersFromEnvironment(ParsedCommandLine& parsed, const std::string& value);

std::string UsageText();

std::string_view OperationWord(Operation operation);

// The operation a command line's word names, in any letter case; nothing for another word.
std::optional<Operation> OperationOfWord(std::string_view word);
// The mode an existing-file switch names, in any letter case; nothing for another word.
std::optional<ExistingMode> ExistingModeOfSwitch(std::string_view word);

} // namespace velcrest::copier
