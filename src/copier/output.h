#pragma once

#include <string_view>

namespace velcrest::copier {

// Writes the text with one system call (more only when the system takes part of it), so that
// lines written to standard output and standard error of one log (`>log 2>&1`, the journal)
// never splice into each other. Gives up quietly: nothing is left to tell.
void WriteWhole(int fd, std::string_view text);

} // namespace velcrest::copier
