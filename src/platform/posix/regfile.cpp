#include "platform/posix/regfile.h"

#include "platform/errors.h"
#include "platform/posix/files.h"
#include "platform/unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velcrest {

namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kOldHeader = "REGEDIT4";

struct Section {
    std::string path; // with its root, e.g. HKEY_CURRENT_USER\Software\Quenmoor
    std::vector<std::pair<std::string, RegistryValue>> values;
};

using Document = std::vector<Section>;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string FullKeyPath(RegistryRoot root, const std::string& key) {
    std::string_view relative = key;
    while (!relative.empty() && relative.front() == '\\') {
        relative.remove_prefix(1);
    }
    while (!relative.empty() && relative.back() == '\\') {
        relative.remove_suffix(1);
    }
    const std::string rootName =
        root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
    return relative.empty() ? rootName : rootName + "\\" + std::string(relative);
}

Section* FindSection(Document& doc, const std::string& path) {
    const auto it = std::find_if(doc.begin(), doc.end(), [&](const Section& section) {
        return EqualsIgnoringCase(section.path, path);
    });
    return it == doc.end() ? nullptr : &*it;
}

// A key exists when its section does, or a section below it (its parents are implied).
bool KeyInDocument(const Document& doc, const std::string& path) {
    return std::any_of(doc.begin(), doc.end(), [&](const Section& section) {
        return EqualsIgnoringCase(section.path, path) ||
               (section.path.size() > path.size() && section.path[path.size()] == '\\' &&
                EqualsIgnoringCase(std::string_view(section.path).substr(0, path.size()), path));
    });
}

// ---- parsing ----------------------------------------------------------------------------

class Parser {
public:
    Parser(const std::string& text, const std::string& file) : text_(text), file_(file) {}

    Document parse() {
        Document doc;
        bool headerSeen = false;
        std::string line;
        while (nextLine(line)) {
            const std::string_view content = Trimmed(line);
            if (content.empty() || content.front() == ';') {
                continue;
            }
            if (!headerSeen) {
                if (content != kHeader && content != kOldHeader) {
                    fail("the file does not begin with \"" + std::string(kHeader) + "\"");
                }
                headerSeen = true;
            } else if (content.front() == '[') {
                doc.push_back(parseSection(content));
            } else if (content.front() == '"' || content.front() == '@') {
                if (doc.empty()) {
                    fail("a value stands before the first key");
                }
                auto [name, value] = parseValue(std::string(content));
                Assign(doc.back(), name, std::move(value));
            } else {
                fail("unrecognised line");
            }
        }
        if (!headerSeen) {
            lineNumber_ = std::max(lineNumber_, 1);
            fail("the file does not begin with \"" + std::string(kHeader) + "\"");
        }
        return doc;
    }

