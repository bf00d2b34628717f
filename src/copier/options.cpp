/*
 * Turns the copier's argument words into a ParsedCommandLine holding an error, a wish for help or
 * a filled Request. Parser reads leading options, operation, list file and target in that fixed
 * order, then switches in any order; its steps share the position next_ and the message error_,
 * and once a step fails or help is asked for, the later ones are skipped. The word tables serve
 * the parser and the lookup functions at the end alike. TakeWorkersFromEnvironment comes after
 * parsing, since it fills only a worker count that the command line left unset.
 */
#include "copier/options.h"

#include "copier/quote.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velcrest::copier {

namespace {

// Changes A to Z alone, whatever the locale: 'M' (77) becomes 77 - 65 + 97 = 109, 'm'. Bytes above
// 127 pass through untouched, so UTF-8 text stays whole.
std::string Lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

// Lowers both sides, so the tables can keep the spelling meant for display while "copy", "COPY"
// and "Copy" all match. The whole word must match, with no abbreviations, and a word not in the
// table gives nullopt.
template <typename T, std::size_t N>
std::optional<T> Lookup(const std::array<std::pair<std::string_view, T>, N>& table,
                        std::string_view word) {
    const std::string key = Lowered(word);
    for (const auto& [name, value] : table) {
        if (Lowered(name) == key) {
            return value;
        }
    }
    return std::nullopt;
}

// The spelling here is also what OperationWord returns, so changing it changes more than what the
// parser accepts.
constexpr std::array<std::pair<std::string_view, Operation>, 4> kOperations{{
    {"Copy", Operation::Copy},
    {"Move", Operation::Move},
    {"Test", Operation::Test},
    {"Restore", Operation::Restore},
}};

// Kept out of kOperations because it is no Operation value: it sets a flag beside the operation.
// OperationOfWord therefore does not know it.
constexpr std::string_view kPreview = "Preview";

// The operation a preview tells about, Copy unless one of these says otherwise.
constexpr std::array<std::pair<std::string_view, Operation>, 2> kPreviewedOperations{{
    {"/Move", Operation::Move},
    {"/Restore", Operation::Restore},
}};

constexpr std::array<std::pair<std::string_view, ExistingMode>, 6> kExistingSwitches{{
    {"/SkipAll", ExistingMode::SkipAll},
    {"/OverwriteAll", ExistingMode::OverwriteAll},
    {"/OverwriteOlder", ExistingMode::OverwriteOlder},
    {"/OverwriteDiffSize", ExistingMode::OverwriteDiffSize},
    {"/RenameCopied", ExistingMode::RenameCopied},
    {"/RenameDestination", ExistingMode::RenameDestination},
}};

constexpr std::array<std::pair<std::string_view, bool>, 2> kCloseSwitches{{
    {"/Close", true},
    {"/NoClose", false},
}};

// An argument as an error message shows it: quoted, and with control bytes escaped.
std::string Shown(const std::string& arg) {
    const std::string safe = TerminalSafe(arg);
    return safe == arg ? "'" + arg + "'" : safe;
}

// A bare "--" is not an option; in first place it is reported as an unknown operation.
bool IsLongOption(std::string_view arg) {
    return arg.size() > 2 && arg.substr(0, 2) == "--";
}

// The value of a "/Name:value" switch, the name matched in any letter case.
std::optional<std::string> ValueOf(std::string_view prefix, const std::string& arg) {
    // The length is compared first so that a short argument cannot match. Only the name ignores
    // case; the value is returned as typed. "/keepdays:7" gives "7" and "/KeepDays:" gives an
    // empty string, which differs from nullopt: the switch is there, its value is not.
    if (arg.size() < prefix.size() || Lowered(arg.substr(0, prefix.size())) != Lowered(prefix)) {
        return std::nullopt;
    }
    return arg.substr(prefix.size());
}

// A limit is a whole number of digits alone, small enough to count days or folders by.
std::optional<int> WholeNumber(const std::string& text) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so std::stoi below cannot
    // overflow and throw. The digit test also refuses signs and spaces: "-1", "+5" and " 7" give
    // nullopt.
    constexpr std::size_t kMaxDigits = 9;
    if (text.empty() || text.size() > kMaxDigits ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoi(text);
}

std::optional<unsigned> WorkerCount(const std::string& text) {
    const std::optional<int> number = WholeNumber(text);
    // Zero is refused because a worker count of 0 in the job stands for "not given", as
    // TakeWorkersFromEnvironment reads it.
    if (!number || *number < 1 || *number > static_cast<int>(kMaxWorkers)) {
        return std::nullopt;
    }
    return static_cast<unsigned>(*number);
}

// Shared by the errors for /Workers and for the environment variable, so both state the bound that
// WorkerCount checks.
const std::string kWorkersRange = "a whole number from 1 to " + std::to_string(kMaxWorkers);

// The parser walks the arguments once; the first problem found is the answer.
class Parser {
public:
    // Keeps a reference, not a copy: the arguments must outlive the parser.
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    ParsedCommandLine Run() {
        ReadLeadingOptions();
        if (!Failed() && !help_) {
            ReadOperation();
        }
        if (!Failed() && !help_) {
            ReadListFile();
        }
        if (!Failed() && !help_) {
            ReadTarget();
        }
        // The index moves on before the switch is read, so the loop ends even when a switch is not
        // understood.
        while (!Failed() && !help_ && next_ < args_.size()) {
            ReadSwitch(args_[next_++]);
        }
        // Checked only after the last switch, because order is free: "/KeepDays:7 /KeepVersions"
        // is as good as the reverse.
        if (!Failed() && !help_ && limitSeen_ && !request_.job.keepVersions) {
            error_ = "/KeepDays and /KeepCount limit /KeepVersions, which is missing";
        }
        // This too must wait for the end: in a preview, a /Restore that follows /FromVersion still
        // changes the operation.
        if (!Failed() && !help_ && !request_.job.fromVersion.empty() &&
            request_.job.operation != Operation::Restore) {
            error_ = "/FromVersion names where Restore takes files from; it goes with Restore";
        }
        ParsedCommandLine result;
        // An error outranks help, so "--help --bogus" reports the unknown option. No request is
        // handed out with an error, so noWindow travels by itself to tell the caller where to show
        // the message; it reflects only what was read before the problem.
        if (Failed()) {
            result.error = error_;
            result.noWindow = request_.noWindow;
        } else if (help_) {
            result.showHelp = true;
        } else {
            result.request = request_;
        }
        return result;
    }

private:
    bool Failed() const { return !error_.empty(); }
    bool AtEnd() const { return next_ >= args_.size(); }

