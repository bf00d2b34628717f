#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velcrest::copier {

// Threads that work on tasks handed over one at a time and give them back in the order they
// were handed over, whatever order they finish in. At most `window` tasks are handed over and
// not yet taken back: the caller takes the oldest back before it hands over another.
// Each thread has a `State` of its own (a buffer, say), made on that thread.
template <typename Task, typename State> class WorkerPool {
public:
    using Work = std::function<void(Task&, State&)>;
    using MakeState = std::function<std::unique_ptr<State>()>;

    WorkerPool(unsigned workers, std::size_t window, MakeState makeState, Work work)
        : window_(window), makeState_(std::move(makeState)), work_(std::move(work)) {
        threads_.reserve(workers);
        for (unsigned i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { Serve(); });
        }
    }
    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        waiting_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    bool Full() const {
        std::lock_guard lock(mutex_);
        return slots_.size() >= window_;
    }
    bool Empty() const {
        std::lock_guard lock(mutex_);
        return slots_.empty();
    }

    // Only when not Full().
    void Hand(Task task) {
        {
            std::lock_guard lock(mutex_);
            slots_.push_back(std::make_unique<Slot>(std::move(task)));
            ++unstarted_;
        }
        waiting_.notify_one();
    }

    // The oldest task once it is done; only when not Empty().
    Task TakeOldest() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return slots_.front()->done; });
        Task task = std::move(slots_.front()->task);
        slots_.pop_front();
        return task;
    }

private:
    struct Slot {
        explicit Slot(Task t) : task(std::move(t)) {}
        Task task;
        bool started = false;
        bool done = false;
    };

    void Serve() {
        const std::unique_ptr<State> state = makeState_();
        std::unique_lock lock(mutex_);
        for (;;) {
            waiting_.wait(lock, [&] { return closing_ || unstarted_ > 0; });
            if (unstarted_ == 0) {
                return;
            }
            Slot& slot = NextUnstarted();
            slot.started = true;
            --unstarted_;
            lock.unlock();
            work_(slot.task, *state);
            lock.lock();
            slot.done = true;
            done_.notify_all();
        }
    }

    // The slots live apart from the queue: a slot being worked on stays where it is while
    // others are handed over and taken back.
    Slot& NextUnstarted() {
        for (const std::unique_ptr<Slot>& slot : slots_) {
            if (!slot->started) {
                return *slot;
            }
        }
        std::terminate(); // unstarted_ counts the slots not started
    }

    const std::size_t window_;
    const MakeState makeState_;
    const Work work_;
    mutable std::mutex mutex_;
    std::condition_variable waiting_;
    std::condition_variable done_;
    std::deque<std::unique_ptr<Slot>> slots_;
    std::size_t unstarted_ = 0;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

} // namespace velcrest::copier
