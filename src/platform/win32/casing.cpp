#include "platform/unicode.h"

#include "platform/win32/winapi.h"

namespace velcrest {

namespace {

bool MappedOneForOne(char32_t cp) {
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    return cp < 0x10000 && !surrogate;
}

} // namespace

// The invariant upper-case table, the one CompareStringOrdinal ignores case by: the Basic
// Multilingual Plane one unit for one, whatever the user's language; other planes stay.
std::u32string UpperCased(std::u32string text) {
    std::wstring units(text.size(), L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        units[i] = MappedOneForOne(text[i]) ? static_cast<wchar_t>(text[i]) : L'\0';
    }
    std::wstring upper(units.size(), L'\0');
    const int size = static_cast<int>(units.size());
    if (size == 0 || LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, units.data(), size,
                                   upper.data(), size, nullptr, nullptr, 0) != size) {
        return text;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (MappedOneForOne(text[i])) {
            text[i] = upper[i];
        }
    }
    return text;
}

} // namespace velcrest
