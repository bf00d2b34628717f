#pragma once

#include <string>
#include <vector>

namespace velcrest {

// What the copier is told to do: the operation word, the list file, the target root and the
// two switches, each taken as stored.
struct CopierCommandLine {
    std::string operation;
    std::string listFile;
    std::string targetRoot;
    std::string existingFileSwitch;
    std::string closeSwitch;

    // The command line as the shell receives it on Windows and the log shows it:
    // Copy *"<list file>" "<target root>" /OverwriteOlder /NoClose
    std::string parameters() const;

    // The same five parts as separate arguments, without the quotes, for a program started
    // without a shell: nothing in a path can split or merge them.
    std::vector<std::string> arguments() const;
};

} // namespace velcrest