    static void Assign(Section& section, const std::string& name, RegistryValue value) {
        for (auto& [existing, stored] : section.values) {
            if (EqualsIgnoringCase(existing, name)) {
                stored = std::move(value);
                return;
            }
        }
        section.values.emplace_back(name, std::move(value));
    }

private:
    static std::string_view Trimmed(std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
            s.remove_prefix(1);
        }
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
            s.remove_suffix(1);
        }
        return s;
    }

    bool nextLine(std::string& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        const std::size_t end = std::min(text_.find('\n', pos_), text_.size());
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        pos_ = end + 1;
        ++lineNumber_;
        return true;
    }

    [[noreturn]] void fail(const std::string& reason) const {
        throw RegistryError("Settings file " + file_ + ", line " + std::to_string(lineNumber_) +
                            ": " + reason);
    }

    Section parseSection(std::string_view content) {
        if (content.back() != ']' || content.size() < 3) {
            fail("a key line must be enclosed in [ and ]");
        }
        if (content[1] == '-') {
            fail("deleting keys is not supported here");
        }
        return Section{std::string(content.substr(1, content.size() - 2)), {}};
    }

    // Reads a quoted string starting at `pos` (on the opening quote), leaving `pos` after it.
    std::string parseQuoted(const std::string& s, std::size_t& pos) {
        std::string out;
        ++pos;
        for (;;) {
            const std::size_t special = s.find_first_of("\\\"", pos);
            if (special == std::string::npos) {
                fail("a quoted string is not closed");
            }
            out.append(s, pos, special - pos);
            pos = special + 1;
            if (s[special] == '"') {
                return out;
            }
            if (pos >= s.size() || (s[pos] != '\\' && s[pos] != '"')) {
                fail("unknown escape in a quoted string");
            }
            out += s[pos++];
        }
    }

    std::pair<std::string, RegistryValue> parseValue(const std::string& s) {
        std::size_t pos = 0;
        std::string name;
        if (s[0] == '@') {
            pos = 1;
        } else {
            name = parseQuoted(s, pos);
        }
        while (pos < s.size() && s[pos] == ' ') {
            ++pos;
        }
        if (pos >= s.size() || s[pos] != '=') {
            fail("'=' expected after the value name");
        }
        ++pos;
        while (pos < s.size() && s[pos] == ' ') {
            ++pos;
        }
        const std::string_view data = std::string_view(s).substr(pos);
        if (data.starts_with("\"")) {
            std::size_t at = pos;
            const std::string text = parseQuoted(s, at);
            if (!Trimmed(std::string_view(s).substr(at)).empty()) {
                fail("unexpected text after a quoted string");
            }
            return {name, RegistryString(text)};
        }
        if (data.starts_with("dword:")) {
            return {name, parseDword(data.substr(6))};
        }
        if (data.starts_with("hex")) {
            return {name, parseHex(s, pos + 3)};
        }
        if (data == "-") {
            fail("deleting values is not supported here");
        }
        fail("unknown value type");
    }

    RegistryValue parseDword(std::string_view digits) {
        digits = Trimmed(digits);
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
            fail("a dword needs one to eight hexadecimal digits");
        }
        return RegistryDword(
            static_cast<std::uint32_t>(std::stoul(std::string(digits), nullptr, 16)));
    }

    // hex:..., hex(N):..., with lines continued by a trailing backslash.
    RegistryValue parseHex(std::string s, std::size_t pos) {
        RegistryValue value{RegBinary, {}};
        if (pos < s.size() && s[pos] == '(') {
            const std::size_t close = s.find(')', pos);
            const std::string number =
                close == std::string::npos ? "" : s.substr(pos + 1, close - pos - 1);
            if (number.empty() || number.size() > 8 ||
                number.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                fail("a hex type needs a hexadecimal number in parentheses");
            }
            value.type = static_cast<std::uint32_t>(std::stoul(number, nullptr, 16));
            pos = close + 1;
        }
        if (pos >= s.size() || s[pos] != ':') {
            fail("':' expected after hex");
        }
        std::string bytes = s.substr(pos + 1);
        for (;;) {
            std::string_view trimmed = Trimmed(bytes);
            if (!trimmed.ends_with("\\")) {
                bytes = std::string(trimmed);
                break;
            }
            std::string continuation;
            const std::string kept(trimmed.substr(0, trimmed.size() - 1));
            if (!nextLine(continuation)) {
                fail("the file ends inside a continued value");
            }
            bytes = kept + std::string(Trimmed(continuation));
        }
        if (bytes.empty()) {
            return value;
        }
        std::size_t at = 0;
        while (at <= bytes.size()) {
            const std::size_t comma = std::min(bytes.find(',', at), bytes.size());
            const std::string_view byte = Trimmed(std::string_view(bytes).substr(at, comma - at));
            if (byte.empty() || byte.size() > 2 ||
                byte.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
                fail("bytes must be two hexadecimal digits separated by commas");
            }
            value.data.push_back(
                static_cast<std::uint8_t>(std::stoul(std::string(byte), nullptr, 16)));
            at = comma + 1;
        }
        return value;
    }

    const std::string& text_;
    const std::string& file_;
    std::size_t pos_ = 0;
    int lineNumber_ = 0;
};

