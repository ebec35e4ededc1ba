#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ZEGO-SDK/src/ReplayTimer.h"

using namespace std::chrono_literals;

namespace {

// What the tasks report, in the order they ran.
struct Runs {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> order;
    std::vector<std::thread::id> threads;

    void add(int n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(n);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
    }
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return order.size() >= count; });
    }
};

} // namespace

TEST(ReplayTimer, RunsTasksByDueTimeOffTheCallersThreadAndSkipsCancelledOnes)
{
    Runs runs;
    std::shared_ptr<ReplayTimer> timer = ReplayTimer::createDefault();
    timer->schedule(60ms, [&] { runs.add(3); });
    const uint64_t cancelled = timer->schedule(30ms, [&] { runs.add(99); });
    timer->schedule(20ms, [&] { runs.add(1); });
    timer->schedule(20ms, [&] { runs.add(2); }); // same time: scheduling order
    EXPECT_NE(cancelled, 0u);
    timer->cancel(cancelled);
    timer->cancel(123456); // unknown ids are ignored

    ASSERT_TRUE(runs.waitFor(3));
    std::this_thread::sleep_for(50ms);
    std::lock_guard<std::mutex> lock(runs.mutex);
    EXPECT_EQ(runs.order, (std::vector<int>{1, 2, 3}));
    for (std::thread::id id : runs.threads)
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(ReplayTimer, GoingAwayWaitsForTheRunningTaskAndDropsTheRest)
{
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> lateRan{false};
    {
        std::shared_ptr<ReplayTimer> timer = ReplayTimer::createDefault();
        timer->schedule(0ms, [&] {
            started = true;
            std::this_thread::sleep_for(100ms);
            finished = true;
        });
        timer->schedule(10s, [&] { lateRan = true; });
        while (!started)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(finished);
    EXPECT_FALSE(lateRan);
}
