/*
 * Converts text between UTF-8, UTF-16 and code points without failing on malformed input. UTF-8 is
 * read through one decoder, which moves the position on by at least one byte, so the loops over it
 * end. The UTF-16 conversions put U+FFFD in place of bad input and so lose it, while the code
 * point conversion keeps each bad byte distinct.
 */
#include "platform/unicode.h"

#include <algorithm>
#include <cstdint>

namespace velcrest {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes one code point at `pos`, advancing it; ill-formed sequences give U+FFFD.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) {
        return lead;
    }
    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        // The minimum is the smallest code point that needs this length. It rejects overlong
        // forms: C0 80 decodes to 0, below 0x80.
        length = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < length; ++i) {
        // The byte that breaks the sequence is not consumed, so it is decoded next in its own
        // right: E2 41 gives U+FFFD, then "A".
        if (pos >= text.size() || !IsContinuation(static_cast<unsigned char>(text[pos]))) {
            return kReplacement;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
    }
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    return (cp < minimum || cp > 0x10FFFF || surrogate) ? kReplacement : cp;
}

// Expects a valid code point and does not check for surrogates or the upper limit. U+20AC takes
// the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    // Settings and paths are mostly ASCII: copy the leading ASCII run in one go.
    const auto ascii = std::find_if(text.begin(), text.end(),
                                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    std::u16string out(text.begin(), ascii);
    // Each ASCII byte became one unit, so the length of the output is also the position in the
    // input.
    for (std::size_t pos = out.size(); pos < text.size();) {
        const char32_t cp = DecodeUtf8(text, pos);
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // U+1F600 less 0x10000 is 0xF600: its top ten bits, 0x3D, give D83D and its low ten,
            // 0x200, give DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    const auto ascii =
        std::find_if(text.begin(), text.end(), [](char16_t unit) { return unit >= 0x80; });
    std::string out(text.begin(), ascii);
    for (std::size_t i = out.size(); i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u32string Utf8ToCodePoints(std::string_view text) {
    std::u32string out;
    // No code point takes less than one byte, so this is enough room.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t next = pos;
        const char32_t cp = DecodeUtf8(text, next);
        // U+FFFD can also be real text, so the decoder's result alone does not show failure; the
        // bytes consumed settle it.
        const bool wellFormed =
            cp != kReplacement || text.substr(pos, next - pos) == "\xEF\xBF\xBD";
        if (wellFormed) {
            out += cp;
            pos = next;
        } else {
            // Only one byte is escaped and decoding resumes at the next, whatever the decoder
            // consumed: E2 82 41 gives U+DCE2, U+DC82, "A". Bytes below 0x80 always decode, so the
            // result stays within U+DC80 to U+DCFF.
            out += 0xDC00 + static_cast<unsigned char>(text[pos++]);
        }
    }
    return out;
}

bool IsWellFormedUtf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            return false;
        }
    }
    return true;
}

} // namespace velcrest
