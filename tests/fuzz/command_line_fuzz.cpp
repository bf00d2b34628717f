// velcrest-copy's command line (arguments separated by NUL bytes): every command line gets
// one answer, and a job read from it is read the same from the command line that states it.
#include "copier/options.h"
#include "fuzzing.h"

namespace velcrest::fuzz {
namespace {

// Every mode needs its own switch here: one left out falls to the empty text below, which Stated
// would pass on as an empty argument.
const char* ExistingSwitch(copier::ExistingMode mode) {
    switch (mode) {
    case copier::ExistingMode::SkipAll:
        return "/SkipAll";
    case copier::ExistingMode::OverwriteAll:
        return "/OverwriteAll";
    case copier::ExistingMode::OverwriteOlder:
        return "/OverwriteOlder";
    case copier::ExistingMode::OverwriteDiffSize:
        return "/OverwriteDiffSize";
    case copier::ExistingMode::RenameCopied:
        return "/RenameCopied";
    case copier::ExistingMode::RenameDestination:
        return "/RenameDestination";
    }
    return "";
}

// States each field but noWindow outright, so /NoClose is written where /Close does not hold. The
// list file gets back the * that marks it on the command line: list l and target t with SkipAll
// give the operation word, *l, t, /SkipAll and /NoClose.
std::vector<std::string> Stated(const copier::Request& request) {
    std::vector<std::string> args;
    if (request.noWindow) {
        args.emplace_back("--no-window");
    }
    args.emplace_back(copier::OperationWord(request.job.operation));
    args.push_back("*" + request.job.listFile);
    args.push_back(request.job.target);
    args.emplace_back(ExistingSwitch(request.job.existing));
    args.emplace_back(request.closeWhenDone ? "/Close" : "/NoClose");
    return args;
}

// A field added to the request must be compared here and written by Stated, or its loss in the
// round trip goes unnoticed.
bool Same(const copier::Request& a, const copier::Request& b) {
    return a.job.operation == b.job.operation && a.job.listFile == b.job.listFile &&
           a.job.target == b.job.target && a.job.existing == b.job.existing &&
           a.closeWhenDone == b.closeWhenDone && a.noWindow == b.noWindow;
}

} // namespace
} // namespace velcrest::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velcrest;
    // Pieces gives one empty piece for an empty text, so an empty input is told apart here as a
    // command line without arguments.
    const std::vector<std::string> args =
        size == 0 ? std::vector<std::string>() : fuzz::Pieces(fuzz::Text(data, size), '\0');
    const copier::ParsedCommandLine parsed = copier::ParseCommandLine(args);

    // Counts the answers given: 0 would be a command line left without one, 2 a job along with an
    // error, say.
    const int answers =
        int(parsed.request.has_value()) + int(parsed.showHelp) + int(!parsed.error.empty());
    fuzz::Require(answers == 1, "one answer: a job, the help, or an error");
    if (parsed.request) {
        const copier::Request& request = *parsed.request;
        fuzz::Require(!request.job.listFile.empty() && !request.job.target.empty(),
                      "a job has a list file and a target");
        const copier::ParsedCommandLine again = copier::ParseCommandLine(fuzz::Stated(request));
        fuzz::Require(again.request && fuzz::Same(*again.request, request),
                      "the command line stating a job gives the same job");
    }
    return 0;
}
