// The record of drive letters: any text reads as a record that is written and read again
// unchanged, and letters are dealt by its rules: one letter a volume from D to Z, a letter
// kept once given, absent volumes recorded as gone and present ones as present.
#include "fuzzing.h"
#include "platform/posix/lettermap.h"

#include <charconv>
#include <map>
#include <set>

namespace velcrest::fuzz {
namespace {

struct Recorded {
    char letter;
    std::uint64_t order;
};

// The record's lines by volume, as its text states them.
std::map<std::string, Recorded> Entries(const std::string& text) {
    std::map<std::string, Recorded> entries;
    for (const std::string& line : Pieces(text, '\n')) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t blank = line.find(' ', 2);
        Require(line.size() > 4 && line[1] == ' ' && blank != std::string::npos,
                "a written line is letter, order and volume");
        std::uint64_t order = 0;
        std::from_chars(line.data() + 2, line.data() + blank, order);
        entries[DecodeOctalEscapes(line.substr(blank + 1))] = {line[0], order};
    }
    return entries;
}

} // namespace
} // namespace velcrest::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velcrest;
    // The record's text, then after a NUL byte the volumes present, one a line.
    const std::string_view input = fuzz::Text(data, size);
    const std::size_t split = input.find('\0');
    const std::string text(input.substr(0, split));
    std::vector<std::string> present;
    if (split != std::string_view::npos) {
        for (const std::string& name : fuzz::Pieces(input.substr(split + 1), '\n')) {
            present.push_back((name.size() % 2 ? "uuid:" : "path:") + name);
        }
    }

    LetterMap map = LetterMap::Parse(text);
    const std::string written = map.Serialize();
    fuzz::Require(LetterMap::Parse(written).Serialize() == written,
                  "a record written reads back the same");
    const auto before = fuzz::Entries(written);

    std::vector<char> letters;
    map.Assign(present, letters);
    fuzz::Require(letters.size() == present.size(), "a letter for every volume present");
    std::map<std::string, char> given;
    std::set<char> taken;
    for (std::size_t i = 0; i < present.size(); ++i) {
        const char letter = letters[i];
        fuzz::Require(letter == 0 || (letter >= 'D' && letter <= 'Z'), "letters from D to Z");
        const auto [it, added] = given.emplace(present[i], letter);
        fuzz::Require(it->second == letter, "one volume, one letter");
        fuzz::Require(!added || letter == 0 || taken.insert(letter).second,
                      "no two volumes share a letter");
        const auto known = before.find(present[i]);
        fuzz::Require(known == before.end() || known->second.letter == letter,
                      "a volume keeps the letter it had");
    }

    const auto after = fuzz::Entries(map.Serialize());
    for (const auto& [volume, recorded] : after) {
        fuzz::Require((recorded.order == 0) == given.contains(volume),
                      "present volumes are recorded present, the others gone");
    }
    LetterMap again = LetterMap::Parse(map.Serialize());
    std::vector<char> lettersAgain;
    fuzz::Require(!again.Assign(present, lettersAgain) && lettersAgain == letters,
                  "the same volumes again change nothing");
    return 0;
}
