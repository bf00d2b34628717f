#include "copier/workerpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

namespace {

using velcrest::copier::WorkerPool;

struct Task {
    int number = 0;
    int doneBy = -1; // the worker's own number
};

struct WorkerState {
    int number = 0;
};

// Later tasks finish first (each sleeps less than the one before): they still come back in the
// order handed over, each once, done by every worker, several at a time.
TEST(WorkerPoolTest, GivesTasksBackInTheOrderHandedOverWhateverOrderTheyFinishIn) {
    constexpr int kTasks = 200;
    constexpr unsigned kWorkers = 4;
    constexpr std::size_t kWindow = 8;
    std::atomic<int> states{0};
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    WorkerPool<Task, WorkerState> pool(
        kWorkers, kWindow,
        [&] {
            auto state = std::make_unique<WorkerState>();
            state->number = states++;
            return state;
        },
        [&](Task& task, WorkerState& state) {
            const int now = ++running;
            int most = mostAtOnce.load();
            while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (8 - task.number % 8)));
            task.doneBy = state.number;
            --running;
        });
    std::set<int> workersSeen;
    int next = 0;
    int handed = 0;
    const auto takeOne = [&] {
        const Task task = pool.TakeOldest();
        EXPECT_EQ(task.number, next++);
        workersSeen.insert(task.doneBy);
    };
    for (; handed < kTasks; ++handed) {
        while (pool.Full()) {
            takeOne();
        }
        pool.Hand({handed});
    }
    while (!pool.Empty()) {
        takeOne();
    }
    EXPECT_EQ(next, kTasks);
    EXPECT_EQ(workersSeen.size(), kWorkers);
    EXPECT_GT(mostAtOnce.load(), 1);
}

} // namespace
