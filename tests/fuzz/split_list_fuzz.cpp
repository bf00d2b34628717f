// The stored folder list: SplitList decodes any text, and JoinList encodes any list so that
// SplitList gives it back, except the list whose only name is empty (written as the empty
// text, which holds no names).
#include "fuzzing.h"
#include "settings/utils.h"

namespace velcrest::fuzz {
namespace {

void RequireRoundTrip(const std::vector<std::string>& names) {
    if (names == std::vector<std::string>{""}) {
        return;
    }
    const std::string text = JoinList(names);
    std::vector<std::string> decoded;
    SplitList(';', text, &decoded);
    Require(decoded == names, "SplitList(JoinList(names)) == names");

    // A list no name of which needs quotes is written as it always was.
    std::string plain;
    bool quoted = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        quoted = quoted || names[i].find(';') != std::string::npos || names[i].starts_with('"');
        plain += (i == 0 ? "" : ";") + names[i];
    }
    Require(quoted || text == plain, "a list without special names is joined by ';' alone");
}

} // namespace
} // namespace velcrest::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velcrest;
    const std::string_view text = fuzz::Text(data, size);

    std::vector<std::string> decoded = {"left over"};
    SplitList(';', std::string(text), &decoded);
    fuzz::RequireRoundTrip(decoded);

    // Names of any bytes, one a line.
    fuzz::RequireRoundTrip(fuzz::Pieces(text, '\n'));
    return 0;
}
