/*
 * Reports no command line, so the recording copier writes "no command line".
 */
#include "programline.h"

namespace velcrest::test {

std::optional<std::string> ProgramCommandLine() {
    return std::nullopt;
}

} // namespace velcrest::test
