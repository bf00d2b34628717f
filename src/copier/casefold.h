#pragma once

#include "copier/files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Names on a target that ignores letter case (FAT, exFAT): "Photos" and "photos" are one
// name there.
namespace velcrest::copier {

// The name with every letter in upper case, as such a filesystem compares names (exFAT and
// NTFS through the Unicode upcase table they carry). Bytes that are not UTF-8 stay as they
// are.
std::string CaseFolded(std::string_view name);

// A 64-bit key of the folded name, `seed` telling folders apart.
std::uint64_t FoldedKey(std::string_view name, std::uint64_t seed = 0);

// The names of one source folder that a case-folding target takes for one. Of each such
// group the name that sorts first (in bytes) is copied, and the others fail on every run:
// which one is written never depends on the order of the folder or on what the target holds.
// Memory: eight bytes a name while the folder is read, then the groups alone.
class CaseTwins {
public:
    // Reads the folder (through a handle of its own) once, and once more when it has twins.
    static CaseTwins Of(const Folder& folder);

    // The name of the group that is copied, when `name` is not the one.
    std::optional<std::string> KeptInsteadOf(const std::string& name) const;

private:
    std::vector<std::pair<std::uint64_t, std::string>> kept_; // by folded key
};

// The names a folder at a case-folding target holds, so that a copy never takes the place of
// an entry stored under another letter case (the copy of another file). Memory: sixteen
// bytes a name.
class StoredNames {
public:
    static StoredNames Of(const Folder& folder);

    // True when the folder holds `name` in another letter case.
    bool HoldsInOtherCase(const std::string& name) const;
    // The name under which the folder holds `name`, looked up by reading it again.
    static std::string StoredNameOf(const Folder& folder, const std::string& name);

private:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> names_; // folded key, exact key
};

} // namespace velcrest::copier
