#include "platform/keystore.h"

#include "platform/unicode.h"

namespace velcrest {

RegistryValue RegistryString(const std::string& text) {
    RegistryValue value{RegSz, {}};
    for (const char16_t unit : Utf8ToUtf16(text)) {
        value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    value.data.insert(value.data.end(), {0, 0});
    return value;
}

RegistryValue RegistryDword(std::uint32_t bits) {
    return {RegDword,
            {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
             static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)}};
}

} // namespace velcrest
