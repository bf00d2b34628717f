#pragma once

#include "copier/files.h"
#include "copier/progress.h"

#include <xxhash.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velcrest::copier {

// How reading a file into its hash ended.
enum class HashEnd { Done, Failed, Stopped };

// Reads files to their end into XXH3-128 hashes.
class FileHasher {
public:
    FileHasher();
    ~FileHasher();
    FileHasher(const FileHasher&) = delete;
    FileHasher& operator=(const FileHasher&) = delete;

    // `size` is the file's size when it was opened. `proceed` is asked before each read and
    // stops the reading when it says no; `onBytes` (when given) hears how many bytes each
    // read brought. On Failed, `problem` holds the system's reason.
    HashEnd Hash(const File& file, std::uint64_t size, const std::function<bool()>& proceed,
                 const std::function<void(std::uint64_t)>& onBytes, XXH128_hash_t& hash,
                 std::string& problem);

private:
    struct StateDeleter {
        void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
    };
    std::unique_ptr<XXH3_state_t, StateDeleter> state_;
    std::unique_ptr<char[]> buffer_;
};

// Hashes one file at a time on a thread of its own, while the caller reads another: Test
// reads a file and its copy at once, which on two drives takes the time of the slower one
// instead of both. The reading waits while the job is paused and stops when it is cancelled.
class HashAside {
public:
    explicit HashAside(Control& control);
    ~HashAside();
    HashAside(const HashAside&) = delete;
    HashAside& operator=(const HashAside&) = delete;

    // Begins hashing the file of that size, and closes it when done.
    void Start(File file, std::uint64_t size);
    // Waits for the file begun last.
    HashEnd Finish(XXH128_hash_t& hash, std::string& problem);
    // Stops hashing the file begun last and waits until it is no longer read.
    void Abandon();

private:
    void Run();

    Control& control_;
    FileHasher hasher_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    File file_; // the file to hash, until the thread takes it
    std::uint64_t size_ = 0;
    bool busy_ = false;                // a file begun and not yet finished
    std::atomic<bool> abandon_{false}; // the caller no longer wants the file's hash
    bool quit_ = false;
    HashEnd end_ = HashEnd::Done;
    XXH128_hash_t hash_{};
    std::string problem_;
};

} // namespace velcrest::copier
