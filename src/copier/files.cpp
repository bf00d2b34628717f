// What the file layer's types mean the same way on every system.
#include "copier/files.h"

namespace velcrest::copier {

std::int64_t FileTime::Seconds() const {
    constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
    const std::int64_t seconds = nanoseconds / kNanosPerSecond;
    return nanoseconds % kNanosPerSecond < 0 ? seconds - 1 : seconds;
}

bool SameStatus(const Status& a, const Status& b) {
    return a.type == b.type && a.size == b.size && a.modified == b.modified &&
           a.changed == b.changed;
}

SystemError OrLast(bool succeeded) {
    return succeeded ? SystemError() : SystemError::Last();
}

} // namespace velcrest::copier
