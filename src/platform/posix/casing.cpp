/*
 * Maps each code point to a single one, so the length stays: "ß" is unchanged.
 */
#include "platform/unicode.h"

#include <unicode/uchar.h>

namespace velcrest {

std::u32string UpperCased(std::u32string text) {
    for (char32_t& cp : text) {
        cp = static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp)));
    }
    return text;
}

} // namespace velcrest
