#include "ZEGO-SDK/src/ReplayTimer.h"

#include <atomic>

#include "platform/zegoavkit/CallbackThread.h"

ReplayTimer::~ReplayTimer() = default;

namespace {

class ThreadReplayTimer : public ReplayTimer
{
public:
    uint64_t schedule(std::chrono::milliseconds delay, std::function<void()> task) override
    {
        const uint64_t id = ++m_next;
        m_thread.postAfter(delay, std::move(task), id);
        return id;
    }
    void cancel(uint64_t id) override { m_thread.cancel(id); }

private:
    std::atomic<uint64_t> m_next{0};
    zegoavkit::CallbackThread m_thread;
};

} // namespace

std::shared_ptr<ReplayTimer> ReplayTimer::createDefault()
{
    return std::make_shared<ThreadReplayTimer>();
}
