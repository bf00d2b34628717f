#pragma once

#include "platform/keystore.h"

#include <string>

namespace velcrest {

// A key store kept in one text file in the registry export format:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Quenmoor\Marlowind]
//   "RootDirectory"="/home/ann/Data"
//   "OperationIdx"=dword:ffffffff
//
// Every call reads the file afresh, so two running programs see each other's writes. A
// write is a read-modify-write under an advisory lock, written to a temporary file in the
// same folder and renamed over the old one: concurrent writers lose no update and a crash
// leaves the old or the new file. A file that cannot be parsed is never rewritten; every
// access then fails with an error naming the file and the line.
class RegFileStore final : public KeyStore {
public:
    explicit RegFileStore(std::string path);

    const std::string& path() const { return path_; }

    bool keyExists(RegistryRoot root, const std::string& key) override;
    bool createKey(RegistryRoot root, const std::string& key) override;
    std::optional<RegistryValue> readValue(RegistryRoot root, const std::string& key,
                                           const std::string& name) override;
    bool writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                    const RegistryValue& value) override;

private:
    std::string path_;
};

// $XDG_CONFIG_HOME/Quenmoor/Marlowind.reg, or ~/.config/... when that is unset.
std::string DefaultRegFilePath();

} // namespace velcrest
