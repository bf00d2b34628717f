/*
 * Returns the version text that the build supplies as VELCREST_VERSION.
 */
#include "platform/version.h"

namespace velcrest {

std::string ExecutableVersion() {
    return VELCREST_VERSION;
}

} // namespace velcrest
