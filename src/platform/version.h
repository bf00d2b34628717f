#pragma once

#include <string>

namespace velcrest {

// The file version of the running program ("1.0.0.8"): from its version resource on
// Windows, from the build elsewhere.
std::string ExecutableVersion();

} // namespace velcrest
