#pragma once

#include "ui/dialogs.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace velcrest::test {

// Work held up as a share that does not answer holds it, and the user-interface thread played
// by the test.

// Keeps posted work until the test, playing the user-interface thread, runs it.
class WaitingUiThread : public UiThread {
public:
    void Post(std::function<void()> task) override {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        ++count_;
        posted_.notify_all();
    }

    int Count() {
        const std::lock_guard lock(mutex_);
        return count_;
    }

    // Runs what was posted, once something was; false when nothing came in time.
    bool RunPosted(std::chrono::seconds timeout = std::chrono::seconds(30)) {
        std::deque<std::function<void()>> tasks;
        {
            std::unique_lock lock(mutex_);
            if (!posted_.wait_for(lock, timeout, [&] { return !tasks_.empty(); })) {
                return false;
            }
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) {
            task();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
    int count_ = 0;
};

// Holds the engine up, as a share that does not answer does, until released.
class Gate {
public:
    void Enter() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
    }
    // Without waiting, for a test that keeps its event loop running meanwhile.
    bool Entered() {
        const std::lock_guard lock(mutex_);
        return entered_;
    }
    bool WaitEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_; });
    }
    void Open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

} // namespace velcrest::test
