#include "platform/copier.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace velcrest {

namespace {

// The full path of the running program, or empty when the system does not tell it.
std::string RunningExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        // The link's text may have been cut off: try again with room to spare.
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::string ProgramFilesFolder() {
    const std::string program = RunningExecutablePath();
    const std::string::size_type slash = program.rfind('/');
    if (program.empty() || program.front() != '/' || slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : program.substr(0, slash);
}

std::string DefaultCopierPath() {
    return OwnCopierPath();
}

std::string OwnCopierPath() {
    const std::string folder = ProgramFilesFolder();
    if (folder.empty()) {
        return {};
    }
    return folder == "/" ? "/velcrest-copy" : folder + "/velcrest-copy";
}

} // namespace velcrest
