/*
 * Keeps the test's settings in a registry file inside a TempDir. The constructor installs a store
 * on that file for SettingsRegistry, and createSettingsKey and writeRaw go through it.
 */
#include "teststore.h"

#include "platform/posix/regfile.h"
#include "sandbox.h"
#include "settings/utils.h"

namespace velcrest::test {

struct TestStore::Impl {
    TempDir dir;
};

TestStore::TestStore() : impl_(std::make_unique<Impl>()) {
    UseSettingsRegistry(open());
}

std::unique_ptr<KeyStore> TestStore::open() const {
    return std::make_unique<RegFileStore>(
        (impl_->dir.path() / "Quenmoor" / "Marlowind.reg").string());
}

// Runs before impl_ is destroyed, so the store is uninstalled while its folder still exists.
TestStore::~TestStore() {
    UseSettingsRegistry(nullptr);
}

void TestStore::createSettingsKey() {
    SettingsRegistry().createKey(RegistryRoot::CurrentUser, SettingsKey);
}

void TestStore::writeRaw(const std::string& name, const RegistryValue& value) {
    SettingsRegistry().writeValue(RegistryRoot::CurrentUser, SettingsKey, name, value);
}

} // namespace velcrest::test
