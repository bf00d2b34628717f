/*
 * Builds registry values as raw little-endian bytes, whatever the machine's own byte order, and
 * supplies the KeyStore behaviour that a store inherits unless it overrides it.
 */
#include "platform/keystore.h"

#include "platform/errors.h"
#include "platform/unicode.h"

namespace velcrest {

RegistryValue RegistryString(const std::string& text) {
    const std::u16string units = Utf8ToUtf16(text);
    // The two extra zero bytes are the terminator: "Ab" is stored as 41 00 62 00 00 00.
    RegistryValue value{RegSz, std::vector<std::uint8_t>(2 * units.size() + 2, 0)};
    for (std::size_t i = 0; i < units.size(); ++i) {
        value.data[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        value.data[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    return value;
}

RegistryValue RegistryDword(std::uint32_t bits) {
    // Lowest byte first: 0x12345678 becomes 78 56 34 12.
    return {RegDword,
            {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
             static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)}};
}

std::vector<std::optional<RegistryValue>>
KeyStore::readValues(RegistryRoot root, const std::string& key,
                     const std::vector<std::string>& names) {
    std::vector<std::optional<RegistryValue>> values;
    values.reserve(names.size());
    for (const std::string& name : names) {
        // A missing value still takes its place as an empty entry, so results line up with
        // `names`.
        values.push_back(readValue(root, key, name));
    }
    return values;
}

std::string KeyStore::SetAside() {
    throw RegistryError("This settings store keeps no file that could be set aside.");
}

} // namespace velcrest
