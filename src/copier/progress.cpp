/*
 * Carries pause and cancel requests to a running job, measures its speed and turns its state into
 * the texts the user sees. Control keeps its requests in atomic flags; its mutex and condition
 * variable serve only the paused wait. RateMeter has no lock, so sampling and reading it must not
 * overlap between threads. FormatStatusLine is put together from FormatPhase, FormatAmounts and
 * FormatSpeed, which rest on the smaller number formatters.
 */
#include "copier/progress.h"

#include <cmath>
#include <cstdio>

namespace velcrest::copier {

namespace {

constexpr auto kRateWindow = std::chrono::seconds(5);

} // namespace

// Needs neither lock nor notification, since no thread sleeps until a pause begins.
void Control::Pause() {
    pause_.store(true);
}

void Control::Resume() {
    {
        // The flag changes under the lock so that it cannot fall between a waiter's test of it and
        // its going to sleep, where the notification would be missed.
        std::lock_guard lock(mutex_);
        pause_.store(false);
    }
    wake_.notify_all();
}

void Control::Cancel() {
    {
        std::lock_guard lock(mutex_);
        cancel_.store(true);
    }
    wake_.notify_all();
}

void Control::CancelFromSignal() noexcept {
    // Set before the cancel flag, so that a thread which sees the cancellation also sees that a
    // signal caused it.
    bySignal_.store(true);
    cancel_.store(true);
}

void Control::WaitWhilePaused() {
    std::unique_lock lock(mutex_);
    // A signal cannot notify, so the wait looks at the flags now and then.
    while (pause_.load() && !cancel_.load()) {
        wake_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

void RateMeter::Sample(Clock::time_point when, std::uint64_t bytesDone) {
    // A count that went down means a new start. Keeping the older samples would make the unsigned
    // subtraction in BytesPerSecond wrap to a huge speed.
    if (!samples_.empty() && bytesDone < samples_.back().bytes) {
        samples_.clear();
    }
    samples_.push_back({when, bytesDone});
    // The first sample goes only when the second is itself old enough to span the window. With one
    // sample a second from 0 to 6, the one at 0 goes and the one at 1 stays, which leaves exactly
    // 5 seconds. Two samples always remain, however far apart.
    while (samples_.size() > 2 && when - samples_[1].when >= kRateWindow) {
        samples_.pop_front();
    }
}

std::optional<double> RateMeter::BytesPerSecond() const {
    if (samples_.size() < 2) {
        return std::nullopt;
    }
    const double seconds =
        std::chrono::duration<double>(samples_.back().when - samples_.front().when).count();
    // Over so short a span the speed would jump about; this also keeps a zero out of the division.
    if (seconds < 0.5) {
        return std::nullopt;
    }
    return static_cast<double>(samples_.back().bytes - samples_.front().bytes) / seconds;
}

std::optional<double> RateMeter::SecondsLeft(std::uint64_t bytesLeft) const {
    const auto rate = BytesPerSecond();
    // A stalled job has a speed of 0 but no time left that could be told.
    if (!rate || *rate <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(bytesLeft) / *rate;
}

std::string FormatBytes(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at the last unit, so larger values just grow in PiB.
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // One decimal below 100, none from there on: 1536 bytes give "1.5 KiB", 153600 give "150 KiB".
    std::snprintf(text, sizeof text, value < 100 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
    return text;
}

std::string FormatRate(double bytesPerSecond) {
    return FormatBytes(static_cast<std::uint64_t>(std::llround(bytesPerSecond))) + "/s";
}

std::string FormatDuration(double seconds) {
    // Rounded up, so that 0.2 seconds still show as "0:01" and not as "0:00". 3725 seconds give
    // "1:02:05".
    const auto total = static_cast<long long>(std::ceil(seconds));
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long secs = total % 60;
    char text[48];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, secs);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, secs);
    }
    return text;
}

std::string FormatCount(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so an inserted comma never shifts the places still to come: 1234567
    // becomes "1234,567", then "1,234,567".
    for (std::size_t pos = digits.size(); pos > 3; pos -= 3) {
        digits.insert(pos - 3, ",");
    }
    return digits;
}

std::string FormatAmounts(const Progress& progress) {
    return FormatCount(progress.filesDone) + " of " + FormatCount(progress.filesTotal) +
           " files \xC2\xB7 " + FormatBytes(progress.bytesDone) + " of " +
           FormatBytes(progress.bytesTotal);
}

std::string FormatSpeed(const Progress& progress, const RateMeter& meter) {
    const auto rate = meter.BytesPerSecond();
    if (!rate) {
        return {};
    }
    std::string text = FormatRate(*rate);
    // The bytes done may exceed the total, and the unsigned difference would then wrap.
    const std::uint64_t left =
        progress.bytesTotal > progress.bytesDone ? progress.bytesTotal - progress.bytesDone : 0;
    if (const auto seconds = meter.SecondsLeft(left)) {
        text += " \xC2\xB7 " + FormatDuration(*seconds) + " left";
    }
    return text;
}

int Permille(const Progress& progress) {
    // Comes before the ratio so that a finished job with no files shows a full bar and not 0. A
    // stopped job goes on to the ratio.
    if (progress.phase == Phase::Finished && !progress.stopped) {
        return 1000;
    }
    // Each file weighs as much as this many bytes: opening, creating and renaming cost time
    // of their own, so a tree of small files moves the bar too.
    constexpr double kBytesPerFile = 32 * 1024;
    // With one of 2 files and 16 of 64 KiB done, this is 48 KiB against a total of 128 KiB, which
    // gives 375.
    const double done = progress.bytesDone + kBytesPerFile * progress.filesDone;
    const double total = progress.bytesTotal + kBytesPerFile * progress.filesTotal;
    if (total <= 0 || done >= total) {
        return total <= 0 ? 0 : 1000;
    }
    return static_cast<int>(done * 1000 / total);
}

} // namespace velcrest::copier

namespace velcrest::copier {

namespace {

std::string Files(std::uint64_t count) {
    return FormatCount(count) + (count == 1 ? " file" : " files");
}

std::string DoneVerb(Operation operation) {
    switch (operation) {
    case Operation::Copy:
        return "copied";
    case Operation::Move:
        return "moved";
    case Operation::Test:
        return "read";
    case Operation::Restore:
        return "restored";
    }
    return {};
}

} // namespace

std::string OperationActivity(Operation operation) {
    switch (operation) {
    case Operation::Copy:
        return "Copying";
    case Operation::Move:
        return "Moving";
    case Operation::Test:
        return "Testing";
    case Operation::Restore:
        return "Restoring";
    }
    return {};
}

std::string FormatSummary(const Summary& summary, Operation operation) {
    // Cancellation outranks failures in the opening word; the failed count still follows below.
    std::string text = summary.cancelled    ? "Cancelled: "
                       : summary.failed > 0 ? "Finished with errors: "
                                            : "Done: ";
    text += Files(summary.done) + " " + DoneVerb(operation);
    if (summary.failed > 0) {
        text += ", " + FormatCount(summary.failed) + " failed";
    }
    if (summary.unchanged > 0) {
        text += ", " + FormatCount(summary.unchanged) + " unchanged";
    }
    // The unchanged files were named just above and are part of the skipped ones, so only the rest
    // is told here.
    if (const std::uint64_t skipped = summary.skipped - summary.unchanged; skipped > 0) {
        text += ", " + FormatCount(skipped) + " skipped";
    }
    if (summary.kept > 0) {
        text += ", " + FormatCount(summary.kept) +
                (summary.kept == 1 ? " kept as a version" : " kept as versions");
    }
    if (summary.excluded > 0) {
        text += ", " + FormatCount(summary.excluded) + " excluded";
    }
    return text + ".";
}

std::string FormatPhase(const Progress& progress, Operation operation) {
    switch (progress.phase) {
    case Phase::Counting:
        return "Counting: " + Files(progress.filesTotal) + ", " + FormatBytes(progress.bytesTotal);
    case Phase::Working:
        // The division cuts off, so 999 shows as 99% and 100% appears only at the full 1000.
        return (progress.paused ? std::string("Paused") : OperationActivity(operation)) + " " +
               std::to_string(Permille(progress) / 10) + "%";
    case Phase::Flushing:
        return "Writing what is cached out to the target...";
    case Phase::Finished:
        break;
    }
    return "Finished";
}

std::string FormatStatusLine(const Progress& progress, const RateMeter& meter,
                             Operation operation) {
    std::string line = FormatPhase(progress, operation);
    // Amounts and speed are added only while files are being worked on; the other phases' texts
    // stand alone.
    if (progress.phase != Phase::Working) {
        return line;
    }
    line += " \xC2\xB7 " + FormatAmounts(progress);
    if (const std::string speed = FormatSpeed(progress, meter); !speed.empty()) {
        line += " \xC2\xB7 " + speed;
    }
    return line;
}

} // namespace velcrest::copier
