#include "copier/hashing.h"

// On x86-64 the library chooses the widest vector instructions the processor has (AVX2,
// AVX-512) when called through its dispatching entry points: four times as fast as the
// baseline ones, and hashing then costs little beside reading.
#if defined(__x86_64__) && __has_include(<xxh_x86dispatch.h>)
#include <xxh_x86dispatch.h>
#endif

#include <utility>

namespace velcrest::copier {

namespace {

// Large enough to keep system calls rare, small enough that what was read is still in the
// processor's cache when it is hashed.
constexpr std::size_t kReadBytes = 256 * 1024;

} // namespace

FileHasher::FileHasher() = default;
FileHasher::~FileHasher() = default;

HashEnd FileHasher::Hash(const File& file, std::uint64_t size, const std::function<bool()>& proceed,
                         const std::function<void(std::uint64_t)>& onBytes, XXH128_hash_t& hash,
                         std::string& problem) {
    if (size > kReadBytes) {
        file.AdviseSequentialReading();
    }
    if (!state_) {
        state_.reset(XXH3_createState());
        buffer_.reset(new char[kReadBytes]);
    }
    XXH3_128bits_reset(state_.get());
    std::uint64_t total = 0;
    for (;;) {
        if (!proceed()) {
            return HashEnd::Stopped;
        }
        std::size_t got = 0;
        if (const SystemError error = file.Read(buffer_.get(), kReadBytes, got)) {
            problem = error.Message();
            return HashEnd::Failed;
        }
        if (got > 0) {
            XXH3_128bits_update(state_.get(), buffer_.get(), got);
            total += got;
            if (onBytes) {
                onBytes(got);
            }
        }
        // A read that brings less than asked once the size is reached is the end: most
        // files then need no further read to find it.
        if (got == 0 || (got < kReadBytes && total >= size)) {
            hash = XXH3_128bits_digest(state_.get());
            return HashEnd::Done;
        }
    }
}

HashAside::HashAside(Control& control) : control_(control) {}

HashAside::~HashAside() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        abandon_.store(true);
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void HashAside::Start(File file, std::uint64_t size) {
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Run(); });
    }
    {
        const std::lock_guard lock(mutex_);
        file_ = std::move(file);
        size_ = size;
        busy_ = true;
        abandon_.store(false);
    }
    wake_.notify_all();
}

HashEnd HashAside::Finish(XXH128_hash_t& hash, std::string& problem) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !busy_; });
    hash = hash_;
    problem = problem_;
    return end_;
}

void HashAside::Abandon() {
    std::unique_lock lock(mutex_);
    abandon_.store(true);
    wake_.wait(lock, [this] { return !busy_; });
}

void HashAside::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return static_cast<bool>(file_) || quit_; });
        if (quit_) {
            return;
        }
        const File file = std::move(file_);
        const std::uint64_t size = size_;
        lock.unlock();
        XXH128_hash_t hash{};
        std::string problem;
        const HashEnd end = hasher_.Hash(
            file, size, [this] { return control_.Checkpoint([](bool) {}) && !abandon_.load(); }, {},
            hash, problem);
        lock.lock();
        end_ = end;
        hash_ = hash;
        problem_ = std::move(problem);
        busy_ = false;
        wake_.notify_all();
    }
}

} // namespace velcrest::copier
