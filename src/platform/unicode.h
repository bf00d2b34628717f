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

} // namespace velcrest
