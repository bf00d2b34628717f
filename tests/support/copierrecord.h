#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velcrest::test {

// What the recording copier saw: its arguments (without the program name), the bytes of the
// list file it was handed, when it could read one, and on Windows its command line after the
// program name.
struct CopierRecord {
    std::vector<std::string> arguments;
    std::optional<std::string> listBytes;
    std::optional<std::string> commandLine;
};

// Waits until the recording copier has written its record, then reads it; nothing when no
// record appeared within the time given.
std::optional<CopierRecord> AwaitCopierRecord(const std::filesystem::path& record,
                                              int timeoutMs = 10000);

} // namespace velcrest::test
