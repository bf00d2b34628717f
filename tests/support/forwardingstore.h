/*
 * Lets a test put its own behaviour in front of a KeyStore by overriding just the calls it cares
 * about. Arguments and results pass through unchanged, and the wrapper owns the store behind it.
 */
#pragma once

#include "platform/keystore.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velcrest::test {

// Passes every call to another store; tests derive from it to change what they need.
class ForwardingStore : public KeyStore {
public:
    // The store must not be null, as each call dereferences it unchecked.
    explicit ForwardingStore(std::unique_ptr<KeyStore> inner) : inner_(std::move(inner)) {}

    bool keyExists(RegistryRoot root, const std::string& key) override {
        return inner_->keyExists(root, key);
    }
    bool createKey(RegistryRoot root, const std::string& key) override {
        return inner_->createKey(root, key);
    }
    std::optional<RegistryValue> readValue(RegistryRoot root, const std::string& key,
                                           const std::string& name) override {
        return inner_->readValue(root, key, name);
    }
    // Goes straight to the inner store's readValues, so overriding readValue alone does not affect
    // reads made here.
    std::vector<std::optional<RegistryValue>>
    readValues(RegistryRoot root, const std::string& key,
               const std::vector<std::string>& names) override {
        return inner_->readValues(root, key, names);
    }
    bool writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                    const RegistryValue& value) override {
        return inner_->writeValue(root, key, name, value);
    }

protected:
    // For overrides that still need the wrapped store; ownership stays here.
    KeyStore& inner() { return *inner_; }

private:
    std::unique_ptr<KeyStore> inner_;
};

} // namespace velcrest::test
