/*
 * Orders two names by the user's locale, ignoring letter case; the sign of the result gives the
 * order and zero means equal. If the system comparison fails, plain code unit order decides, and
 * letter case then counts.
 */
#include "platform/collation.h"

#include "platform/win32/winapi.h"

namespace velcrest {

int CompareNames(std::string_view a, std::string_view b) {
    const std::wstring first = win32::Widen(a);
    const std::wstring second = win32::Widen(b);
    const int result =
        CompareStringEx(LOCALE_NAME_USER_DEFAULT, LINGUISTIC_IGNORECASE, first.c_str(),
                        static_cast<int>(first.size()), second.c_str(),
                        static_cast<int>(second.size()), nullptr, nullptr, 0);
    // CSTR_LESS_THAN, CSTR_EQUAL, CSTR_GREATER are 1, 2, 3; 0 is a failure.
    return result == 0 ? first.compare(second) : result - CSTR_EQUAL;
}

} // namespace velcrest
