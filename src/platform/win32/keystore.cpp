#include "platform/keystore.h"

#include "platform/errors.h"
#include "platform/win32/winapi.h"

namespace velcrest {

namespace {

// The registry itself. Every call opens the key it needs and closes it again, so nothing is
// held open between two calls.
class Win32KeyStore final : public KeyStore {
public:
    bool keyExists(RegistryRoot root, const std::string& key) override {
        return win32::RegistryKey().open(root, key, KEY_READ);
    }

    bool createKey(RegistryRoot root, const std::string& key) override {
        HKEY handle = nullptr;
        const LONG status =
            RegCreateKeyExW(win32::RootHandle(root), win32::Widen(key).c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, kFullAccess, nullptr, &handle, nullptr);
        if (status != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(handle);
        return true;
    }

    std::optional<RegistryValue> readValue(RegistryRoot root, const std::string& key,
                                           const std::string& name) override {
        win32::RegistryKey opened;
        if (!opened.open(root, key, kFullAccess)) {
            return std::nullopt;
        }
        return win32::QueryValue(opened.get(), win32::Widen(name));
    }

    // From one opening of the key, one value right after the other: the registry has no
    // reading of several values at once.
    std::vector<std::optional<RegistryValue>>
    readValues(RegistryRoot root, const std::string& key,
               const std::vector<std::string>& names) override {
        std::vector<std::optional<RegistryValue>> values(names.size());
        win32::RegistryKey opened;
        if (opened.open(root, key, kFullAccess)) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                values[i] = win32::QueryValue(opened.get(), win32::Widen(names[i]));
            }
        }
        return values;
    }

    bool writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                    const RegistryValue& value) override {
        // Opening, never creating: a missing key drops the write.
        win32::RegistryKey opened;
        if (!opened.open(root, key, kFullAccess)) {
            return false;
        }
        const LONG status =
            RegSetValueExW(opened.get(), win32::Widen(name).c_str(), 0, value.type,
                           value.data.data(), static_cast<DWORD>(value.data.size()));
        if (status != ERROR_SUCCESS) {
            throw RegistryError("Failed to set data for '" + name + "'");
        }
        return true;
    }
};

} // namespace

std::unique_ptr<KeyStore> OpenPlatformKeyStore() {
    return std::make_unique<Win32KeyStore>();
}

} // namespace velcrest
