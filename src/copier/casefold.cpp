/*
 * Compares names as a case-ignoring target would, by hashing their upper-case form into 64-bit
 * keys. CaseFolded makes that form, FoldedKey hashes it, and CaseTwins and StoredNames keep the
 * keys in sorted vectors that FindKey searches by halving. CaseTwins finds clashes inside one
 * source folder, StoredNames those between a name and what the target folder already holds. Equal
 * keys are taken for equal folded names, without comparing the names again.
 */
#include "copier/casefold.h"

#include <xxhash.h>

#include <algorithm>
#include <memory>

namespace velcrest::copier {

namespace {

// The code point that starts at `pos` and its length in bytes; 0 bytes for a byte that does
// not start a well-formed sequence.
std::pair<char32_t, std::size_t> DecodeAt(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    // Leads below 0xC2 are continuation bytes or could only begin an overlong two-byte form, which
    // is why the overlong check below covers lengths 3 and 4 alone.
    const std::size_t length = lead < 0xC2   ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 0 || pos + length > text.size()) {
        return {0, 0};
    }
    // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For C3
    // A9, 0xC3 gives 3, and 3 << 6 | 0x29 is 0xE9.
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return {0, 0};
        }
        code = code << 6 | (next & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF) {
        return {0, 0};
    }
    return {code, length};
}

void Encode(char32_t code, std::string& out) {
    if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    }
    out += static_cast<char>(0x80 | (code & 0x3F));
}

std::uint64_t ExactKey(std::string_view name) {
    return XXH3_64bits(name.data(), name.size());
}

// Each entry's name of a folder, read through a handle of its own.
template <typename Visit> void ForEachName(const Folder& folder, Visit visit) {
    SystemError error;
    const Folder reading = folder.Reopen(error);
    Entry entry;
    while (reading && reading.Next(entry)) {
        visit(entry.name);
    }
}

// Needs pairs sorted by key; returns the first with that key, or end().
template <typename Pairs> auto FindKey(Pairs& pairs, std::uint64_t key) {
    const auto found =
        std::lower_bound(pairs.begin(), pairs.end(), key,
                         [](const auto& pair, std::uint64_t k) { return pair.first < k; });
    return found != pairs.end() && found->first == key ? found : pairs.end();
}

} // namespace

std::string CaseFolded(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        const char c = name[pos];
        if (static_cast<unsigned char>(c) < 0x80) {
            folded += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            ++pos;
            continue;
        }
        const auto [code, length] = DecodeAt(name, pos);
        // Steps over one byte only, so a well-formed character right after a bad byte is still
        // folded.
        if (length == 0) {
            folded += c;
            ++pos;
            continue;
        }
        Encode(UpperCase(code), folded);
        pos += length;
    }
    return folded;
}

std::uint64_t FoldedKey(std::string_view name, std::uint64_t seed) {
    const std::string folded = CaseFolded(name);
    return XXH3_64bits_withSeed(folded.data(), folded.size(), seed);
}

CaseTwins CaseTwins::Of(const Folder& folder) {
    std::vector<std::uint64_t> keys;
    ForEachName(folder, [&](const std::string& name) { keys.push_back(FoldedKey(name)); });
    std::sort(keys.begin(), keys.end());
    std::vector<std::uint64_t> twinned;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        // Sorting has put equal keys side by side; the check of back() lists a group once: 5, 5,
        // 5, 9 gives just 5.
        if (keys[i] == keys[i - 1] && (twinned.empty() || twinned.back() != keys[i])) {
            twinned.push_back(keys[i]);
        }
    }
    CaseTwins twins;
    if (twinned.empty()) {
        return twins;
    }
    keys = {};
    for (const std::uint64_t key : twinned) {
        // twinned is in ascending order, so kept_ is too, as FindKey needs. The empty string marks
        // a group with no name seen yet.
        twins.kept_.emplace_back(key, std::string());
    }
    ForEachName(folder, [&](const std::string& name) {
        const auto found = FindKey(twins.kept_, FoldedKey(name));
        // Keeps the smallest name whatever order the folder gives: "Photos" wins over "photos", as
        // P is 0x50 and p is 0x70.
        if (found != twins.kept_.end() && (found->second.empty() || name < found->second)) {
            found->second = name;
        }
    });
    return twins;
}

std::optional<std::string> CaseTwins::KeptInsteadOf(const std::string& name) const {
    if (kept_.empty()) {
        return std::nullopt;
    }
    const auto found = FindKey(kept_, FoldedKey(name));
    if (found == kept_.end() || found->second == name) {
        return std::nullopt;
    }
    return found->second;
}

StoredNames StoredNames::Of(const Folder& folder) {
    StoredNames stored;
    ForEachName(folder, [&](const std::string& name) {
        stored.names_.emplace_back(FoldedKey(name), ExactKey(name));
    });
    std::sort(stored.names_.begin(), stored.names_.end());
    return stored;
}

bool StoredNames::HoldsInOtherCase(const std::string& name) const {
    const auto found = FindKey(names_, FoldedKey(name));
    // One match is enough: a target that ignores case holds a single name per folded key. A
    // differing exact key means the stored spelling differs.
    return found != names_.end() && found->second != ExactKey(name);
}

std::string StoredNames::StoredNameOf(const Folder& folder, const std::string& name) {
    const std::uint64_t key = FoldedKey(name);
    // Returned unchanged when no entry matches.
    std::string stored = name;
    ForEachName(folder, [&](const std::string& entry) {
        if (FoldedKey(entry) == key) {
            stored = entry;
        }
    });
    return stored;
}

} // namespace velcrest::copier