// ---- writing ----------------------------------------------------------------------------

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// The text of a REG_SZ whose data the quoted form holds exactly, if it does.
std::optional<std::string> QuotableText(const RegistryValue& value) {
    const auto& data = value.data;
    if (value.type != RegSz || data.size() < 2 || data.size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string units;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    if (units.back() != 0) {
        return std::nullopt;
    }
    units.pop_back();
    const bool plain =
        std::none_of(units.begin(), units.end(), [](char16_t u) { return u < 0x20; });
    if (!plain || !IsWellFormedUtf16(units)) {
        return std::nullopt;
    }
    return Utf16ToUtf8(units);
}

std::string HexBytes(const std::vector<std::uint8_t>& data) {
    std::string out;
    char byte[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        out += (i == 0 ? "" : ",");
        out += byte;
    }
    return out;
}

std::string FormatValue(const RegistryValue& value) {
    if (const auto text = QuotableText(value)) {
        return "\"" + Escaped(*text) + "\"";
    }
    if (value.type == RegDword && value.data.size() == 4) {
        const std::uint32_t bits = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                   (static_cast<std::uint32_t>(value.data[3]) << 24);
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", bits);
        return digits;
    }
    if (value.type == RegBinary) {
        return "hex:" + HexBytes(value.data);
    }
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
    return prefix + HexBytes(value.data);
}

std::string Serialize(const Document& doc) {
    std::string out = std::string(kHeader) + "\n";
    for (const auto& section : doc) {
        out += "\n[" + section.path + "]\n";
        for (const auto& [name, value] : section.values) {
            out += (name.empty() ? std::string("@") : "\"" + Escaped(name) + "\"") + "=" +
                   FormatValue(value) + "\n";
        }
    }
    return out;
}

// ---- file access --------------------------------------------------------------------------

// The file's text as UTF-8; a UTF-16LE file announces itself with a byte-order mark.
std::string DecodeText(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        std::u16string units;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        return Utf16ToUtf8(units);
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    return std::string(bytes);
}

// The parsed file; a file that does not exist yet holds no keys.
Document Load(const std::string& path) {
    std::string bytes;
    const int error = ReadWholeFile(path, bytes);
    if (error == ENOENT || error == ENOTDIR) {
        return {};
    }
    if (error != 0) {
        throw RegistryError("Cannot read settings file " + path + ": " + std::strerror(error));
    }
    const std::string text = DecodeText(bytes);
    return Parser(text, path).parse();
}

} // namespace

RegFileStore::RegFileStore(std::string path) : path_(std::move(path)) {}

bool RegFileStore::keyExists(RegistryRoot root, const std::string& key) {
    return KeyInDocument(Load(path_), FullKeyPath(root, key));
}

bool RegFileStore::createKey(RegistryRoot root, const std::string& key) {
    const std::string fullPath = FullKeyPath(root, key);
    if (KeyInDocument(Load(path_), fullPath)) {
        return true;
    }
    if (!MakeFolders(FolderOf(path_))) {
        return false;
    }
    FileLock lock(path_);
    if (!lock.held()) {
        return false;
    }
    Document doc = Load(path_);
    if (KeyInDocument(doc, fullPath)) {
        return true;
    }
    doc.push_back(Section{fullPath, {}});
    return ReplaceFile(path_, Serialize(doc));
}

std::optional<RegistryValue> RegFileStore::readValue(RegistryRoot root, const std::string& key,
                                                     const std::string& name) {
    Document doc = Load(path_);
    const Section* section = FindSection(doc, FullKeyPath(root, key));
    if (section == nullptr) {
        return std::nullopt;
    }
    for (const auto& [existing, value] : section->values) {
        if (EqualsIgnoringCase(existing, name)) {
            return value;
        }
    }
    return std::nullopt;
}

bool RegFileStore::writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                              const RegistryValue& value) {
    const std::string fullPath = FullKeyPath(root, key);
    if (!KeyInDocument(Load(path_), fullPath)) {
        return false;
    }
    const RegistryError cannotSet("Failed to set data for '" + name + "'");
    FileLock lock(path_);
    if (!lock.held()) {
        throw cannotSet;
    }
    Document doc = Load(path_);
    if (!KeyInDocument(doc, fullPath)) {
        return false;
    }
    Section* section = FindSection(doc, fullPath);
    if (section == nullptr) {
        // Only a subkey of it has a section: the key itself exists implicitly.
        doc.push_back(Section{fullPath, {}});
        section = &doc.back();
    }
    Parser::Assign(*section, name, value);
    if (!ReplaceFile(path_, Serialize(doc))) {
        throw cannotSet;
    }
    return true;
}

std::string DefaultRegFilePath() {
    return UserBaseFolder("XDG_CONFIG_HOME", ".config") + "/Quenmoor/Marlowind.reg";
}

} // namespace velcrest
