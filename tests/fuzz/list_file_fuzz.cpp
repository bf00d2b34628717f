// The list file between the job and velcrest-copy: the copier decodes any bytes into
// non-empty lines, and the paths the job writes come back as written.
#include "copier/listfile.h"
#include "fuzzing.h"
#include "platform/errors.h"
#include "platform/listfile.h"
#include "platform/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velcrest;
    const std::string_view text = fuzz::Text(data, size);
    try {
        for (const std::string& line : copier::DecodeListFile(text)) {
            fuzz::Require(!line.empty() && line.find('\n') == std::string::npos,
                          "decoded lines are whole and not empty");
        }
    } catch (const copier::ListFileError&) {
    }

    // Folder names, one a line, under a root as the job joins them; names the job refuses
    // stay out.
    std::vector<std::string> paths;
    for (const std::string& name : fuzz::Pieces(text, '\n')) {
        try {
            paths.push_back(JoinPath("/home/ann/Data", name));
        } catch (const ArgumentError&) {
        }
    }
    const std::string file = fuzz::ScratchFolder() + "/list.tmp";
    WriteListFile(file, paths);
    fuzz::Require(copier::ReadListFile(file) == paths, "the paths come back as written");
    return 0;
}
