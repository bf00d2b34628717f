#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velcrest {

// The words the copier knows, in any letter case: the operations and the existing-file
// switches that the copy options dialog offers.
inline constexpr std::array<std::string_view, 3> kOperationWords{"Copy", "Move", "Test"};
inline constexpr std::array<std::string_view, 6> kExistingFileSwitches{
    "/SkipAll",           "/OverwriteAll", "/OverwriteOlder",
    "/OverwriteDiffSize", "/RenameCopied", "/RenameDestination"};

// Whether the word is one of the words, ignoring letter case.
bool IsOneOf(const std::string& word, std::span<const std::string_view> words);

// The words as a sentence lists them: "Copy, Move and Test".
std::string Enumeration(std::span<const std::string_view> words);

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
