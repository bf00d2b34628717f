/*
 * Makes text fit to show on a terminal. PrintableSequence measures the character at a position,
 * and a length of 0 marks a byte to escape. TerminalSafe first looks for such a byte and returns
 * the text as it is if there is none; otherwise a second pass builds the quoted form, with Escaped
 * spelling out those bytes.
 */
#include "copier/quote.h"

#include <cstdio>

namespace velcrest::copier {

namespace {

// The length of the printable UTF-8 sequence at `pos`, or 0 when the byte there needs an
// escape: a control byte, a C1 control, or a byte that starts no valid sequence.
std::size_t PrintableSequence(std::string_view text, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x20 || byte == 0x7F) {
        return 0;
    }
    if (byte < 0x80) {
        return 1;
    }
    const std::size_t length = byte >= 0xF0 && byte <= 0xF4   ? 4
                               : byte >= 0xE0                 ? 3
                               : byte >= 0xC2 && byte <= 0xDF ? 2
                                                              : 0;
    if (length == 0 || length > 4 || pos + length > text.size()) {
        return 0;
    }
    // Keeps the lead byte's payload bits. For C3 A9 the mask is 0x1F, which leaves 3, and the loop
    // makes (3 << 6) | 0x29 = 0xE9.
    char32_t code = byte & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // The smallest code that needs each length, indexed by length. E0 80 AF decodes to 0x2F, below
    // 0x800, so this overlong form is refused.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C2 9B is well-formed but decodes to the C1 control 0x9B, so it is refused and comes out as
    // \xC2\x9B.
    const bool valid = code >= smallest[length] && code <= 0x10FFFF &&
                       !(code >= 0xD800 && code <= 0xDFFF) && !(code >= 0x80 && code <= 0x9F);
    return valid ? length : 0;
}

std::string Escaped(unsigned char byte) {
    switch (byte) {
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\v':
        return "\\v";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    case 0x1B:
        return "\\e";
    default: {
        // Room for the backslash, the x, two digits and the closing null.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        return hex;
    }
    }
}

} // namespace

std::string TerminalSafe(std::string_view text) {
    bool clean = true;
    for (std::size_t pos = 0, length = 0; clean && pos < text.size(); pos += length) {
        length = PrintableSequence(text, pos);
        clean = length != 0;
    }
    if (clean) {
        return std::string(text);
    }
    std::string quoted = "$'";
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = PrintableSequence(text, pos);
        if (length == 0) {
            quoted += Escaped(static_cast<unsigned char>(text[pos]));
            // Moves on by one byte only, so what follows a broken sequence is judged afresh.
            ++pos;
            continue;
        }
        // Needed only inside the quotes; text without a byte to escape keeps its backslashes and
        // quotes unchanged.
        if (text[pos] == '\\' || text[pos] == '\'') {
            quoted += '\\';
        }
        quoted.append(text.substr(pos, length));
        pos += length;
    }
    return quoted + "'";
}

} // namespace velcrest::copier
