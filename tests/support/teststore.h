#pragma once

#include "platform/keystore.h"

#include <memory>

namespace velcrest::test {

// Hands SettingsRegistry a store of its own for the length of a test, starting without the
// settings key: a file in a temporary folder on Linux, a scratch key tree on Windows.
class TestStore {
public:
    TestStore();
    ~TestStore();
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    // Creates the settings key, as the window-state store does at start-up.
    void createSettingsKey();

    // Stores a value of any type directly, bypassing the accessors.
    void writeRaw(const std::string& name, const RegistryValue& value);

    // Another store on the same settings, to stand behind one that a test installs.
    std::unique_ptr<KeyStore> open() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace velcrest::test
