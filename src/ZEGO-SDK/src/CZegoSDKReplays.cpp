/*
 * Keeps one replay entry per stream id in m_replays, guarded by m_mutex: scheduleReplay creates or
 * renews the entry, doubles its next delay and hands a task to the ReplayTimer; runReplay plays
 * the stream only if that task is still the entry's latest and the login number has not changed.
 * resetReplay, cancelReplay and cancelReplays remove entries or shorten their delay. Every call
 * into the timer is made after m_mutex is released.
 */
#include "ZEGO-SDK/src/CZegoSDKInterface.h"

#include <algorithm>
#include <vector>

#include "ZEGO-SDK/src/ReplayTimer.h"
#include "platform/zegoavkit/ZegoAV.h"

// The wrapper's replays of failed streams: each waits on the replay timer's
// thread, never on the kit's, and is dropped when its stream, the login it
// belongs to or the wrapper's end makes it pointless.

void CZegoSDKInterface::SetReplayTimer(std::shared_ptr<ReplayTimer> timer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replayTimer = std::move(timer);
}

// Creates the default timer lazily, so a wrapper that never schedules a replay never starts its
// thread.
std::shared_ptr<ReplayTimer> CZegoSDKInterface::replayTimer()
{
    // Called with m_mutex held. None once shut down.
    if (!m_replayTimer && !m_shutDown.load())
        m_replayTimer = ReplayTimer::createDefault();
    return m_replayTimer;
}

void CZegoSDKInterface::scheduleReplay(const std::string &streamId, unsigned int view, bool main)
{
    std::shared_ptr<ReplayTimer> timer;
    uint64_t oldTimer = 0;
    std::chrono::milliseconds delay;
    uint64_t seq;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        timer = replayTimer();
        if (!timer)
            return;
        // The first failure of a stream creates the entry at FirstReplayDelay; repeated failures
        // wait 1000, 2000, 4000, 8000, 8000 ms.
        Replay &r = m_replays[streamId];
        oldTimer = r.timerId;
        // A zeroed id makes any task still waiting for this stream fail the id check in runReplay.
        r.timerId = 0;
        delay = r.nextDelay;
        r.nextDelay = std::min(delay * 2, MaxReplayDelay);
        r.main = main;
        // The login number is captured so that a task outliving its login does nothing.
        seq = m_loginSeq;
    }
    if (oldTimer)
        timer->cancel(oldTimer);
    // The id is known only after scheduling; the task finds its entry by it.
    auto idHolder = std::make_shared<std::atomic<uint64_t>>(0);
    const uint64_t id = timer->schedule(delay, [this, streamId, view, main, seq, idHolder] {
        runReplay(streamId, view, main, seq, idHolder->load());
    });
    idHolder->store(id);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_replays.find(streamId);
    // The id is stored only if the entry still exists and no later schedule has claimed it;
    // otherwise this task fails runReplay's check.
    if (it != m_replays.end() && it->second.timerId == 0)
        it->second.timerId = id;
}

void CZegoSDKInterface::runReplay(const std::string &streamId, unsigned int view, bool main, uint64_t loginSeq,
                                  uint64_t timerId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_replays.find(streamId);
        // Only the task whose id the entry holds may run, so an older or replaced task is dropped.
        if (it == m_replays.end() || it->second.timerId != timerId)
            return; // cancelled or replaced meanwhile
        // Zeroed before the other checks, so resetReplay can now erase the entry and a later
        // schedule has nothing to cancel.
        it->second.timerId = 0;
        if (m_loginSeq != loginSeq)
            return;
    }
    // Main streams follow the auto-replay flag, all others the on-mic replay flag.
    const bool wanted = main ? m_autoReplay.load() : m_onMicReplay.load();
    if (!wanted || !m_loggedIn.load() || !m_kitReady.load())
        return;
    ZEGO::AV::PlayStream(streamId.c_str(), view);
}

void CZegoSDKInterface::resetReplay(const std::string &streamId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_replays.find(streamId);
    // With no task waiting the entry goes, so the next failure starts again at FirstReplayDelay;
    // with one waiting, only the delay after it is reset.
    if (it != m_replays.end() && it->second.timerId == 0)
        m_replays.erase(it);
    else if (it != m_replays.end())
        it->second.nextDelay = FirstReplayDelay;
}

void CZegoSDKInterface::cancelReplay(const std::string &streamId)
{
    std::shared_ptr<ReplayTimer> timer;
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_replays.find(streamId);
        if (it == m_replays.end())
            return;
        id = it->second.timerId;
        m_replays.erase(it);
        timer = m_replayTimer;
    }
    if (id && timer)
        timer->cancel(id);
}

void CZegoSDKInterface::cancelReplays(CancelWhich which)
{
    std::shared_ptr<ReplayTimer> timer;
    std::vector<uint64_t> ids;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_replays.begin(); it != m_replays.end();) {
            // For Main this matches entries with main true; for OnWheat it matches those with main
            // false.
            const bool match = which == CancelWhich::All || (which == CancelWhich::Main) == it->second.main;
            if (match) {
                if (it->second.timerId)
                    ids.push_back(it->second.timerId);
                it = m_replays.erase(it);
            } else {
                ++it;
            }
        }
        timer = m_replayTimer;
    }
    if (timer)
        for (uint64_t id : ids)
            timer->cancel(id);
}
