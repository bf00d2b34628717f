#pragma once

#include "platform/keystore.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velcrest {

// One key of a settings file: its path with the root ("HKEY_CURRENT_USER\Software\...") and
// its values in file order.
struct RegKey {
    std::string path;
    std::vector<std::pair<std::string, RegistryValue>> values;

    friend bool operator==(const RegKey&, const RegKey&) = default;
};

// The keys of a settings file's bytes (UTF-8, or UTF-16LE with a byte-order mark) in file
// order. A key that appears in more than one block holds the values of all of them, and a
// later value of a name replaces an earlier one, as a registry import does; names and paths
// match in any letter case. Raises RegistryError naming `file` and the line.
std::vector<RegKey> ParseRegFile(std::string_view bytes, const std::string& file);

// The text of a settings file holding the keys.
std::string FormatRegFile(const std::vector<RegKey>& keys);

// A key store kept in one text file in the registry export format:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Quenmoor\Marlowind]
//   "RootDirectory"="/home/ann/Data"
//   "OperationIdx"=dword:ffffffff
//
// Every call sees the file as it is now, so two running programs see each other's writes;
// the file is parsed again only when it changed. A write is a read-modify-write under an
// advisory lock, written to a temporary file in the same folder as the file (the file a
// symbolic link leads to) and renamed over it: concurrent writers lose no update and a crash
// leaves the old or the new file. A file that cannot be read or parsed is never rewritten;
// every access then fails with an error naming the file and the line or the reason, until the
// file is set aside.
class RegFileStore final : public KeyStore {
public:
    explicit RegFileStore(std::string path);
    ~RegFileStore() override;

    const std::string& path() const { return path_; }

    bool keyExists(RegistryRoot root, const std::string& key) override;
    bool createKey(RegistryRoot root, const std::string& key) override;
    std::optional<RegistryValue> readValue(RegistryRoot root, const std::string& key,
                                           const std::string& name) override;
    // All from one reading of the file: a file replaced meanwhile gives the old values or
    // the new ones, never some of each.
    std::vector<std::optional<RegistryValue>>
    readValues(RegistryRoot root, const std::string& key,
               const std::vector<std::string>& names) override;
    bool writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                    const RegistryValue& value) override;
    std::optional<std::string> Damage() override;
    std::string SetAside() override;

private:
    struct Loaded;

    const Loaded& load();

    std::string path_;
    std::unique_ptr<Loaded> loaded_;
};

// $XDG_CONFIG_HOME/Quenmoor/Marlowind.reg, or ~/.config/... when that is unset.
std::string DefaultRegFilePath();

} // namespace velcrest
