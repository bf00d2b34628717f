#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velcrest {

// The platform's store of keys with named, typed values: the registry on Windows, a
// registry-format text file elsewhere. Key paths are relative to a root and use "\".
enum class RegistryRoot { CurrentUser, LocalMachine };

// Registry value types, by their Windows numbers.
enum RegistryType : std::uint32_t {
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
    RegMultiSz = 7,
    RegQword = 11,
};

// A value as the registry holds it: its type and its raw bytes (strings as UTF-16LE with
// whatever terminator was stored), so that size and type rules are the same everywhere.
struct RegistryValue {
    std::uint32_t type = RegNone;
    std::vector<std::uint8_t> data;

    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// A REG_SZ holding the text with its terminating zero, and a REG_DWORD.
RegistryValue RegistryString(const std::string& text);
RegistryValue RegistryDword(std::uint32_t bits);

// Access rights asked for when the store opens the settings key (KEY_ALL_ACCESS).
inline constexpr std::uint32_t kFullAccess = 0xF003F;

class KeyStore {
public:
    virtual ~KeyStore() = default;

    // True when the key exists and can be opened for reading.
    virtual bool keyExists(RegistryRoot root, const std::string& key) = 0;

    // Creates the key and any missing parents; an existing key is left as it is.
    // Returns false when it cannot be created.
    virtual bool createKey(RegistryRoot root, const std::string& key) = 0;

    // The value, or nothing when the key or the value is missing or the key cannot be opened.
    virtual std::optional<RegistryValue> readValue(RegistryRoot root, const std::string& key,
                                                   const std::string& name) = 0;

    // The named values of one key as they stood at one moment, in the order asked for: a
    // reader that needs several values never mixes two versions of the store. Here one value
    // after the other; stores that can do better say so.
    virtual std::vector<std::optional<RegistryValue>>
    readValues(RegistryRoot root, const std::string& key, const std::vector<std::string>& names);

    // Creates or replaces the value in an existing key. Returns false, writing nothing, when
    // the key is missing or cannot be opened; throws RegistryError when the value cannot be
    // set.
    virtual bool writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                            const RegistryValue& value) = 0;

    // Nothing when the store can be read; otherwise why not, naming the file and the line
    // (or the system's reason), in words for the user. The registry itself is never damaged
    // in this sense.
    virtual std::optional<std::string> Damage() { return std::nullopt; }

    // Renames the damaged file beside itself with the date and time (nothing is deleted), so
    // that a fresh store starts; returns the new path. Raises RegistryError with the reason
    // when it cannot.
    virtual std::string SetAside();
};

// The current user's store on this platform.
std::unique_ptr<KeyStore> OpenPlatformKeyStore();

} // namespace velcrest
