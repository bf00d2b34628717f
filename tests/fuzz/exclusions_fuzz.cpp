// The exclusion patterns velcrest-copy reads from its file, one a line, and the paths it
// meets in a walk: any bytes in either. The matcher never fails, and its plain rules hold:
// the listed folder itself is never left out; a pattern that is a plain name leaves out that
// name at any depth; "*" leaves out every item, "*/" every folder and no file.
#include "fuzzing.h"
#include "job/exclusions.h"

#include <algorithm>

namespace velcrest::fuzz {
namespace {

constexpr NameRules kRules[] = {{LetterCase::Exact, false}, {LetterCase::Ignored, true}};

bool IsPlainName(const std::string& name, const NameRules& rules) {
    const bool blankAround = name.front() == ' ' || name.front() == '\t' || name.back() == ' ' ||
                             name.back() == '\t' || name.back() == '\r';
    const std::string special = rules.backslashDivides ? "*?/\\" : "*?/";
    return !blankAround && name != "." && name.find_first_of(special) == std::string::npos;
}

} // namespace
} // namespace velcrest::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velcrest;
    // The patterns, one a line, then after a NUL the path of an item.
    const std::string_view text = fuzz::Text(data, size);
    const std::size_t nul = std::min(text.find('\0'), text.size());
    const std::vector<std::string> patterns = fuzz::Pieces(text.substr(0, nul), '\n');
    const std::string path(text.substr(std::min(nul + 1, text.size())));

    for (const NameRules& rules : fuzz::kRules) {
        const Exclusions exclusions(patterns, rules);
        for (const bool folder : {false, true}) {
            exclusions.Excludes(path, folder);
            fuzz::Require(!exclusions.Excludes("", folder), "the listed folder is never left out");
        }
        for (const std::string& name : patterns) {
            if (!name.empty() && fuzz::IsPlainName(name, rules)) {
                const Exclusions one({name}, rules);
                fuzz::Require(one.Excludes(name, false) && one.Excludes("a/" + name, true),
                              "a plain name is left out wherever it stands");
            }
        }
        const bool named =
            !path.empty() && path.back() != '/' && !(rules.backslashDivides && path.back() == '\\');
        for (const bool folder : {false, true}) {
            fuzz::Require(!named || Exclusions({"*"}, rules).Excludes(path, folder),
                          "\"*\" leaves out every item");
            fuzz::Require(!named || Exclusions({"*/"}, rules).Excludes(path, folder) == folder,
                          "\"*/\" leaves out folders alone");
        }
    }
    return 0;
}
