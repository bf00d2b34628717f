#pragma once

#include "job/versions.h"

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

// Whether the program is velcrest-copy, by its file name: only velcrest-copy takes the
// switches that keep replaced files and leave items out; any other copier would refuse them.
bool IsVelcrestCopy(const std::string& executable);

// What the copier is told to do: the operation word, the list file, the target root and the
// two switches, each taken as stored; for velcrest-copy alone, its own switches after them.
struct CopierCommandLine {
    std::string operation;
    std::string listFile;
    std::string targetRoot;
    std::string existingFileSwitch;
    std::string closeSwitch;
    // /KeepVersions, with /KeepDays:N and /KeepCount:N for the limits that are set.
    bool keepVersions = false;
    VersionLimits limits = {};
    // /Exclude:"FILE", a file of patterns written as the list file is.
    std::string excludeFile = {};
    // /FromVersion:"NAME", the dated folder a restore takes its files from.
    std::string fromVersion = {};

    // The command line as the shell receives it on Windows and the log shows it:
    // Copy *"<list file>" "<target root>" /OverwriteOlder /NoClose
    std::string parameters() const;

    // The same parts as separate arguments, without the quotes, for a program started
    // without a shell: nothing in a path can split or merge them.
    std::vector<std::string> arguments() const;

private:
    // velcrest-copy's own switches, each with the path or name it gives (quoted on a command
    // line).
    struct OwnSwitch {
        std::string name;
        std::string path;
    };
    std::vector<OwnSwitch> OwnSwitches() const;
};

} // namespace velcrest
