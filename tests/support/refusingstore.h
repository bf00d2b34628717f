#pragma once

#include "forwardingstore.h"
#include "platform/errors.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace velcrest::test {

// Passes every call to another store but fails the writes that `refuses` names, as a store
// on a full disk or in a folder that cannot be written fails them.
class RefusingWrites : public ForwardingStore {
public:
    using Rule = std::function<bool(const std::string& key, const std::string& name)>;

    RefusingWrites(std::unique_ptr<KeyStore> inner, Rule refuses)
        : ForwardingStore(std::move(inner)), refuses_(std::move(refuses)) {}

    // Fails the writes of one value, in whatever key.
    static Rule Value(std::string refused) {
        return [refused = std::move(refused)](const std::string&, const std::string& name) {
            return name == refused;
        };
    }
    // Fails every write into one key.
    static Rule Key(std::string refused) {
        return [refused = std::move(refused)](const std::string& key, const std::string&) {
            return key == refused;
        };
    }

    bool writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                    const RegistryValue& value) override {
        if (refuses_(key, name)) {
            throw RegistryError("Failed to set data for '" + name + "'");
        }
        return ForwardingStore::writeValue(root, key, name, value);
    }

private:
    Rule refuses_;
};

} // namespace velcrest::test
