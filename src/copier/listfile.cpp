#include "copier/listfile.h"

#include "copier/fd.h"
#include "platform/unicode.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace velcrest::copier {

namespace {

// A list of folders is a few kilobytes; anything far larger is not a list file.
constexpr off_t kMaxListFileBytes = 16 * 1024 * 1024;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

std::string Utf16LeToUtf8(std::string_view bytes) {
    if (bytes.size() % 2 != 0) {
        throw ListFileError("the UTF-16 text has an odd number of bytes");
    }
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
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
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            lines.emplace_back(line);
        }
    }
    return lines;
}

std::string SystemMessage(int error) {
    return std::strerror(error);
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
        bytes.remove_prefix(3);
    }
    return SplitLines(bytes);
}

std::vector<std::string> ReadListFile(const std::string& path) {
    const auto fail = [&](const std::string& why) {
        return ListFileError("Cannot read the list file " + path + ": " + why);
    };
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) {
        throw fail(SystemMessage(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw fail("it is not a file");
    }
    if (info.st_size > kMaxListFileBytes) {
        throw fail("it is too large to be a list of folders");
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw fail(SystemMessage(errno));
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (static_cast<off_t>(bytes.size()) > kMaxListFileBytes) {
            throw fail("it is too large to be a list of folders");
        }
    }
    try {
        return DecodeListFile(bytes);
    } catch (const ListFileError& error) {
        throw fail(error.what());
    }
}

} // namespace velcrest::copier
