#pragma once

#include <string>
#include <string_view>

namespace velcrest {

// Conversions between the core's UTF-8 strings and UTF-16, as the registry and the Windows
// API hold text. Ill-formed input becomes U+FFFD rather than failing.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// True when the text is well-formed UTF-16 (no unpaired surrogate).
bool IsWellFormedUtf16(std::u16string_view text);

// The code points of UTF-8 text, one for each character. A byte that does not begin a
// well-formed sequence stands for itself as U+DC80 to U+DCFF, which no character decodes to:
// two different names never become one, as a Linux name may hold any bytes.
std::u32string Utf8ToCodePoints(std::string_view text);

// The text with each letter in upper case by Unicode's simple one-to-one mapping, as names
// are compared ignoring letter case: "straße" stays as long as it is ("STRAßE"). Windows
// maps the letters of the Basic Multilingual Plane, as its file systems do.
std::u32string UpperCased(std::u32string text);

} // namespace velcrest
