/*
 * Supplies what the fuzz targets share: a check that aborts the process, one scratch folder for
 * each process, and the input as text or cut into pieces. Text gives a view that lives no longer
 * than the input's bytes, while Pieces copies.
 */
#include "fuzzing.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace velcrest::fuzz {

namespace {

class Scratch {
public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                 : (tmp != nullptr && *tmp == '/')         ? tmp
                                                                           : "/tmp";
        folder_ = base + "/velcrest-fuzz-XXXXXX";
        // mkdtemp writes the name it chose over the six X's, so folder_ holds the real path from
        // here on.
        Require(::mkdtemp(folder_.data()) != nullptr, "a scratch folder can be made");
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

} // namespace

void Require(bool holds, const char* invariant) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", invariant);
        std::abort();
    }
}

const std::string& ScratchFolder() {
    // Made at the first call, so a target that writes no files makes no folder.
    static const Scratch scratch;
    return scratch.folder();
}

std::string_view Text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

std::vector<std::string> Pieces(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    for (;;) {
        const std::size_t end = text.find(separator);
        pieces.emplace_back(text.substr(0, end));
        // A separator at the end leaves an empty last piece: "a;" cut at ';' gives "a" and "".
        if (end == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(end + 1);
    }
}

} // namespace velcrest::fuzz
