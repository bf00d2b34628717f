/*
 * Keeps registry keys and values in one text file in the format of exported .reg files. Parser
 * turns the decoded text into a KeyTable, the formatting functions turn a table back into text,
 * and RegFileStore answers from the table last read, which load() renews when the file may have
 * changed. A change is made under the file lock on a copy of a freshly loaded table, and the whole
 * file is then replaced. Damage found while reading is remembered as text and thrown when the keys
 * are asked for, so that Damage and SetAside can still work on such a file.
 */
#include "platform/posix/regfile.h"

#include "platform/errors.h"
#include "platform/posix/files.h"
#include "platform/unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace velcrest {

namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kOldHeader = "REGEDIT4";

// A file changed in the last moments may change again without a new time stamp, since
// file times advance in ticks: its bytes are compared until it has been quiet this long.
constexpr std::int64_t kSettledNanoseconds = 1'000'000'000;

// Key paths and value names match in any letter case.
std::string Lowered(std::string_view text) {
    // Only A to Z are folded; the bytes of other letters pass unchanged, so "Ä" and "ä" remain
    // different names.
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string FullKeyPath(RegistryRoot root, const std::string& key) {
    // Backslashes at either end are dropped, so that "\Software\App\" and "Software\App" name the
    // same key. The result has the spelling of the file's bracketed lines, such as
    // "HKEY_CURRENT_USER\Software\App".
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

// A key path or value name holding a line break would break the file's lines apart.
bool FitsOnALine(const std::string& text) {
    return text.find('\n') == std::string::npos;
}

// The keys with indexes by path and by name, so that every lookup and every assignment takes
// the same time however many keys and values there are.
class KeyTable {
public:
    // In the order of the file, new keys last; AppendKeys writes them back in this order.
    const std::vector<RegKey>& keys() const { return keys_; }

    // A key exists when its block does, or a block below it (its parents are implied).
    bool exists(const std::string& path) const { return present_.contains(Lowered(path)); }

    // The pointer leads into the table and holds only until the table is changed or replaced. A
    // key that exists merely as a parent has no block, and so no values to find.
    const RegistryValue* find(const std::string& path, const std::string& name) const {
        const auto key = byPath_.find(Lowered(path));
        if (key == byPath_.end()) {
            return nullptr;
        }
        const auto& names = byName_[key->second];
        const auto value = names.find(Lowered(name));
        return value == names.end() ? nullptr : &keys_[key->second].values[value->second].second;
    }

    // The key's block, added at the end when it has none yet.
    std::size_t add(const std::string& path) {
        const std::string lowered = Lowered(path);
        // keys_.size() is the index the new block is about to get; when the path is known already,
        // emplace changes nothing and the old index is returned.
        const auto [it, added] = byPath_.emplace(lowered, keys_.size());
        if (added) {
            // The first spelling of the path is the one kept and written; the indexes hold the
            // lowered form.
            keys_.push_back(RegKey{path, {}});
            byName_.emplace_back();
            // Adds each parent: for "hkey_current_user\a\b" these are "hkey_current_user" and
            // "hkey_current_user\a". The path itself follows after the loop.
            for (std::size_t slash = lowered.find('\\'); slash != std::string::npos;
                 slash = lowered.find('\\', slash + 1)) {
                present_.insert(lowered.substr(0, slash));
            }
            present_.insert(lowered);
        }
        return it->second;
    }

    void assign(std::size_t key, const std::string& name, RegistryValue value) {
        auto& values = keys_[key].values;
        // As in add, the size is the index a new value will have. A value that exists keeps its
        // position and the first spelling of its name; only its data changes.
        const auto [it, added] = byName_[key].emplace(Lowered(name), values.size());
        if (added) {
            values.emplace_back(name, std::move(value));
        } else {
            values[it->second].second = std::move(value);
        }
    }

private:
    std::vector<RegKey> keys_;
    // From the lowered path to the index in keys_ and in byName_, which grow together. Indexes
    // instead of pointers let a copied table work on its own.
    std::unordered_map<std::string, std::size_t> byPath_;
    // For each key, from the lowered value name to its index in that key's values.
    std::vector<std::unordered_map<std::string, std::size_t>> byName_;
    std::unordered_set<std::string> present_; // every key and every parent of one
};

// ---- parsing ----------------------------------------------------------------------------

class Parser {
public:
    // `cutShort`: the UTF-16 text the file held ended in half a character, now dropped.
    Parser(const std::string& text, const std::string& file, bool cutShort)
        : text_(text), file_(file), cutShort_(cutShort) {}

    // The first line that is neither empty nor a comment must be the header. After it, each value
    // belongs to the latest key line, and a key named twice gathers its values in one block, a
    // later value replacing an earlier one of the same name.
    KeyTable parse() {
        KeyTable table;
        std::optional<std::size_t> key;
        bool headerSeen = false;
        std::string line;
        while (nextLine(line)) {
            const std::string_view content = Trimmed(line);
            if (content.empty() || content.front() == ';') {
                continue;
            }
            if (!headerSeen) {
                checkHeader(content);
                headerSeen = true;
            } else if (content.front() == '[') {
                key = table.add(parseSection(content));
            } else if (content.front() == '"' || content.front() == '@') {
                if (!key) {
                    fail("a value stands before the first key");
                }
                auto [name, value] = parseValue(std::string(content));
                table.assign(*key, name, std::move(value));
            } else {
                fail("unrecognised line");
            }
        }
        if (!headerSeen) {
            lineNumber_ = std::max(lineNumber_, 1);
            fail("the file does not begin with \"" + std::string(kHeader) + "\"");
        }
        // Checked last, so an error found earlier in the text is reported first. Without this
        // check the dropped byte would go unnoticed.
        if (cutShort_) {
            lineNumber_ = static_cast<int>(std::count(text_.begin(), text_.end(), '\n')) + 1;
            fail("the file ends in half a UTF-16 character");
        }
        return table;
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
        // A last line without a line break is still returned; pos_ then lies past the end, and the
        // next call gives false.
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

    void checkHeader(std::string_view content) const {
        // UTF-16 without its mark shows itself here, as each ASCII letter of the header then comes
        // with a zero byte. Testing this first gives a more useful message than the one below.
        if (content.find('\0') != std::string_view::npos) {
            fail("the file is not UTF-8 text; UTF-16 text needs a byte-order mark");
        }
        if (content != kHeader && content != kOldHeader) {
            fail("the file does not begin with \"" + std::string(kHeader) + "\"");
        }
    }

    std::string parseSection(std::string_view content) {
        // The shortest key line is "[x]". Only the final bracket closes it, and backslashes are
        // taken as they are, since key lines have no escapes.
        if (content.back() != ']' || content.size() < 3) {
            fail("a key line must be enclosed in [ and ]");
        }
        if (content[1] == '-') {
            fail("deleting keys is not supported here");
        }
        return std::string(content.substr(1, content.size() - 2));
    }

    // Reads a quoted string starting at `pos` (on the opening quote), leaving `pos` after it.
    std::string parseQuoted(const std::string& s, std::size_t& pos) {
        std::string out;
        ++pos;
        for (;;) {
            // Copies whole stretches up to the next backslash or quote. For "C:\\x" in quotes it
            // appends "C:", then one backslash from the escape, then "x" at the closing quote.
            const std::size_t special = s.find_first_of("\\\"", pos);
            if (special == std::string::npos) {
                fail("a quoted string is not closed");
            }
            out.append(s, pos, special - pos);
            pos = special + 1;
            if (s[special] == '"') {
                // A NUL would end the text where the registry reads it: what follows would be
                // lost without a word.
                if (out.find('\0') != std::string::npos) {
                    fail("a quoted string holds a NUL character");
                }
                return out;
            }
            // Only the two escapes that Escaped writes are accepted; a backslash at the very end
            // of the line fails as well.
            if (pos >= s.size() || (s[pos] != '\\' && s[pos] != '"')) {
                fail("unknown escape in a quoted string");
            }
            out += s[pos++];
        }
    }

    std::pair<std::string, RegistryValue> parseValue(const std::string& s) {
        std::size_t pos = 0;
        std::string name;
        // "@" leaves the name empty, which stands for the key's default value. An empty quoted
        // name leads to the same value, and AppendKeys writes either as "@".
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
            // parseQuoted left `at` just behind the closing quote, so only blanks may follow.
            if (!Trimmed(std::string_view(s).substr(at)).empty()) {
                fail("unexpected text after a quoted string");
            }
            // Text in another encoding would come back altered from the first write.
            if (Utf16ToUtf8(Utf8ToUtf16(text)) != text) {
                fail("the text is not UTF-8; save the file as UTF-8 or UTF-16 with a "
                     "byte-order mark");
            }
            return {name, RegistryString(text)};
        }
        if (data.starts_with("dword:")) {
            return {name, parseDword(data.substr(6))};
        }
        if (data.starts_with("hex")) {
            // Passes the position behind "hex"; parseHex itself decides between ":" and "(N):". It
            // may also read further lines, so after it the parser stands behind the whole value.
            return {name, parseHex(s, pos + 3)};
        }
        if (data == "-") {
            fail("deleting values is not supported here");
        }
        fail("unknown value type");
    }

    RegistryValue parseDword(std::string_view digits) {
        digits = Trimmed(digits);
        // Checked before the conversion because stoul itself would accept a sign or "0x" and
        // ignore text after the digits. Eight digits reach at most ffffffff, which fits 32 bits.
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
            fail("a dword needs one to eight hexadecimal digits");
        }
        return RegistryDword(
            static_cast<std::uint32_t>(std::stoul(std::string(digits), nullptr, 16)));
    }

    // hex:..., hex(N):..., with lines continued by a trailing backslash.
    RegistryValue parseHex(std::string s, std::size_t pos) {
        // Plain "hex:" means binary data; a number in parentheses replaces the type, so "hex(7):"
        // gives type 7.
        RegistryValue value{RegBinary, {}};
        if (pos < s.size() && s[pos] == '(') {
            const std::size_t close = s.find(')', pos);
            // A missing ")" gives an empty number, which fails below before `close` is used to
            // move on.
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
        // The pieces of a continued value are gathered in one string, each appended once.
        std::string bytes;
        std::string piece = s.substr(pos + 1);
        for (;;) {
            // A view into `piece`, so its text must be appended before nextLine overwrites the
            // piece. "01,\" followed by "  02" gathers "01,02".
            const std::string_view trimmed = Trimmed(piece);
            if (!trimmed.ends_with("\\")) {
                bytes += trimmed;
                break;
            }
            bytes += trimmed.substr(0, trimmed.size() - 1);
            if (!nextLine(piece)) {
                fail("the file ends inside a continued value");
            }
        }
        // "hex:" with nothing after it is a value of zero bytes; the loop below would refuse the
        // empty piece.
        if (bytes.empty()) {
            return value;
        }
        std::size_t at = 0;
        // The "<=" is needed for a trailing comma: "01," leaves `at` equal to the size, and the
        // empty piece found there is refused. For "01,02" the commas are taken at 2 and 5, and
        // `at` = 6 ends the loop.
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

    // Both are references: the text and the file name must outlive the parser. ParseKeys passes a
    // temporary text, which lives until its whole expression, parse() included, is done.
    const std::string& text_;
    const std::string& file_;
    bool cutShort_;
    std::size_t pos_ = 0;
    int lineNumber_ = 0;
};

// ---- writing ----------------------------------------------------------------------------

std::string Escaped(const std::string& text) {
    // The reverse of parseQuoted: a"b is written as a\"b, and each backslash is doubled.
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
    // The data must hold at least the closing zero unit and be made of whole two-byte units.
    if (value.type != RegSz || data.size() < 2 || data.size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string units;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        // The low byte comes first: 41 00 00 00 gives the units 0x41 and 0, and so the text "A".
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    // The quoted form cannot tell that the closing zero is missing, so such data is left to the
    // hex form.
    if (units.back() != 0) {
        return std::nullopt;
    }
    units.pop_back();
    // The closing zero is gone by now, so a zero found here lies inside the text, where
    // parseQuoted would refuse it. A line break would split the value's line, so every control
    // character goes the hex way.
    const bool plain =
        std::none_of(units.begin(), units.end(), [](char16_t u) { return u < 0x20; });
    // Half a surrogate pair has no UTF-8 form and would not come back unchanged.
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
        // Bytes 0a and ff give "0a,ff", all on one line; parseHex reads both this and continued
        // lines.
        out += (i == 0 ? "" : ",");
        out += byte;
    }
    return out;
}

std::string FormatValue(const RegistryValue& value) {
    // The readable forms are tried first and used only where they hold the data exactly.
    // Everything else falls through to hex with its type number, so odd data, such as a dword of
    // three bytes, survives a rewrite.
    if (const auto text = QuotableText(value)) {
        return "\"" + Escaped(*text) + "\"";
    }
    if (value.type == RegDword && value.data.size() == 4) {
        // The low byte comes first: 2a 00 00 00 becomes "dword:0000002a". The cast keeps a top
        // byte of 0x80 or more out of the sign bit of an int.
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

void AppendKeys(std::string& out, const std::vector<RegKey>& keys) {
    for (const auto& key : keys) {
        out += "\n[" + key.path + "]\n";
        for (const auto& [name, value] : key.values) {
            // Names are escaped but line breaks are not, which is why writeValue refuses a name
            // holding one.
            out += name.empty() ? std::string("@") : "\"" + Escaped(name) + "\"";
            out += '=';
            out += FormatValue(value);
            out += '\n';
        }
    }
}

// ---- file access --------------------------------------------------------------------------

// The file's text as UTF-8; a UTF-16LE file announces itself with a byte-order mark.
std::string DecodeText(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        std::u16string units;
        // Starts behind the two bytes of the mark. An odd last byte is left out here, and
        // ParseKeys tells the parser about it.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        return Utf16ToUtf8(units);
    }
    // Left in place, the UTF-8 mark would become part of the first line and the header check would
    // fail.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    return std::string(bytes);
}

KeyTable ParseKeys(std::string_view bytes, const std::string& file) {
    // The mark itself takes two bytes, so an odd size of the whole file means that half a unit is
    // left over.
    const bool cutShort = bytes.starts_with("\xFF\xFE") && bytes.size() % 2 != 0;
    return Parser(DecodeText(bytes), file, cutShort).parse();
}

std::string ReadFailure(const std::string& path, int error) {
    return "Cannot read settings file " + path + ": " + std::strerror(error);
}

std::int64_t Nanoseconds(const timespec& time) {
    // Counted in 64 bits, nanoseconds since 1970 last until the year 2262.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The same file, and by its size and times not changed since.
bool SameVersion(const struct stat& a, const struct stat& b) {
    // A file renamed over the old one normally shows by its inode. The change time also catches a
    // write after which the modification time was set back.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           Nanoseconds(a.st_mtim) == Nanoseconds(b.st_mtim) &&
           Nanoseconds(a.st_ctim) == Nanoseconds(b.st_ctim);
}

std::int64_t Now() {
    // The real-time clock, because load() compares the result with file times.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

} // namespace

std::vector<RegKey> ParseRegFile(std::string_view bytes, const std::string& file) {
    return ParseKeys(bytes, file).keys();
}

std::string FormatRegFile(const std::vector<RegKey>& keys) {
    // Written as UTF-8 under the newer header whatever the file had before. The table holds no
    // comments, so a rewritten file has none either.
    std::string out = std::string(kHeader) + "\n";
    AppendKeys(out, keys);
    return out;
}

// The file as last read: its bytes, what they hold or why they cannot be used, and the
// version of the file they were read from.
struct RegFileStore::Loaded {
    // False until a file has been read or written, and again when it is missing or cannot be read;
    // `bytes` and `version` mean nothing then.
    bool present = false;
    struct stat version {};
    bool settled = false; // the version alone tells whether the file changed
    std::string bytes;
    KeyTable table;
    // Empty while the table can be used, otherwise the message that keys() throws.
    std::string damage;

    // Access to the keys goes through here, so a damaged file is never taken for an empty one and
    // then overwritten by a change.
    const KeyTable& keys() const {
        if (!damage.empty()) {
            throw RegistryError(damage);
        }
        return table;
    }

    // Writes the changed keys to the file; what was written is then known without reading it
    // back, though not the version of the file: the next access compares the bytes.
    int save(const std::string& path, KeyTable changed) {
        std::string text = FormatRegFile(changed.keys());
        // On failure the loaded state stays as it was, and still describes the file last read.
        if (const int error = ReplaceFile(path, text)) {
            return error;
        }
        *this = Loaded{};
        present = true;
        bytes = std::move(text);
        table = std::move(changed);
        return 0;
    }
};

RegFileStore::RegFileStore(std::string path)
    : path_(std::move(path)), loaded_(std::make_unique<Loaded>()) {}

RegFileStore::~RegFileStore() = default;

// Reads and parses the file only when it is not the version read last. A file that does not
// exist yet holds no keys.
const RegFileStore::Loaded& RegFileStore::load() {
    // This one object is reused: the next load() or save() changes it, so callers copy whatever
    // they keep.
    Loaded& loaded = *loaded_;
    struct stat now {};
    // A failed stat is no answer yet; the read below then finds the reason. Without `settled`, a
    // second write within the same clock tick could be missed.
    if (::stat(path_.c_str(), &now) == 0 && loaded.present && loaded.settled &&
        SameVersion(now, loaded.version)) {
        return loaded;
    }
    // Taken before the read, so that a write during the read counts as recent and the file is not
    // called settled.
    const std::int64_t readAt = Now();
    std::string bytes;
    struct stat version {};
    const int error = ReadWholeFile(path_, bytes, &version);
    if (error != 0) {
        // A missing file, or a path that runs through something that is no folder, counts as an
        // empty store. Any other failure is damage, so that unreadable settings are not mistaken
        // for none.
        const bool missing = error == ENOENT || error == ENOTDIR;
        loaded = Loaded{};
        loaded.damage = missing ? "" : ReadFailure(path_, error);
        return loaded;
    }
    // Equal bytes spare the parsing and keep the earlier result, be it keys or damage. After
    // save() this is the usual way: the version is unknown, but the bytes match.
    if (!loaded.present || bytes != loaded.bytes) {
        try {
            loaded.table = ParseKeys(bytes, path_);
            loaded.damage.clear();
        } catch (const RegistryError& error) {
            // The keys of the former content must not remain beside the message.
            loaded.table = KeyTable();
            loaded.damage = error.what();
        }
        // Kept for damaged content too, so that the same bad text is not parsed again at each
        // access.
        loaded.bytes = std::move(bytes);
    }
    loaded.present = true;
    // The status taken when the file was opened belongs to the bytes just read; the one from the
    // stat above may describe a file replaced in between.
    loaded.version = version;
    // A file written at 10.0 s and read at 10.4 s is not settled, and the next load compares its
    // bytes. Read at 11.2 s it is, since 10.0 + 1 < 11.2.
    loaded.settled =
        std::max(Nanoseconds(version.st_mtim), Nanoseconds(version.st_ctim)) + kSettledNanoseconds <
        readAt;
    return loaded;
}

bool RegFileStore::keyExists(RegistryRoot root, const std::string& key) {
    // Like the other reads and writes of keys, this throws RegistryError when the file is damaged.
    return load().keys().exists(FullKeyPath(root, key));
}

bool RegFileStore::createKey(RegistryRoot root, const std::string& key) {
    const std::string fullPath = FullKeyPath(root, key);
    // An existing key needs neither folder nor lock, so this also succeeds where nothing can be
    // written.
    if (load().keys().exists(fullPath)) {
        return true;
    }
    // The folder must exist before the lock is taken, because the lock file lies beside the
    // settings file.
    if (!FitsOnALine(fullPath) || !MakeFolders(FolderOf(path_))) {
        return false;
    }
    FileLock lock(path_);
    if (!lock.held()) {
        return false;
    }
    // Loaded again under the lock: another process may have written since the first look, and
    // saving the older table would undo its change. The copy leaves the loaded table untouched if
    // saving fails.
    KeyTable changed = load().keys();
    if (changed.exists(fullPath)) {
        return true;
    }
    changed.add(fullPath);
    return loaded_->save(path_, std::move(changed)) == 0;
}

std::optional<RegistryValue> RegFileStore::readValue(RegistryRoot root, const std::string& key,
                                                     const std::string& name) {
    // The pointer leads into the loaded table, so the value is copied before the next load can
    // replace it.
    const RegistryValue* value = load().keys().find(FullKeyPath(root, key), name);
    return value == nullptr ? std::nullopt : std::optional<RegistryValue>(*value);
}

std::vector<std::optional<RegistryValue>>
RegFileStore::readValues(RegistryRoot root, const std::string& key,
                         const std::vector<std::string>& names) {
    // One load serves every name, so the values come from the same state of the file; the result
    // has one entry for each name, in the same order.
    const KeyTable& keys = load().keys();
    const std::string fullPath = FullKeyPath(root, key);
    std::vector<std::optional<RegistryValue>> values;
    values.reserve(names.size());
    for (const std::string& name : names) {
        const RegistryValue* value = keys.find(fullPath, name);
        values.push_back(value == nullptr ? std::nullopt : std::optional<RegistryValue>(*value));
    }
    return values;
}

bool RegFileStore::writeValue(RegistryRoot root, const std::string& key, const std::string& name,
                              const RegistryValue& value) {
    const std::string fullPath = FullKeyPath(root, key);
    // Writing does not create keys: a missing one gives false, and createKey has to come first.
    // Failures after this point are thrown with their reason.
    if (!load().keys().exists(fullPath)) {
        return false;
    }
    const auto cannotSet = [&name](const std::string& file, const std::string& reason) {
        return RegistryError("Failed to set data for '" + name + "'\n" + file + ": " + reason);
    };
    if (!FitsOnALine(name)) {
        throw cannotSet(path_, "a value name cannot hold a line break");
    }
    FileLock lock(path_);
    if (!lock.held()) {
        throw cannotSet(path_ + ".lock", std::strerror(lock.error()));
    }
    // Loaded again under the lock, as in createKey; the key may have gone meanwhile, hence the
    // second test.
    KeyTable changed = load().keys();
    if (!changed.exists(fullPath)) {
        return false;
    }
    // add returns the block the key has, or makes one for a key that existed only as the parent of
    // others.
    changed.assign(changed.add(fullPath), name, value);
    if (const int error = loaded_->save(path_, std::move(changed))) {
        throw cannotSet(path_, std::strerror(error));
    }
    return true;
}

std::optional<std::string> RegFileStore::Damage() {
    // Covers a file that cannot be read as well as one that cannot be parsed; a missing file is no
    // damage.
    const Loaded& loaded = load();
    return loaded.damage.empty() ? std::nullopt : std::optional<std::string>(loaded.damage);
}

std::string RegFileStore::SetAside() {
    const auto cannot = [this](int error) {
        return RegistryError("Cannot set aside the settings file " + path_ + ": " +
                             std::strerror(error));
    };
    // Taken before the damage is judged, so that a writer using the same lock cannot replace the
    // file between the check and the rename.
    FileLock lock(path_);
    if (!lock.held()) {
        throw cannot(lock.error());
    }
    // Without damage nothing is moved. The stat separates a missing file, reported with its system
    // error, from one that reads well.
    if (!Damage()) {
        struct stat info {};
        if (::stat(path_.c_str(), &info) != 0) {
            throw cannot(errno);
        }
        throw RegistryError("The settings file " + path_ + " can be read; nothing was set aside.");
    }
    // The damaged file is the one a symbolic link leads to; the link stays for the new one.
    std::string damaged;
    if (const int error = FinalTarget(path_, damaged)) {
        throw cannot(error);
    }
    std::string aside;
    // SetFileAside chooses the new name beside the link's target, which may be in another folder
    // than path_.
    if (const int error = SetFileAside(damaged, aside)) {
        throw cannot(error);
    }
    *loaded_ = Loaded{};
    return aside;
}

std::string DefaultRegFilePath() {
    // The folders below the base need not exist yet; createKey makes them before the first write.
    return UserBaseFolder("XDG_CONFIG_HOME", ".config") + "/Quenmoor/Marlowind.reg";
}

} // namespace velcrest
