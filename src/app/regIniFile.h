#pragma once

#include "platform/keystore.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velcrest {

// Sections and entries kept in the key store: a section is a subkey of `Path` under the
// current user's root, an entry one of its values. Before each access the store makes sure
// `Path` exists, creating it with any missing parents when the path has changed since the
// last access; a path that cannot be created leaves reads at their defaults and drops
// writes, silently.
class RegIniFile {
public:
    explicit RegIniFile(std::string path);

    void setPath(std::string path);
    const std::string& path() const { return path_; }

    // An integer entry, stored as a number or as a string holding a decimal number. A string
    // that is not a number reads as the default; a value of another type raises
    // RegistryError.
    std::int32_t ReadInteger(const std::string& section, const std::string& name,
                             std::int32_t defaultValue);
    // The same, or nothing where the default would be read.
    std::optional<std::int32_t> ReadInteger(const std::string& section, const std::string& name);

    // A flag entry: read as an integer, true when it is not 0.
    bool ReadBool(const std::string& section, const std::string& name, bool defaultValue);

    // Writes a 32-bit number; an entry that already exists as a string is rewritten as a
    // decimal string. The first write into a section creates it.
    void WriteInteger(const std::string& section, const std::string& name, std::int32_t value);

    // Writes "1" or "0" as a string.
    void WriteBool(const std::string& section, const std::string& name, bool value);

private:
    bool Open();
    std::string SectionKey(const std::string& section) const;
    void WriteEntry(const std::string& section, const std::string& name,
                    const RegistryValue& value);

    std::string path_;
    std::string openedPath_;
    bool opened_ = false;
};

} // namespace velcrest
