/*
 * Works on the descriptors directly, past the buffers of stdio and iostreams, so text still held
 * there must be flushed first to keep its order.
 */
#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace velcrest {

namespace {

int Descriptor(StandardStream stream) {
    return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
}

} // namespace

bool IsInteractiveTerminal(StandardStream stream) {
    return ::isatty(Descriptor(stream)) == 1;
}

std::size_t TerminalColumns(StandardStream stream) {
    winsize size{};
    // A stream that is no terminal fails here, and a width of 0 means unknown; both give 80.
    if (::ioctl(Descriptor(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

void WriteToStandardStream(StandardStream stream, std::string_view bytes) {
    const int fd = Descriptor(stream);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        // A write may be partial: 4 of 10 bytes taken leaves 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace velcrest
