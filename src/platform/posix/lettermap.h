#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velcrest {

// The record of which drive letter each volume was given, so that a volume keeps its letter
// across runs and re-plugging, as Windows remembers its mounted devices. Volumes are named by
// a key ("uuid:…" or "path:…"). Text form, one volume a line:
//
//   # comment
//   E 0 uuid:2C4F-11A0
//   F 3 path:/media/ann/Photos
//
// The number is 0 while the volume is present and otherwise tells the order in which the
// absent volumes went: the lowest went first.
class LetterMap {
public:
    static LetterMap Parse(const std::string& text);
    std::string Serialize() const;

    // Gives each of the present volumes its letter (0 when none is left for it) and marks
    // the others absent. A newcomer takes the first free letter from D, else the letter of
    // the volume absent longest. Returns whether the map changed.
    bool Assign(const std::vector<std::string>& presentVolumes, std::vector<char>& letters);

private:
    struct Entry {
        char letter;
        std::uint64_t absentOrder; // 0 while present
        std::string volume;
    };

    Entry* find(const std::string& volume);
    bool updatePresence(const std::vector<std::string>& presentVolumes);
    char takeLetter();

    std::vector<Entry> entries_;
};

// The escaping of /proc/self/mountinfo: a backslash and three octal digits stand for one
// byte. Encoding escapes the backslash and every control character, so a text stays on one
// line.
std::string DecodeOctalEscapes(std::string_view text);
std::string EncodeOctalEscapes(std::string_view text);

} // namespace velcrest
