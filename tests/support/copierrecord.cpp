#include "copierrecord.h"

#include "sandbox.h"

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velcrest::test {

namespace {

std::string ReadField(std::istream& in) {
    std::size_t size = 0;
    in >> size;
    in.get();
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    in.get();
    if (!in) {
        throw std::runtime_error("malformed copier record");
    }
    return bytes;
}

CopierRecord ParseRecord(const std::string& text) {
    std::istringstream in(text);
    CopierRecord record;
    std::size_t count = 0;
    in >> count;
    in.get();
    for (std::size_t i = 0; i < count; ++i) {
        record.arguments.push_back(ReadField(in));
    }
    std::string marker;
    std::getline(in, marker);
    if (marker == "list") {
        record.listBytes = ReadField(in);
    }
    std::getline(in, marker);
    if (marker == "command line") {
        record.commandLine = ReadField(in);
    }
    return record;
}

// The record's bytes once it is there and can be opened: on Windows the copier may still
// hold the file it has just renamed into place, and opening it then fails for a moment.
std::optional<std::string> ReadableRecord(const std::filesystem::path& record) {
    if (!std::filesystem::exists(record)) {
        return std::nullopt;
    }
    try {
        return ReadFileBytes(record);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<CopierRecord> AwaitCopierRecord(const std::filesystem::path& record, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto bytes = ReadableRecord(record);
    while (!bytes) {
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bytes = ReadableRecord(record);
    }
    return ParseRecord(*bytes);
}

} // namespace velcrest::test
