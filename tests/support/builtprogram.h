#pragma once

#include <string>

namespace velcrest::test {

// A program built beside the tests, by this platform's name of its path: the build system
// names it by its path on the build machine, which under Wine is a Unix path.
std::string BuiltProgram(const std::string& buildPath);

} // namespace velcrest::test
