#pragma once

#include "platform/keystore.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velcrest {

// The key under the current user's root that holds every configuration value.
inline constexpr const char* SettingsKey = "Software\\Quenmoor\\Marlowind";

// The one key store the whole process shares. The first call opens the platform's store
// unless one was installed before with UseSettingsRegistry.
KeyStore& SettingsRegistry();

// Installs the store that SettingsRegistry hands out from now on (start-up and tests).
void UseSettingsRegistry(std::unique_ptr<KeyStore> store);

// Typed accessors. A reader returns the default when the key or the value is missing; a
// writer writes only into an existing key and drops the value silently otherwise. A stored
// value of the wrong type or size raises RegistryError.
std::string ReadSettingString(RegistryRoot root, const std::string& key, const std::string& name,
                              const std::string& defaultValue);
void WriteSettingString(RegistryRoot root, const std::string& key, const std::string& name,
                        const std::string& value);
std::int32_t ReadSettingInteger(RegistryRoot root, const std::string& key, const std::string& name,
                                std::int32_t defaultValue);
void WriteSettingInteger(RegistryRoot root, const std::string& key, const std::string& name,
                         std::int32_t value);
bool ReadSettingBool(RegistryRoot root, const std::string& key, const std::string& name,
                     bool defaultValue);
void WriteSettingBool(RegistryRoot root, const std::string& key, const std::string& name,
                      bool value);

// Values of the settings key read at one moment, for a reader that must see one version of
// the settings throughout, however they change meanwhile. Read by the accessors' rules:
// a missing value gives the default, one of the wrong type raises RegistryError when it is
// read.
class SettingsSnapshot {
public:
    // Reads the named values of the settings key; RegistryError when the store cannot be read.
    static SettingsSnapshot Read(RegistryRoot root, const std::string& key,
                                 const std::vector<std::string>& names);

    // Only names that were read may be asked for.
    std::string ReadString(const std::string& name, const std::string& defaultValue) const;
    std::int32_t ReadInteger(const std::string& name, std::int32_t defaultValue) const;
    bool ReadBool(const std::string& name, bool defaultValue) const;

private:
    const std::optional<RegistryValue>& Value(const std::string& name) const;

    std::vector<std::string> names_;
    std::vector<std::optional<RegistryValue>> values_;
};

// Decoding of stored values by the accessors' rules; `name` goes into the error message.
std::string StringFromValue(const std::string& name, const RegistryValue& value);
std::int32_t IntegerFromValue(const std::string& name, const RegistryValue& value);

// Decodes a delimited list into `list`, replacing its content. Items may be quoted with '"'.
// A missing list is a programming error and raises std::logic_error.
void SplitList(char delimiter, const std::string& text, std::vector<std::string>* list);

// Encodes the items, each followed by ';', without the final ';'. A name holding ';' or
// beginning with '"' is quoted as SplitList decodes it. A list whose only name is empty
// gives the empty text, which decodes to no names.
std::string JoinList(const std::vector<std::string>& items);

} // namespace velcrest
