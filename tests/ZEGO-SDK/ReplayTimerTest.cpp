#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ZEGO-SDK/src/ReplayTimer.h"
#include "support/EventDeadline.h"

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
        return changed.wait_for(lock, std::chrono::milliseconds(kEventDeadlineMs),
                                [&] { return order.size() >= count; });
    }
};

} // namespace

TEST(ReplayTimer, RunsTasksByDueTimeOffTheCallersThreadAndSkipsCancelledOnes)
{
    Runs runs;
    std::shared_ptr<ReplayTimer> timer = ReplayTimer::createDefault();
    // A first task holds the timer's thread until all are scheduled and the
    // cancel is made, however slowly this thread gets there. The due times
    // lie far enough apart that a stall of this thread between two
    // schedules does not change their order.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    timer->schedule(0ms, [&runs, open] {
        open.wait();
        runs.add(0);
    });
    timer->schedule(600ms, [&] { runs.add(3); });
    const uint64_t cancelled = timer->schedule(300ms, [&] { runs.add(99); });
    timer->schedule(200ms, [&] { runs.add(1); });
    timer->schedule(200ms, [&] { runs.add(2); }); // same time: scheduling order
    EXPECT_NE(cancelled, 0u);
    timer->cancel(cancelled);
    timer->cancel(123456); // unknown ids are ignored
    gate.set_value();

    ASSERT_TRUE(runs.waitFor(4));
    std::this_thread::sleep_for(50ms);
    std::lock_guard<std::mutex> lock(runs.mutex);
    EXPECT_EQ(runs.order, (std::vector<int>{0, 1, 2, 3}));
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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventDeadlineMs);
        while (!started && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(started) << "the first task never started";
    }
    EXPECT_TRUE(finished);
    EXPECT_FALSE(lateRan);
}
