/*
 * Finds where the program name ends, then returns a view into the caller's own text from the next
 * non-blank character.
 */
#include "app/commandTail.h"

namespace velcrest {

std::string_view ArgumentsAfterProgramName(std::string_view commandLine) {
    std::size_t end = 0;
    if (commandLine.starts_with('"')) {
        end = commandLine.find('"', 1);
        // An unclosed quote makes the whole line the name, leaving no arguments.
        end = end == std::string_view::npos ? commandLine.size() : end + 1;
    } else {
        end = std::min(commandLine.find_first_of(" \t"), commandLine.size());
    }
    const std::size_t first = commandLine.find_first_not_of(" \t", end);
    return first == std::string_view::npos ? std::string_view() : commandLine.substr(first);
}

} // namespace velcrest
