/*
 * Keeps a table of volumes and the drive letters they hold, and turns it into text and back. Parse
 * fills the entries, Assign first updates which volumes are present and then looks up or hands out
 * letters, and Serialize writes the result. Parse and Assign both keep the rule that no letter and
 * no volume stands in two entries. Volume names pass through the octal escaping on their way to
 * and from the text, so one containing a line break still fits on one line.
 */
#include "platform/posix/lettermap.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace velcrest {

namespace {

constexpr char kFirstLetter = 'D';
constexpr char kLastLetter = 'Z';
// Orders of going grow by one with each volume that goes: a larger one was not written by
// this record, and counting on from it would wrap around to 0, "present".
constexpr std::uint64_t kLargestOrder = std::uint64_t{1} << 62;

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// The views borrow from `text`. "a\r\n\nb" gives "a", "" and "b"; a final line break adds no empty
// line.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // The last line may have no line break, and then end + 1 would reach past the text.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

} // namespace

LetterMap LetterMap::Parse(const std::string& text) {
    LetterMap map;
    for (const std::string_view line : Lines(text)) {
        // "L N volume"; anything else (comments, damaged lines) is passed over.
        if (line.size() < 5 || line[0] < kFirstLetter || line[0] > kLastLetter || line[1] != ' ') {
            continue;
        }
        std::uint64_t order = 0;
        const char* last = line.data() + line.size();
        const auto [end, error] = std::from_chars(line.data() + 2, last, order);
        // At least one character of the volume must follow the space: in "E 12 " only the space is
        // left after the number, so the line is passed over. A number too large for 64 bits is
        // already an error from from_chars.
        if (error != std::errc() || end == line.data() + 2 || last - end < 2 || *end != ' ' ||
            order > kLargestOrder) {
            continue;
        }
        Entry entry{line[0], order, DecodeOctalEscapes(std::string_view(end + 1, last))};
        // The earlier line wins when two claim the same letter or volume.
        const bool clashes = std::any_of(map.entries_.begin(), map.entries_.end(), [&](auto& e) {
            return e.letter == entry.letter || e.volume == entry.volume;
        });
        if (!clashes) {
            map.entries_.push_back(std::move(entry));
        }
    }
    return map;
}

std::string LetterMap::Serialize() const {
    std::vector<const Entry*> sorted;
    for (const Entry& entry : entries_) {
        sorted.push_back(&entry);
    }
    // Sorting by letter makes the text independent of the order in which the entries were added.
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry* a, const Entry* b) { return a->letter < b->letter; });
    std::string text = "# Drive letters of the volumes seen: letter, order of going (0 while "
                       "present), volume\n";
    for (const Entry* entry : sorted) {
        text += std::string(1, entry->letter) + " " + std::to_string(entry->absentOrder) + " " +
                EncodeOctalEscapes(entry->volume) + "\n";
    }
    return text;
}

bool LetterMap::Assign(const std::vector<std::string>& presentVolumes, std::vector<char>& letters) {
    // Presence comes first because takeLetter gives away letters of absent volumes: a volume just
    // plugged in again must be marked present before a newcomer earlier in the list could take its
    // letter.
    bool changed = updatePresence(presentVolumes);
    letters.clear();
    for (const std::string& volume : presentVolumes) {
        if (const Entry* known = find(volume)) {
            letters.push_back(known->letter);
            continue;
        }
        const char letter = takeLetter();
        // A volume left without a letter gets no entry, but its 0 is still appended below, so that
        // letters[i] belongs to presentVolumes[i].
        if (letter != 0) {
            entries_.push_back(Entry{letter, 0, volume});
            changed = true;
        }
        letters.push_back(letter);
    }
    return changed;
}

LetterMap::Entry* LetterMap::find(const std::string& volume) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.volume == volume; });
    return it == entries_.end() ? nullptr : &*it;
}

// Brings the presence of every known volume up to date; those that went now are later in
// the order of going than any that went before.
bool LetterMap::updatePresence(const std::vector<std::string>& presentVolumes) {
    // With orders 0, 2 and 5 recorded, every volume found gone now gets 6; takeLetter settles such
    // ties by letter.
    std::uint64_t latest = 0;
    for (const Entry& entry : entries_) {
        latest = std::max(latest, entry.absentOrder);
    }
    bool changed = false;
    for (Entry& entry : entries_) {
        const bool present = std::find(presentVolumes.begin(), presentVolumes.end(),
                                       entry.volume) != presentVolumes.end();
        // True only where the record disagrees with what is present, so a volume that stays away
        // keeps its place in the order.
        if (present != (entry.absentOrder == 0)) {
            entry.absentOrder = present ? 0 : latest + 1;
            changed = true;
        }
    }
    return changed;
}

// The first free letter from D; when all are taken, the letter of the volume absent longest,
// which is forgotten. 0 when every letter belongs to a present volume.
char LetterMap::takeLetter() {
    for (char letter = kFirstLetter; letter <= kLastLetter; ++letter) {
        if (std::none_of(entries_.begin(), entries_.end(),
                         [&](const Entry& entry) { return entry.letter == letter; })) {
            return letter;
        }
    }
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // Pairs compare the order first and the letter second: (3, 'F') goes before (3, 'H'), and
        // both before (4, 'D').
        if (it->absentOrder != 0 &&
            (oldest == entries_.end() || std::pair(it->absentOrder, it->letter) <
                                             std::pair(oldest->absentOrder, oldest->letter))) {
            oldest = it;
        }
    }
    if (oldest == entries_.end()) {
        return 0;
    }
    // The letter is copied out first, since erasing the entry invalidates `oldest`.
    const char letter = oldest->letter;
    entries_.erase(oldest);
    return letter;
}

std::string DecodeOctalEscapes(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash without three octal digits after it is kept as it stands. "\040" becomes (0
        // << 6) | (4 << 3) | 0 = 32, a space.
        if (text[i] == '\\' && i + 3 < text.size() && IsOctalDigit(text[i + 1]) &&
            IsOctalDigit(text[i + 2]) && IsOctalDigit(text[i + 3])) {
            decoded += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) |
                                         (text[i + 3] - '0'));
            i += 3;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string EncodeOctalEscapes(std::string_view text) {
    std::string encoded;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; as unsigned they stay as they are, which keeps UTF-8 names readable.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || byte < 0x20 || byte == 0x7F) {
            // Room for the backslash, three digits and the closing NUL: a line break becomes
            // "\012".
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            encoded += escape;
        } else {
            encoded += c;
        }
    }
    return encoded;
}

} // namespace velcrest