    // Goes on past --help, as only an error or a word that is no long option ends it.
    void ReadLeadingOptions() {
        while (!Failed() && !AtEnd() && IsLongOption(args_[next_])) {
            ReadOption(args_[next_++]);
        }
    }

    // Option names must match exactly, letter case included, unlike the operation words and slash
    // switches. Used for options before the operation and again among the switches, so --no-window
    // may stand in either place.
    void ReadOption(const std::string& arg) {
        if (arg == "--no-window") {
            request_.noWindow = true;
        } else if (arg == "--help") {
            help_ = true;
        } else {
            error_ = "unknown option " + Shown(arg);
        }
    }

    void ReadOperation() {
        if (AtEnd()) {
            error_ = "the operation is missing (Copy, Move, Test, Restore or Preview)";
            return;
        }
        const std::string& word = args_[next_++];
        if (const auto operation = Lookup(kOperations, word)) {
            request_.job.operation = *operation;
        } else if (Lowered(word) == Lowered(kPreview)) {
            // The operation itself is left alone here; /Move or /Restore may set it later, and
            // ReadSwitch accepts those two only because this flag is set.
            request_.job.preview = true;
            request_.noWindow = true;
        } else {
            error_ = "unknown operation " + Shown(word) +
                     " (expected Copy, Move, Test, Restore or Preview)";
        }
    }

