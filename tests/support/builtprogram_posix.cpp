/*
 * Returns the build system's path unchanged, as it already names the program here.
 */
#include "builtprogram.h"

namespace velcrest::test {

std::string BuiltProgram(const std::string& buildPath) {
    return buildPath;
}

} // namespace velcrest::test
