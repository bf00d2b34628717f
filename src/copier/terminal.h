#pragma once

#include "copier/options.h"

namespace velcrest::copier {

// Runs the job and reports on the terminal: failures and skips as lines on standard error,
// progress as one line redrawn in place on a terminal or a line every few seconds otherwise,
// and Test's checksums on standard output ("<xxh128>  <path>"). Returns the exit status.
int RunInTerminal(const Request& request);

// One line of a checksum list as xxhsum and the coreutils write it: a path holding a
// backslash or a line break is escaped and the line starts with a backslash.
std::string ChecksumLine(const std::string& hexDigest, const std::string& path);

} // namespace velcrest::copier
