#pragma once

#include "copier/engine.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velcrest::test {

namespace fs = std::filesystem;

// Writes a file with the given bytes, permissions and modification time (seconds, ns).
void MakeFile(const fs::path& path, const std::string& bytes, mode_t mode = 0644,
              timespec modified = {1'500'000'000, 123'456'789});
void SetModified(const fs::path& path, timespec modified);
struct stat LinkStat(const fs::path& path);
std::string Bytes(std::size_t size, unsigned seed);

// Every entry below the folder, relative, with a word for its kind; links show their text.
std::map<std::string, std::string> Listing(const fs::path& folder);
// Names below the folder that are unfinished temporary files.
std::vector<std::string> TemporaryLeftovers(const fs::path& folder);

// Writes a list file naming the folders, one a line, ended by CR LF as the job writes it.
fs::path WriteList(const fs::path& file, const std::vector<std::string>& folders);

// Gathers what a job reports.
class Recorder : public copier::Observer {
public:
    void OnIssue(const copier::Issue& issue) override { issues.push_back(issue); }
    void OnFileStarted(const std::string& path) override {
        if (onFileStarted) {
            onFileStarted(path);
        }
    }
    void OnChecksum(const std::string& path, const std::string& hex) override {
        checksums[path] = hex;
    }
    // "Failed: <path>: <reason>" lines, for assertions that show what happened.
    std::vector<std::string> Lines(copier::IssueKind kind) const;
    bool Reported(copier::IssueKind kind, const std::string& path,
                  const std::string& reasonPart = {}) const;

    std::vector<copier::Issue> issues;
    std::map<std::string, std::string> checksums;
    std::function<void(const std::string&)> onFileStarted;
};

} // namespace velcrest::test
