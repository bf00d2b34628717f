/*
 * Turns the bytes of a list or pattern file into UTF-8 lines. Both readers at the end go through
 * ReadLinesOf, which loads the file whole under a size bound and passes it to DecodeListFile. That
 * function picks the decoding by the leading byte-order mark and splits only after conversion, so
 * SplitLines sees one encoding. A decoding error is raised without a path and gets it in
 * ReadLinesOf.
 */
#include "copier/listfile.h"

#include "copier/files.h"
#include "platform/unicode.h"

namespace velcrest::copier {

namespace {

// A list of folders is a few kilobytes; anything far larger is not a list file.
constexpr std::size_t kMaxListFileBytes = 16 * 1024 * 1024;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

std::string Utf16LeToUtf8(std::string_view bytes) {
    if (bytes.size() % 2 != 0) {
        throw ListFileError("the UTF-16 text has an odd number of bytes");
    }
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Without the unsigned casts a signed char would spread its sign bit: the bytes AC 20 must
        // give 0x20AC, not 0xFFAC.
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return Utf16ToUtf8(units);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The npos case is handled apart because npos + 1 wraps to 0, which would hand back the
        // same text forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Tested after the CR is gone, so "a\r\n\r\nb" gives "a" and "b"; a line of spaces stays.
        if (!line.empty()) {
            lines.emplace_back(line);
        }
    }
    return lines;
}

} // namespace

std::vector<std::string> DecodeListFile(std::string_view bytes) {
    if (bytes.substr(0, 2) == kUtf16LeBom) {
        return SplitLines(Utf16LeToUtf8(bytes.substr(2)));
    }
    if (bytes.substr(0, 2) == kUtf16BeBom) {
        throw ListFileError("UTF-16 big-endian text is not supported");
    }
    if (bytes.substr(0, 3) == kUtf8Bom) {
        return SplitLines(bytes.substr(3));
    }
    return SplitLines(NarrowTextToUtf8(bytes));
}

namespace {

// `what` names the file in an error, `tooLarge` says what it is too large to be.
std::vector<std::string> ReadLinesOf(const std::string& path, const std::string& what,
                                     const std::string& tooLarge) {
    // Returns the exception instead of throwing it, so that each use reads as a throw.
    const auto fail = [&](const std::string& why) {
        return ListFileError("Cannot read the " + what + " " + path + ": " + why);
    };
    std::string bytes;
    if (const SystemError error = ReadSmallFile(path, kMaxListFileBytes, bytes)) {
        if (error.Is(Failure::TooLarge)) {
            throw fail("it is too large to be " + tooLarge);
        }
        throw fail(error.Is(Failure::IsFolder) || error.Is(Failure::Unsupported)
                       ? "it is not a file"
                       : error.Message());
    }
    try {
        return DecodeListFile(bytes);
    } catch (const ListFileError& error) {
        throw fail(error.what());
    }
}

} // namespace

std::vector<std::string> ReadListFile(const std::string& path) {
    return ReadLinesOf(path, "list file", "a list of folders");
}

std::vector<std::string> ReadPatternFile(const std::string& path) {
    return ReadLinesOf(path, "exclusion file", "a list of patterns");
}

} // namespace velcrest::copier
