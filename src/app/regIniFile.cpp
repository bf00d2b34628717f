/*
 * Reads and writes numbers and flags as named values in sections, which are subkeys of one path
 * under the current user's root. Reads and writes go through Open first, which creates the base
 * key; when that fails, reads give the default or nothing and writes do nothing. The store is
 * fetched from SettingsRegistry at each use rather than kept here.
 */
#include "app/regIniFile.h"

#include "settings/utils.h"

#include <charconv>

namespace velcrest {

namespace {

constexpr RegistryRoot kRoot = RegistryRoot::CurrentUser;

bool IsString(const RegistryValue& value) {
    return value.type == RegSz || value.type == RegExpandSz;
}

// A decimal number with an optional sign that fits 32 bits, or nothing.
std::optional<std::int32_t> Decimal(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a minus sign but not a plus, so a plus is stepped over here.
    if (first != last && *first == '+') {
        ++first;
    }
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    // "12a" stops before the end and "2147483648" is out of range; both give nothing.
    if (error != std::errc() || end != last || first == last) {
        return std::nullopt;
    }
    return number;
}

} // namespace

RegIniFile::RegIniFile(std::string path) : path_(std::move(path)) {}

void RegIniFile::setPath(std::string path) {
    path_ = std::move(path);
}

bool RegIniFile::Open() {
    // A success is remembered together with its path; a changed path or an earlier failure makes
    // the next call try again.
    if (!opened_ || openedPath_ != path_) {
        opened_ = SettingsRegistry().createKey(kRoot, path_);
        openedPath_ = path_;
    }
    return opened_;
}

std::string RegIniFile::SectionKey(const std::string& section) const {
    return path_ + "\\" + section;
}

std::int32_t RegIniFile::ReadInteger(const std::string& section, const std::string& name,
                                     std::int32_t defaultValue) {
    return ReadInteger(section, name).value_or(defaultValue);
}

std::optional<std::int32_t> RegIniFile::ReadInteger(const std::string& section,
                                                    const std::string& name) {
    if (!Open()) {
        return std::nullopt;
    }
    const auto value = SettingsRegistry().readValue(kRoot, SectionKey(section), name);
    if (!value) {
        return std::nullopt;
    }
    if (IsString(*value)) {
        return Decimal(StringFromValue(name, *value));
    }
    return IntegerFromValue(name, *value);
}

bool RegIniFile::ReadBool(const std::string& section, const std::string& name, bool defaultValue) {
    // Any number but 0 counts as true; text that is no number, such as "yes", gives the default.
    return ReadInteger(section, name, defaultValue ? 1 : 0) != 0;
}

void RegIniFile::WriteInteger(const std::string& section, const std::string& name,
                              std::int32_t value) {
    if (!Open()) {
        return;
    }
    const auto stored = SettingsRegistry().readValue(kRoot, SectionKey(section), name);
    // A value already held as text stays text, so 5 is written as "5"; a missing or otherwise
    // typed one becomes a DWORD, where -1 is stored as 0xFFFFFFFF.
    if (stored && IsString(*stored)) {
        WriteEntry(section, name, RegistryString(std::to_string(value)));
    } else {
        WriteEntry(section, name, RegistryDword(static_cast<std::uint32_t>(value)));
    }
}

void RegIniFile::WriteBool(const std::string& section, const std::string& name, bool value) {
    if (Open()) {
        WriteEntry(section, name, RegistryString(value ? "1" : "0"));
    }
}

void RegIniFile::WriteEntry(const std::string& section, const std::string& name,
                            const RegistryValue& value) {
    KeyStore& store = SettingsRegistry();
    const std::string key = SectionKey(section);
    if (store.createKey(kRoot, key)) {
        store.writeValue(kRoot, key, name, value);
    }
}

} // namespace velcrest
