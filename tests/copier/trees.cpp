/*
 * Builds the trees that the copier's tests run on and reads back what a job left there. Files,
 * times and permissions are written through copier::Folder and copier::File, and an error from
 * them becomes a std::runtime_error, so a broken setup stops the test instead of skewing its
 * result. The listings walk the tree with std::filesystem. Recorder's two queries search the
 * issues that its callbacks gathered during a run.
 */
#include "trees.h"

#include "copier/fileops.h"
#include "platform/unicode.h"
#include "sandbox.h"

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace velcrest::test {

namespace {

// The path without a trailing separator: "a/b/" names the folder b in a.
fs::path Named(const fs::path& path) {
    return path.has_filename() ? path : path.parent_path();
}

// The folder that holds the path, open.
copier::Folder ParentOf(const fs::path& path) {
    copier::SystemError error;
    copier::Folder folder = copier::Folder::Open(Utf8(Named(path).parent_path()), error);
    if (error) {
        throw std::runtime_error("cannot open the folder of " + Utf8(path) + ": " +
                                 error.Message());
    }
    return folder;
}

// Goes with ParentOf: both pass the path through Named, so "a/b/" gives the folder a and the name
// "b", not an empty name.
std::string NameOf(const fs::path& path) {
    return Utf8(Named(path).filename());
}

void Check(const copier::SystemError& error, const std::string& what, const fs::path& path) {
    if (error) {
        throw std::runtime_error("cannot " + what + " " + Utf8(path) + ": " + error.Message());
    }
}

bool IsAscii(const std::string& text) {
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would compare below 0x80
        // without the cast.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

fs::path PathOf(const std::string& utf8) {
    // Going through u8string makes the path read the bytes as UTF-8; a plain std::string would be
    // read in the system's narrow encoding, which on Windows need not be UTF-8.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

void MakeFile(const fs::path& path, const std::string& bytes, std::uint32_t permissions,
              Time modified) {
    fs::create_directories(path.parent_path());
    const copier::Folder folder = ParentOf(path);
    const std::string name = NameOf(path);
    // An entry of that name goes first, so the file is made anew; finding none is the usual case
    // and no error.
    if (const copier::SystemError gone = folder.Remove(name);
        gone && !gone.Is(copier::Failure::NotFound)) {
        Check(gone, "replace", path);
    }
    copier::SystemError error;
    copier::File file = folder.MakeFile(name, permissions, error);
    Check(error, "create", path);
    Check(file.Write(bytes), "write", path);
    // Set again on the open file, because on POSIX systems the umask can take bits from the
    // permissions given at creation.
    Check(file.KeepPermissions(permissions), "set the permissions of", path);
    // Follows the write, which would otherwise move the modification time to now.
    Check(file.SetTimes(modified, modified), "set the time of", path);
    Check(file.Close(), "close", path);
}

void MakeFile(const fs::path& path, const std::string& bytes) {
    MakeFile(path, bytes, ThisSystem().plain);
}

void SetModified(const fs::path& path, Time modified) {
    Check(ParentOf(path).SetTimesOf(NameOf(path), modified, modified), "set the time of", path);
}

void SetPermissions(const fs::path& path, std::uint32_t permissions) {
    copier::SystemError error;
    // Opens the path itself as a folder, so this serves folders; a file gets its permissions in
    // MakeFile.
    const copier::Folder folder = copier::Folder::Open(Utf8(path), error);
    Check(error, "open", path);
    Check(folder.KeepPermissions(permissions), "set the permissions of", path);
}

copier::Status LinkStatus(const fs::path& path) {
    copier::Status status;
    // Any error throws, so a caller that gets a status back knows that the entry is there.
    if (ParentOf(path).StatusOf(NameOf(path), status)) {
        throw std::runtime_error("no entry " + Utf8(path));
    }
    return status;
}

std::string Bytes(std::size_t size, unsigned seed) {
    // The standard fixes the output of mt19937, so a seed gives the same bytes on every system and
    // a failure can be repeated.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

std::map<std::string, std::string> Listing(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        const std::u8string relative = fs::relative(it->path(), folder).generic_u8string();
        std::string& what = entries[std::string(relative.begin(), relative.end())];
        // Asked first, because is_directory and is_regular_file follow a link and would describe
        // its target. The iterator does not descend into linked folders by default.
        if (it->is_symlink()) {
            what = "link:" + Utf8(fs::read_symlink(it->path()));
        } else if (it->is_directory()) {
            what = "folder";
        } else if (it->is_regular_file()) {
            what = "file:" + ReadFileBytes(it->path());
        } else {
            what = "special";
        }
    }
    return entries;
}

std::vector<std::string> TemporaryLeftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        if (copier::IsTemporaryName(Utf8(it->path().filename()))) {
            found.push_back(Utf8(it->path()));
        }
    }
    return found;
}

fs::path WriteList(const fs::path& file, const std::vector<std::string>& folders) {
    std::string text;
    for (const std::string& folder : folders) {
        text += folder + "\r\n";
    }
    if (IsAscii(text)) {
        WriteFileBytes(file, text);
        return file;
    }
    // The byte-order mark of UTF-16LE. Each unit then goes out low byte first: "ü", U+00FC,
    // becomes FC 00. A character beyond U+FFFF is two units, each written the same way.
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : Utf8ToUtf16(text)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    WriteFileBytes(file, bytes);
    return file;
}

std::vector<std::string> Recorder::Lines(copier::IssueKind kind) const {
    std::vector<std::string> lines;
    for (const copier::Issue& issue : issues) {
        if (issue.kind == kind) {
            lines.push_back(issue.path + ": " + issue.reason);
        }
    }
    return lines;
}

bool Recorder::Reported(copier::IssueKind kind, const std::string& path,
                        const std::string& reasonPart) const {
    for (const copier::Issue& issue : issues) {
        // Kind and path must match exactly, the reason just in part, so a test need not repeat the
        // system's own wording.
        if (issue.kind == kind && issue.path == path &&
            issue.reason.find(reasonPart) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace velcrest::test
