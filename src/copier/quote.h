#pragma once

#include <string>
#include <string_view>

namespace velcrest::copier {

// The text as it may go to a terminal: unchanged when it holds only printable UTF-8, else
// in the shell's $'...' form, with control bytes, bytes that are not UTF-8, backslashes
// and quotes escaped. A name with an escape sequence in it is then shown, not obeyed.
std::string TerminalSafe(std::string_view text);

} // namespace velcrest::copier
