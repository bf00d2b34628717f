// The settings file, UTF-8 or UTF-16LE with a byte-order mark (the first byte chooses):
// what the store reads, writes and reads again is equal, every value it parsed is what it
// reads, a write keeps every value, and a file it cannot parse is never rewritten.
#include "fuzzing.h"
#include "platform/errors.h"
#include "platform/posix/regfile.h"

#include <fstream>
#include <iterator>
#include <optional>

namespace velcrest::fuzz {
namespace {

constexpr const char* kUserRoot = "HKEY_CURRENT_USER";
constexpr auto kUser = RegistryRoot::CurrentUser;

// The file's bytes: the input as it is, the input widened to UTF-16LE (bytes from 0x80 up
// become Cyrillic letters) behind a byte-order mark, or the input's bytes as UTF-16LE units
// behind one.
std::string FileBytes(std::uint8_t mode, std::string_view input) {
    switch (mode % 3) {
    case 1: {
        std::string bytes = "\xFF\xFE";
        for (const char c : input) {
            bytes += c;
            bytes += static_cast<char>(c & 0x80 ? 0x04 : 0);
        }
        return bytes;
    }
    case 2:
        return "\xFF\xFE" + std::string(input);
    default:
        return std::string(input);
    }
}

std::string Lowered(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The key under HKEY_CURRENT_USER that the store's calls can name, if the path is one.
std::optional<std::string> UserKey(const std::string& path) {
    if (path == kUserRoot) {
        return "";
    }
    const std::string prefix = std::string(kUserRoot) + "\\";
    if (!path.starts_with(prefix) || path.size() == prefix.size() || path.back() == '\\' ||
        path[prefix.size()] == '\\') {
        return std::nullopt;
    }
    return path.substr(prefix.size());
}

template <typename Call> bool Refused(Call call) {
    try {
        call();
        return false;
    } catch (const RegistryError&) {
        return true;
    }
}

void CheckDamagedFile(RegFileStore& store, const std::string& bytes) {
    Require(store.Damage().has_value(), "a file that cannot be parsed is reported as damaged");
    Require(Refused([&] { store.readValue(kUser, "Software", "A"); }), "reads fail");
    Require(Refused([&] { store.createKey(kUser, "Software\\Fuzz"); }), "creating fails");
    Require(Refused([&] { store.writeValue(kUser, "Software", "A", RegistryDword(1)); }),
            "writing fails");
    Require(ReadFile(store.path()) == bytes, "a damaged file is never rewritten");
}

void CheckHealthyFile(RegFileStore& store, const std::vector<RegKey>& keys,
                      std::string_view input) {
    Require(!store.Damage().has_value(), "a file that parses is not damaged");
    for (const RegKey& key : keys) {
        const auto userKey = UserKey(key.path);
        if (!userKey) {
            continue;
        }
        Require(store.keyExists(kUser, *userKey), "every key of the file exists");
        for (const auto& [name, value] : key.values) {
            Require(store.readValue(kUser, *userKey, name) == value,
                    "every value of the file reads as parsed");
        }
    }

    const std::string written(input.substr(0, 64));
    Require(store.createKey(kUser, "Software\\VelcrestFuzz"), "a key can be created");
    Require(store.writeValue(kUser, "Software\\VelcrestFuzz", "Value", RegistryString(written)),
            "a value can be written");
    Require(store.readValue(kUser, "Software\\VelcrestFuzz", "value") == RegistryString(written),
            "the value written reads back");

    // What was written parses again, with every value of the file kept.
    const std::vector<RegKey> after = ParseRegFile(ReadFile(store.path()), store.path());
    Require(after.size() >= keys.size() && after.size() <= keys.size() + 1,
            "a write adds at most the key it writes to");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        Require(after[i].path == keys[i].path, "keys keep their order and spelling");
        for (std::size_t v = 0; v < keys[i].values.size(); ++v) {
            const bool rewritten =
                Lowered(keys[i].path) == "hkey_current_user\\software\\velcrestfuzz" &&
                Lowered(keys[i].values[v].first) == "value";
            Require(rewritten || after[i].values[v] == keys[i].values[v],
                    "a write keeps every other value");
        }
    }
    RegFileStore fresh(store.path());
    Require(fresh.readValue(kUser, "Software\\VelcrestFuzz", "Value") == RegistryString(written),
            "another store reads the value written");
}

} // namespace
} // namespace velcrest::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velcrest;
    if (size == 0) {
        return 0;
    }
    const std::string_view input = fuzz::Text(data + 1, size - 1);
    const std::string bytes = fuzz::FileBytes(data[0], input);

    std::optional<std::vector<RegKey>> keys;
    try {
        keys = ParseRegFile(bytes, "fuzz.reg");
    } catch (const RegistryError&) {
    }
    if (keys) {
        const std::string text = FormatRegFile(*keys);
        fuzz::Require(ParseRegFile(text, "fuzz.reg") == *keys, "parse(format(keys)) == keys");
    }

    const std::string path = fuzz::ScratchFolder() + "/Marlowind.reg";
    fuzz::WriteFile(path, bytes);
    RegFileStore store(path);
    if (keys) {
        fuzz::CheckHealthyFile(store, *keys, input);
    } else {
        fuzz::CheckDamagedFile(store, bytes);
    }
    return 0;
}
