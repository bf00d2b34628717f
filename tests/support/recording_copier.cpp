// A stand-in for the copier: records the arguments it was started with and the bytes of the
// list file it was handed (the argument that begins with "*") into the file named by
// VELCREST_RECORD, in the format that copierrecord.h reads; on Windows also the command line
// itself, which a Windows program receives as one string. It ends with the exit status named
// by VELCREST_RECORD_EXIT (0 when unset), as a copier that failed would. Standard C++ apart
// from that, so that it builds for every platform the job runs on.
#include "programline.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteField(std::ofstream& out, const std::string& bytes) {
    out << bytes.size() << '\n' << bytes << '\n';
}

} // namespace

int main(int argc, char** argv) {
    const char* record = std::getenv("VELCREST_RECORD");
    if (record == nullptr || *record == '\0') {
        return 2;
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::optional<std::string> list;
    for (const auto& argument : arguments) {
        if (!argument.empty() && argument.front() == '*') {
            list = ReadBytes(argument.substr(1));
            break;
        }
    }

    // Written aside and renamed, so that a reader never sees half a record.
    const std::string partial = std::string(record) + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << arguments.size() << '\n';
        for (const auto& argument : arguments) {
            WriteField(out, argument);
        }
        out << (list ? "list\n" : "no list\n");
        if (list) {
            WriteField(out, *list);
        }
        const auto commandLine = velcrest::test::ProgramCommandLine();
        out << (commandLine ? "command line\n" : "no command line\n");
        if (commandLine) {
            WriteField(out, *commandLine);
        }
        if (!out.flush()) {
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, record, error);
    if (error) {
        return 1;
    }
    const char* exitStatus = std::getenv("VELCREST_RECORD_EXIT");
    return exitStatus != nullptr ? std::atoi(exitStatus) : 0;
}
