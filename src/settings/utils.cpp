/*
 * Reads and writes typed settings through one shared key store, and converts lists of names to and
 * from delimited text. A reader fetches an optional raw value, which StringOr, IntegerOr or BoolOr
 * turns into the default when it is absent and otherwise decodes, raising an error on a wrong
 * type. SettingsSnapshot fetches its values together and later decodes them with the same helpers,
 * so both ways of reading follow the same rules. The store is opened on first use, so a
 * replacement meant to prevent that must be installed earlier.
 */
#include "settings/utils.h"

#include "platform/errors.h"
#include "platform/unicode.h"

#include <algorithm>
#include <stdexcept>

namespace velcrest {

namespace {

std::unique_ptr<KeyStore>& InstalledStore() {
    // Being local to the function, the pointer is set up on the first call, whatever the order in
    // which other static objects are built.
    static std::unique_ptr<KeyStore> store;
    return store;
}

std::string Quoted(const std::string& name) {
    return "'" + name + "'";
}

[[noreturn]] void ThrowInvalidType(const std::string& name) {
    throw RegistryError("Invalid data type for " + Quoted(name));
}

std::optional<RegistryValue> ReadStoredValue(RegistryRoot root, const std::string& key,
                                             const std::string& name) {
    return SettingsRegistry().readValue(root, key, name);
}

void WriteStoredValue(RegistryRoot root, const std::string& key, const std::string& name,
                      const RegistryValue& value) {
    // A missing key drops the write: the settings key is created by the window-state store.
    SettingsRegistry().writeValue(root, key, name, value);
}

std::string StringOr(const std::string& name, const std::optional<RegistryValue>& value,
                     const std::string& defaultValue) {
    return value ? StringFromValue(name, *value) : defaultValue;
}

std::int32_t IntegerOr(const std::string& name, const std::optional<RegistryValue>& value,
                       std::int32_t defaultValue) {
    return value ? IntegerFromValue(name, *value) : defaultValue;
}

bool BoolOr(const std::string& name, const std::optional<RegistryValue>& value, bool defaultValue) {
    // A stored number other than 0 counts as true, not just the 1 that WriteSettingBool stores.
    return value ? IntegerFromValue(name, *value) != 0 : defaultValue;
}

// A name with ";" inside or a leading quote would read back as other names: it goes in
// quotes, with each quote doubled. Every other name is written as it is.
void AppendListItem(std::string& text, const std::string& item) {
    // A quote further inside needs no quoting, since SplitList looks for an opening quote only at
    // the start of an item: a"b stays as it is, a;b becomes "a;b", and "x becomes """x".
    if (item.find(';') == std::string::npos && !item.starts_with('"')) {
        text += item;
        return;
    }
    text += '"';
    for (const char c : item) {
        text += c;
        if (c == '"') {
            text += '"';
        }
    }
    text += '"';
}

} // namespace

KeyStore& SettingsRegistry() {
    auto& store = InstalledStore();
    if (!store) {
        store = OpenPlatformKeyStore();
    }
    return *store;
}

void UseSettingsRegistry(std::unique_ptr<KeyStore> store) {
    // The previous store is destroyed here, so references obtained earlier from SettingsRegistry
    // must no longer be used.
    InstalledStore() = std::move(store);
}

std::string StringFromValue(const std::string& name, const RegistryValue& value) {
    if (value.type != RegSz && value.type != RegExpandSz) {
        ThrowInvalidType(name);
    }
    // Two bytes make one UTF-16 unit, low byte first: 0x41 0x00 is 'A'. An odd last byte is left
    // out, which keeps the index 2 * i + 1 within the data.
    std::u16string text(value.data.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
    }
    // Stored text may or may not end in a null. Without one, find gives npos and min keeps the
    // full length; otherwise the text ends before the first null.
    text.resize(std::min(text.size(), text.find(u'\0')));
    return Utf16ToUtf8(text);
}

std::int32_t IntegerFromValue(const std::string& name, const RegistryValue& value) {
    // The registry hands the data to a 32-bit buffer first, so oversized data fails before
    // its type is looked at.
    if (value.data.size() > sizeof(std::int32_t)) {
        throw RegistryError("Failed to get data for " + Quoted(name));
    }
    if (value.type != RegDword) {
        ThrowInvalidType(name);
    }
    // Data shorter than four bytes is filled up with zero bits: the bytes 01 02 give 0x0201, or
    // 513, and empty data gives 0.
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        bits |= static_cast<std::uint32_t>(value.data[i]) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

std::string ReadSettingString(RegistryRoot root, const std::string& key, const std::string& name,
                              const std::string& defaultValue) {
    return StringOr(name, ReadStoredValue(root, key, name), defaultValue);
}

void WriteSettingString(RegistryRoot root, const std::string& key, const std::string& name,
                        const std::string& value) {
    WriteStoredValue(root, key, name, RegistryString(value));
}

std::int32_t ReadSettingInteger(RegistryRoot root, const std::string& key, const std::string& name,
                                std::int32_t defaultValue) {
    return IntegerOr(name, ReadStoredValue(root, key, name), defaultValue);
}

void WriteSettingInteger(RegistryRoot root, const std::string& key, const std::string& name,
                         std::int32_t value) {
    // The cast keeps the bit pattern, so -1 is stored as 0xFFFFFFFF and IntegerFromValue turns it
    // back into -1.
    WriteStoredValue(root, key, name, RegistryDword(static_cast<std::uint32_t>(value)));
}

bool ReadSettingBool(RegistryRoot root, const std::string& key, const std::string& name,
                     bool defaultValue) {
    return BoolOr(name, ReadStoredValue(root, key, name), defaultValue);
}

void WriteSettingBool(RegistryRoot root, const std::string& key, const std::string& name,
                      bool value) {
    WriteStoredValue(root, key, name, RegistryDword(value ? 1 : 0));
}

SettingsSnapshot SettingsSnapshot::Read(RegistryRoot root, const std::string& key,
                                        const std::vector<std::string>& names) {
    SettingsSnapshot snapshot;
    // The two vectors run in parallel: Value finds a name's position here and uses it as the index
    // into values_, so readValues must answer with one entry per name, in the same order.
    snapshot.names_ = names;
    snapshot.values_ = SettingsRegistry().readValues(root, key, names);
    return snapshot;
}

const std::optional<RegistryValue>& SettingsSnapshot::Value(const std::string& name) const {
    const auto found = std::find(names_.begin(), names_.end(), name);
    if (found == names_.end()) {
        // A name that was never requested is a caller's mistake and raises an error, unlike a
        // requested name without a stored value, which gives an empty optional and so the default.
        throw std::logic_error("The setting " + Quoted(name) + " was not read with the others");
    }
    return values_[static_cast<std::size_t>(found - names_.begin())];
}

std::string SettingsSnapshot::ReadString(const std::string& name,
                                         const std::string& defaultValue) const {
    return StringOr(name, Value(name), defaultValue);
}

std::int32_t SettingsSnapshot::ReadInteger(const std::string& name,
                                           std::int32_t defaultValue) const {
    return IntegerOr(name, Value(name), defaultValue);
}

bool SettingsSnapshot::ReadBool(const std::string& name, bool defaultValue) const {
    return BoolOr(name, Value(name), defaultValue);
}

void SplitList(char delimiter, const std::string& text, std::vector<std::string>* list) {
    if (list == nullptr) {
        throw std::logic_error("Assertion failure (utils)");
    }
    // The text must not be one of the list's own items, because they are destroyed here before it
    // is read.
    list->clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::string item;
        if (text[pos] == '"') {
            // Quoted item: "" stands for one quote; an unclosed quote runs to the end.
            ++pos;
            while (pos < text.size()) {
                if (text[pos] == '"') {
                    // A doubled quote adds one quote and the item goes on; a single one closes it.
                    // So """x" decodes to "x.
                    if (pos + 1 < text.size() && text[pos + 1] == '"') {
                        item += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                item += text[pos++];
            }
        } else {
            // Without a further delimiter, find gives npos and min takes the rest of the text.
            const std::size_t end = std::min(text.find(delimiter, pos), text.size());
            item = text.substr(pos, end - pos);
            pos = end;
        }
        list->push_back(item);
        if (pos < text.size() && text[pos] == delimiter) {
            ++pos;
            // A delimiter at the very end still has an empty item after it, which the loop would
            // not reach: "a;" gives "a" and "". Empty text gives no items at all.
            if (pos == text.size()) {
                list->emplace_back();
            }
        }
    }
}

std::string JoinList(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        AppendListItem(text, item);
        text += ';';
    }
    // Just the last separator goes, so a final empty name survives: "a" and "" build "a;;", which
    // becomes "a;" and splits into both names again.
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

} // namespace velcrest
