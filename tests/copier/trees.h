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

// A chain of `depth` folders named "d" below `root`, the last one holding a file "bottom"
// with `bytes`. Made through descriptors: the paths grow far beyond PATH_MAX.
void MakeDeepTree(const fs::path& root, std::size_t depth, const std::string& bytes);
// How many "d" folders deep the chain below `root` goes, and what the file at its end holds
// (empty when there is none).
std::pair<std::size_t, std::string> DeepTreeExtent(const fs::path& root);
// Removes a tree made by MakeDeepTree (or copied from one), folder by folder.
void RemoveDeepTree(const fs::path& root);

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
        if (onChecksum) {
            onChecksum(path);
        }
    }
    void OnNote(const std::string& text) override { notes.push_back(text); }
    // "Failed: <path>: <reason>" lines, for assertions that show what happened.
    std::vector<std::string> Lines(copier::IssueKind kind) const;
    bool Reported(copier::IssueKind kind, const std::string& path,
                  const std::string& reasonPart = {}) const;

    std::vector<copier::Issue> issues;
    std::map<std::string, std::string> checksums;
    std::vector<std::string> notes;
    std::function<void(const std::string&)> onFileStarted;
    std::function<void(const std::string&)> onChecksum;
};

} // namespace velcrest::test
