#pragma once

#include <cstddef>
#include <iosfwd>
#include <string_view>

namespace velcrest {

enum class StandardStream { Output, Error };

// The program's standard output and standard error as streams that keep what is written to
// them until they are flushed, and then hand it to the system in one write: a line written
// whole and flushed never splices with what other programs (a copier started from here, say)
// write to the same file or journal.
std::ostream& StandardOutput();
std::ostream& StandardError();

// True when the stream is a terminal that takes the escape sequence that redraws a line
// ("\r\033[K"); on Windows, the console is told to take it.
bool IsInteractiveTerminal(StandardStream stream);
// The terminal's width in characters: 80 when it cannot be told.
std::size_t TerminalColumns(StandardStream stream);

// Writes the bytes to the stream in one call to the system (more only when the system takes
// a part of them at a time); what cannot be written is dropped, as there is nowhere to say so.
void WriteToStandardStream(StandardStream stream, std::string_view bytes);

} // namespace velcrest
