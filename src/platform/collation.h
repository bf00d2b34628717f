#pragma once

#include <string_view>

namespace velcrest {

// Orders two names alphabetically by the user's locale, ignoring case, as the list of source
// folders does on every platform: below 0, 0 or above 0.
int CompareNames(std::string_view a, std::string_view b);

} // namespace velcrest
