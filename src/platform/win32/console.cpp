#include "platform/console.h"

#include <cstdio>

namespace velcrest {

// Through the C library's streams, which the program points at the console of whoever
// started it when it has no output of its own.
void WriteToStandardStream(StandardStream stream, std::string_view bytes) {
    std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
}

} // namespace velcrest
