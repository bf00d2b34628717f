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

} // namespace

std::optional<CopierRecord> AwaitCopierRecord(const std::filesystem::path& record, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!std::filesystem::exists(record)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ParseRecord(ReadFileBytes(record));
}

} // namespace velcrest::test