    void ReadListFile() {
        if (AtEnd()) {
            error_ = "the list file is missing (give it as *<path>)";
            return;
        }
        const std::string& arg = args_[next_++];
        if (arg.empty() || arg[0] != '*') {
            error_ = "expected the list file as *<path>, found " + Shown(arg);
            return;
        }
        // A lone "*" means that the path is the next argument, so "*list.txt" and "* list.txt"
        // name the same file. With nothing after it the path stays empty and the check below
        // reports it.
        if (arg == "*") {
            request_.job.listFile = AtEnd() ? std::string() : args_[next_++];
        } else {
            // Only the first star is the marker: "**a" names the file "*a".
            request_.job.listFile = arg.substr(1);
        }
        if (request_.job.listFile.empty()) {
            error_ = "the list file's path is empty";
        }
    }

    void ReadTarget() {
        if (AtEnd()) {
            error_ = "the target folder is missing";
            return;
        }
        // Taken as it stands, without a look at its form: in this place even "--help" or "/Close"
        // is a folder's name.
        request_.job.target = args_[next_++];
        if (request_.job.target.empty()) {
            error_ = "the target folder's path is empty";
        }
    }

    // Handles one switch. A value may still be stored after Once has reported a repeat; that does
    // no harm, since Run then stops and hands out no request.
    void ReadSwitch(const std::string& arg) {
        if (IsLongOption(arg)) {
            ReadOption(arg);
        } else if (const auto mode = Lookup(kExistingSwitches, arg)) {
            // One flag serves the whole group, so "/SkipAll /OverwriteAll" is refused just as
            // "/SkipAll /SkipAll" is.
            Once(existingSeen_, "existing-file switch", arg);
            request_.job.existing = *mode;
        } else if (const auto close = Lookup(kCloseSwitches, arg)) {
            Once(closeSeen_, "close switch", arg);
            request_.closeWhenDone = *close;
        } else if (const auto previewed = Lookup(kPreviewedOperations, arg);
                   previewed && request_.job.preview) {
            // Reached only in a preview; with any other operation, "/Move" falls through to the
            // unknown switch error.
            Once(previewedSeen_, "operation to preview", arg);
            request_.job.operation = *previewed;
        } else if (Lowered(arg) == "/keepversions") {
            Once(keepSeen_, "/KeepVersions", arg);
            request_.job.keepVersions = true;
        } else if (const auto days = ValueOf("/KeepDays:", arg)) {
            ReadLimit(*days, daysSeen_, request_.job.versionLimits.days, arg);
        } else if (const auto count = ValueOf("/KeepCount:", arg)) {
            ReadLimit(*count, countSeen_, request_.job.versionLimits.count, arg);
        } else if (const auto workers = ValueOf("/Workers:", arg)) {
            Once(workersSeen_, "/Workers", arg);
            if (const auto count = WorkerCount(*workers)) {
                request_.job.workers = *count;
            } else if (!Failed()) {
                // The guard above keeps the first problem: for a second /Workers with a bad
                // number, the repeat is what gets reported.
                error_ = "the number in " + Shown(arg) + " is not " + kWorkersRange;
            }
        } else if (const auto file = ValueOf("/Exclude:", arg)) {
            Once(excludeSeen_, "/Exclude", arg);
            // Only the path is noted; the patterns are not read during parsing.
            request_.job.excludeFile = *file;
            if (file->empty()) {
                error_ = "the exclusion file's path is empty in " + Shown(arg);
            }
        } else if (const auto version = ValueOf("/FromVersion:", arg)) {
            ReadVersion(*version, arg);
        } else {
            error_ = "unknown switch " + Shown(arg);
        }
    }

    // Only the name of a dated folder, so that the switch cannot lead out of the versions
    // folder.
    void ReadVersion(const std::string& name, const std::string& arg) {
        Once(versionSeen_, "/FromVersion", arg);
        request_.job.fromVersion = name;
        if (!DatedFolder::FromName(name) && !Failed()) {
            // The example is formatted by Name() itself, so the message follows the form that
            // dated folders are given.
            error_ = Shown(arg) + " names no dated folder of kept versions (such as \"" +
                     DatedFolder{{2026, 8, 1, 20, 30, 15}}.Name() + "\")";
        }
    }

