/*
 * Loops over write(2) until the descriptor has taken the whole text or an error ends it.
 */
#include "copier/output.h"

#include <unistd.h>

#include <cerrno>

namespace velcrest::copier {

void WriteWhole(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Zero ends it too: with nothing taken, the loop might never finish.
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace velcrest::copier
