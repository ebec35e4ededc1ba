#include "ZEGO-SDK/src/ReplayTimer.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

ReplayTimer::~ReplayTimer() = default;

namespace {

// A thread of the wrapper's own that runs each task once its time has come.
// Replays only ask the kit to play a stream, which returns at once, so a stop
// waits for the task in hand and drops the rest.
class ThreadReplayTimer : public ReplayTimer
{
public:
    ThreadReplayTimer()
        : m_shared(std::make_shared<Shared>())
    {
        m_worker = std::thread(&ThreadReplayTimer::loop, m_shared);
    }

    ~ThreadReplayTimer() override
    {
        Pending dropped;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->ending = true;
            dropped.swap(m_shared->pending);
        }
        m_shared->changed.notify_all();
        dropped.clear(); // what the tasks hold goes without the lock held
        // A task that let go of the last owner is still on the thread's
        // stack: the thread ends by itself after it, on the shared state.
        if (std::this_thread::get_id() == m_worker.get_id())
            m_worker.detach();
        else
            m_worker.join();
    }

    uint64_t schedule(std::chrono::milliseconds delay, std::function<void()> task) override
    {
        const uint64_t id = ++m_next;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            if (m_shared->ending)
                return id;
            m_shared->pending.emplace(Clock::now() + delay, Entry{id, std::move(task)});
        }
        m_shared->changed.notify_all();
        return id;
    }

    void cancel(uint64_t id) override
    {
        std::function<void()> gone;
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        for (auto it = m_shared->pending.begin(); it != m_shared->pending.end(); ++it) {
            if (it->second.id == id) {
                gone = std::move(it->second.task);
                m_shared->pending.erase(it);
                break;
            }
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        uint64_t id;
        std::function<void()> task;
    };
    // Equal times keep the order they were scheduled in.
    using Pending = std::multimap<Clock::time_point, Entry>;
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        Pending pending;
        bool ending = false;
    };

    static void loop(std::shared_ptr<Shared> s)
    {
        std::unique_lock<std::mutex> lock(s->mutex);
        while (!s->ending) {
            if (s->pending.empty()) {
                s->changed.wait(lock);
                continue;
            }
            const auto first = s->pending.begin();
            if (first->first > Clock::now()) {
                const Clock::time_point due = first->first;
                s->changed.wait_until(lock, due);
                continue;
            }
            std::function<void()> task = std::move(first->second.task);
            s->pending.erase(first);
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
    }

    std::atomic<uint64_t> m_next{0};
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
};

} // namespace

std::shared_ptr<ReplayTimer> ReplayTimer::createDefault()
{
    return std::make_shared<ThreadReplayTimer>();
}