    // Each kind of limit brings its own `seen` and `limit`, so /KeepDays and /KeepCount may stand
    // together but neither twice. limitSeen_ is common to both and is set even for 0, so
    // "/KeepDays:0" without /KeepVersions is refused as well.
    void ReadLimit(const std::string& text, bool& seen, int& limit, const std::string& arg) {
        Once(seen, "limit of this kind", arg);
        limitSeen_ = true;
        if (const auto number = WholeNumber(text)) {
            limit = *number;
        } else if (!Failed()) {
            error_ = "the limit in " + Shown(arg) + " is not a whole number (0 sets no limit)";
        }
    }

    // Reports a second use by setting error_ and returns normally, so callers that check the value
    // afterwards must ask Failed() first if the repeat is to stay the reported problem. `what`
    // completes "more than one ...".
    void Once(bool& seen, const std::string& what, const std::string& arg) {
        if (seen) {
            error_ = "more than one " + what + " (" + Shown(arg) + ")";
        }
        seen = true;
    }

    const std::vector<std::string>& args_;
    // Index of the first argument not yet read; whoever takes an argument advances it in the same
    // step.
    std::size_t next_ = 0;
    Request request_;
    bool help_ = false;
    bool existingSeen_ = false;
    bool closeSeen_ = false;
    bool previewedSeen_ = false;
    bool keepSeen_ = false;
    bool daysSeen_ = false;
    bool countSeen_ = false;
    // Set by either limit; Run uses it to demand /KeepVersions.
    bool limitSeen_ = false;
    bool excludeSeen_ = false;
    bool workersSeen_ = false;
    bool versionSeen_ = false;
    // Empty means that nothing has failed, so a message stored here must have text.
    std::string error_;
};

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    return Parser(args).Run();
}

// Changes a finished parse, and only if it produced a request: after an error or --help there is
// nothing to fill. /Workers wins, so with "/Workers:4" the variable is not even checked, and a bad
// value in it goes unreported. An empty value counts as unset.
void TakeWorkersFromEnvironment(ParsedCommandLine& parsed, const std::string& value) {
    if (value.empty() || !parsed.request || parsed.request->job.workers != 0) {
        return;
    }
    if (const auto count = WorkerCount(value)) {
        parsed.request->job.workers = *count;
    } else {
        parsed.error = "VELCREST_COPY_WORKERS=" + Shown(value) + " is not " + kWorkersRange;
        // Must come before the reset, which destroys the request that holds the flag. Dropping the
        // request keeps to the parser's rule that an error comes without one.
        parsed.noWindow = parsed.request->noWindow;
        parsed.request.reset();
    }
}

// Splits at spaces and tabs outside double quotes. Quotes are dropped and may open mid-word: a"b
// c"d gives "ab cd". There is no escape character, so a backslash is an ordinary byte, and an
// unclosed quote runs to the end of the line.
std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word.empty() so that "" yields an empty word instead of vanishing.
    bool inWord = false;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) {
                // The exchange moves the word out and leaves an empty one to collect the next.
                words.push_back(std::exchange(word, {}));
            }
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

