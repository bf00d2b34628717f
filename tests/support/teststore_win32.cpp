#include "teststore.h"

#include "settings/utils.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace velcrest::test {

namespace {

constexpr auto kScratchParent = L"Software\\Velcrest tests";

std::wstring NewScratchPath() {
    static std::atomic<unsigned> counter{0};
    return std::wstring(kScratchParent) + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter++);
}

} // namespace

// While a test runs, a fresh key of its own stands in for HKEY_CURRENT_USER in this process,
// so the settings of whoever runs the tests are never read, changed or deleted; the code
// under test still opens HKEY_CURRENT_USER\Software\Quenmoor\Marlowind with the real calls.
struct TestStore::Impl {
    std::wstring scratchPath = NewScratchPath();
    HKEY scratch = nullptr;
};

TestStore::TestStore() : impl_(std::make_unique<Impl>()) {
    RegDeleteTreeW(HKEY_CURRENT_USER, impl_->scratchPath.c_str());
    if (RegCreateKeyExW(HKEY_CURRENT_USER, impl_->scratchPath.c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &impl_->scratch, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create the scratch registry key");
    }
    if (RegOverridePredefKey(HKEY_CURRENT_USER, impl_->scratch) != ERROR_SUCCESS) {
        RegCloseKey(impl_->scratch);
        RegDeleteTreeW(HKEY_CURRENT_USER, impl_->scratchPath.c_str());
        throw std::runtime_error("cannot redirect HKEY_CURRENT_USER to a scratch key");
    }
    UseSettingsRegistry(OpenPlatformKeyStore());
}

TestStore::~TestStore() {
    UseSettingsRegistry(nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(impl_->scratch);
    RegDeleteTreeW(HKEY_CURRENT_USER, impl_->scratchPath.c_str());
    // Fails, as it should, while another test run still has its key there.
    RegDeleteKeyW(HKEY_CURRENT_USER, kScratchParent);
}

// HKEY_CURRENT_USER leads to the test's key for as long as the test store lives.
std::unique_ptr<KeyStore> TestStore::open() const {
    return OpenPlatformKeyStore();
}

void TestStore::createSettingsKey() {
    SettingsRegistry().createKey(RegistryRoot::CurrentUser, SettingsKey);
}

void TestStore::writeRaw(const std::string& name, const RegistryValue& value) {
    SettingsRegistry().writeValue(RegistryRoot::CurrentUser, SettingsKey, name, value);
}

} // namespace velcrest::test
