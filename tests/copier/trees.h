#pragma once

#include "copier/engine.h"
#include "copier/files.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velcrest::test {

namespace fs = std::filesystem;

// A moment, written {seconds, nanoseconds} as the tests' trees give them.
struct Time {
    constexpr Time(std::int64_t seconds, std::int64_t nanoseconds = 0)
        : value(copier::FileTime::At(seconds, nanoseconds)) {}
    constexpr Time(copier::FileTime time) : value(time) {}
    constexpr operator copier::FileTime() const { return value; }

    copier::FileTime value;
};

// What this system keeps and allows, as far as the tests' expectations depend on it: one row
// for each system (posix/, win32/), in the system's own terms.
struct SystemFacts {
    // Permissions of files: the usual ones, others kept out (POSIX 0640, Windows hidden) and
    // a program's (0755, Windows system).
    std::uint32_t plain;
    std::uint32_t restricted;
    std::uint32_t program;
    // Of folders: the usual ones, others kept out (0750, Windows hidden), read-only (0555)
    // and those of a folder the copier is still filling (0700; Windows has none of its own).
    std::uint32_t plainFolder;
    std::uint32_t restrictedFolder;
    std::uint32_t readOnlyFolder;
    std::uint32_t fillingFolder;
    // The tests can make symbolic links.
    bool links;
    // Makes a named pipe, where the system has them; null where it has none.
    void (*makePipe)(const fs::path& path);
    // The system's words for a file that is not there.
    std::string missing;
    // What a list file without a byte-order mark says with the byte 0xFF: POSIX systems keep
    // the byte as it is; Windows reads the ANSI code page (1252 in the tests' locale: "ÿ").
    std::string narrowByteFF;
};
const SystemFacts& ThisSystem();

// The path as the engine names it, in UTF-8, and back.
std::string Utf8(const fs::path& path);
fs::path PathOf(const std::string& utf8);

// Writes a file with the given bytes, permissions (in the system's terms; the usual ones by
// default) and modification time.
void MakeFile(const fs::path& path, const std::string& bytes, std::uint32_t permissions,
              Time modified = {1'500'000'000, 123'456'789});
void MakeFile(const fs::path& path, const std::string& bytes);
void SetModified(const fs::path& path, Time modified);
void SetPermissions(const fs::path& path, std::uint32_t permissions);
// The entry itself, not what a link leads to.
copier::Status LinkStatus(const fs::path& path);
std::string Bytes(std::size_t size, unsigned seed);

// Every entry below the folder, relative with "/" between names, with a word for its kind;
// links show their text.
std::map<std::string, std::string> Listing(const fs::path& folder);
// Names below the folder that are unfinished temporary files.
std::vector<std::string> TemporaryLeftovers(const fs::path& folder);

// Writes a list file naming the folders, one a line, ended by CR LF as the job writes it:
// ASCII as it stands, anything else as UTF-16LE with a byte-order mark.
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
    void OnPlanned(const copier::PlannedFile& file) override { planned.push_back(file); }
    // "Failed: <path>: <reason>" lines, for assertions that show what happened.
    std::vector<std::string> Lines(copier::IssueKind kind) const;
    bool Reported(copier::IssueKind kind, const std::string& path,
                  const std::string& reasonPart = {}) const;

    std::vector<copier::Issue> issues;
    std::map<std::string, std::string> checksums;
    std::vector<std::string> notes;
    std::vector<copier::PlannedFile> planned;
    std::function<void(const std::string&)> onFileStarted;
    std::function<void(const std::string&)> onChecksum;
};

} // namespace velcrest::test