// Switch names and the worker bounds are written out by hand here, so a change to the tables or to
// kMaxWorkers has to be repeated in this text.
std::string UsageText() {
    return "Usage: velcrest-copy [--no-window] <Copy|Move|Test|Restore> *<list file>\n"
           "                     <target folder> [<existing-file switch>] [/Close|/NoClose]\n"
           "                     [/KeepVersions [/KeepDays:N] [/KeepCount:N]] [/Exclude:<file>]\n"
           "                     [/FromVersion:<dated folder>] [/Workers:N]\n"
           "       velcrest-copy Preview *<list file> <target folder> [<existing-file switch>]\n"
           "                     [/Move|/Restore] [/Exclude:<file>] [/FromVersion:<dated folder>]\n"
           "\n"
           "Copies each folder named in the list file (one full path a line, UTF-8 or\n"
           "UTF-16LE with a byte-order mark) into the target folder, as <target>/<name>/.\n"
           "  Copy     copy the folders\n"
           "  Move     copy, then remove each source file whose copy is complete and on disk\n"
           "  Test     compare each folder with its copy, reading both; print the checksums\n"
           "           (XXH3-128) and name what differs; nothing is written\n"
           "  Restore  copy each folder's copy, <target>/<name>/, back to where the list\n"
           "           names it; deletes nothing, and keeps (and names) a file that is newer\n"
           "           than its copy or differs from it at the same time, unless a switch\n"
           "           other than /OverwriteOlder says otherwise (/OverwriteAll replaces it)\n"
           "  Preview  write nothing; print a line for each file that Copy (or, with /Move\n"
           "           or /Restore, Move or Restore) would write or remove: + add,\n"
           "           > replace, R write under a new name, - remove from the source,\n"
           "           x left out by the exclusions;\n"
           "           then one line with every count and the bytes to write\n"
           "Existing files at the target (for Restore: in the folders the list names):\n"
           "  /SkipAll            keep them\n"
           "  /OverwriteAll       replace them\n"
           "  /OverwriteOlder     replace those older than the source (the default)\n"
           "  /OverwriteDiffSize  replace those of another size\n"
           "  /RenameCopied       write the new file under a free name, \"name (2).ext\"\n"
           "  /RenameDestination  rename the existing file to a free name first\n"
           "  /Close              close the window when every file succeeded\n"
           "  /NoClose            keep the window open (the default)\n"
           "Kept versions and exclusions:\n"
           "  /KeepVersions       before a file at the target is replaced, move it into\n"
           "                      <target>/Velcrest versions/YYYY-MM-DD HHMMSS/<folder>/...\n"
           "                      (one dated folder per run, named by its start in local\n"
           "                      time); a listed folder of that name is refused\n"
           "  /KeepDays:N         after the run, remove dated folders older than N days\n"
           "  /KeepCount:N        after the run, remove all but the newest N dated folders\n"
           "                      (N a whole number; 0 sets no limit; the run's own folder\n"
           "                      is never removed)\n"
           "  /Exclude:<file>     leave out what the file's patterns name, one a line (read\n"
           "                      as the list file is): a name (Thumbs.db) at any depth,\n"
           "                      * and ? within a name (*.tmp), a trailing / for folders\n"
           "                      alone (node_modules/), a / inside for a path from the\n"
           "                      listed folder (Photos/cache/); letter case as the\n"
           "                      system's names have it. What is left out is neither\n"
           "                      copied, moved, tested nor counted, nor its folder entered\n"
           "  /FromVersion:<dated folder>\n"
           "                      Restore takes the files kept in that dated folder\n"
           "                      (\"2026-08-01 203015\") instead of the folders' copies;\n"
           "                      a file in the folders newer than the kept one stays\n"
           "                      unless /OverwriteAll says otherwise\n"
           "Speed:\n"
           "  /Workers:N          copy N files at once (1 to 16), or for Test read N\n"
           "                      files and their copies; by default 8 onto a network\n"
           "                      share, where each file waits for the server, and 1\n"
           "                      onto a local disk (4 on Windows, where each file's\n"
           "                      flush waits alone). Every file is still written under\n"
           "                      a temporary name and renamed into place, and failures\n"
           "                      are listed in the order of the folders\n"
           "  --no-window         report on the terminal; also the default without a display\n"
           "  --help              show this text\n"
           "Exit status: 0 when every file succeeded, 1 when any failed or the job was\n"
           "cancelled, 2 for a wrong command line.\n"
           "Environment: VELCREST_COPY_NO_WINDOW=1 reports on the terminal, as --no-window\n"
           "does. VELCREST_COPY_WORKERS=N sets /Workers:N where the command line does not.\n"
           "With VELCREST_HISTORY (a file) and VELCREST_RUN (a run) set, the copier\n"
           "adds how the run ended to that history of runs.\n";
}

// The reverse of OperationOfWord. The view points at a string literal in the table, so it stays
// valid for the whole run; a value that the table lacks gives an empty view.
std::string_view OperationWord(Operation operation) {
    for (const auto& [name, value] : kOperations) {
        if (value == operation) {
            return name;
        }
    }
    return {};
}

std::optional<Operation> OperationOfWord(std::string_view word) {
    return Lookup(kOperations, word);
}

// The slash is part of the word: "/skipall" is found, "SkipAll" is not.
std::optional<ExistingMode> ExistingModeOfSwitch(std::string_view word) {
    return Lookup(kExistingSwitches, word);
}

} // namespace velcrest::copier
