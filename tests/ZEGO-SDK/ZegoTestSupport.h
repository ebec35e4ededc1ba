/*
 * Test helpers for the wrapper tests. RelayReceiver connects to the five report signals of a
 * CZegoSDKCallBackSignal relay and stores each report as one text line. With each line it stores
 * the number of kit calls recorded when its slot ran, so a test can tell whether the wrapper
 * called the kit before or after the GUI saw the report. ManualReplayTimer implements ReplayTimer
 * but never runs anything by itself. schedule stores the task with its delay, cancel marks it,
 * pending lists the delays still waiting, and fireAll runs each waiting task once. Both classes
 * guard their data with a mutex because reports and replays run on other threads than the test.
 */
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QMutex>
#include <QObject>
#include <QStringList>

#include "ZEGO-SDK/src/CZegoSDKCallBackSignal.h"
#include "ZEGO-SDK/src/ReplayTimer.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/BlockingConnect.h"
#include "support/LogCapture.h"

// A GUI-thread receiver of the relay's signals: each report as one line,
// with the number of kit calls made when its slot ran.
class RelayReceiver : public QObject
{
    Q_OBJECT
public:
    // Each slot formats its report as one line; the bool arguments become " true" or " false", and
    // the stream addresses are shown in brackets, with empty brackets when there is no address.
    RelayReceiver(CZegoSDKCallBackSignal *relay, std::shared_ptr<zegoavkit::RecordingKit> kit)
        : m_kit(std::move(kit))
    {
        connectBlocking(relay, &CZegoSDKCallBackSignal::signal_ZegoLoginChannelStatus, this,
                [this](std::string c, bool ok) { add("login " + c + (ok ? " true" : " false")); });
        connectBlocking(relay, &CZegoSDKCallBackSignal::signal_ZegoStartPublishStatus, this,
                [this](std::string c, std::string s, bool ok) { add("start " + c + " " + s + (ok ? " true" : " false")); });
        connectBlocking(relay, &CZegoSDKCallBackSignal::signal_ZegoStopPublishStatus, this,
                [this](std::string c, std::string s) { add("stop " + c + " " + s); });
        connectBlocking(relay, &CZegoSDKCallBackSignal::signal_TeacherSendStreamUrl, this,
                [this](std::string r, std::string f, std::string h) { add("teacher [" + r + "][" + f + "][" + h + "]"); });
        connectBlocking(relay, &CZegoSDKCallBackSignal::signal_StudentSendStreamUrl, this,
                [this](std::string r, std::string f, std::string h) { add("student [" + r + "][" + f + "][" + h + "]"); });
    }

    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<size_t> kitCallsAtSlot() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_callsAt;
    }

private:
    void add(const std::string &e)
    {
        // The kit's call count is read before this object's lock is taken, so the two mutexes are
        // never held together.
        const size_t calls = m_kit->calls().size();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
        m_callsAt.push_back(calls);
    }

    std::shared_ptr<zegoavkit::RecordingKit> m_kit;
    // Mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<size_t> m_callsAt;
};

// Replays that the test runs by hand.
class ManualReplayTimer : public ReplayTimer
{
public:
    // A scheduled replay. cancelled and ran both keep it out of pending() and fireAll(), so each
    // task runs at most once.
    struct Entry {
        uint64_t id;
        std::chrono::milliseconds delay;
        std::function<void()> task;
        bool cancelled = false;
        bool ran = false;
    };
    uint64_t schedule(std::chrono::milliseconds delay, std::function<void()> task) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The id is incremented before use, so the first id is 1 and 0 is never returned.
        m_entries.push_back(Entry{++m_next, delay, std::move(task)});
        return m_next;
    }
    void cancel(uint64_t id) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An id that was never given out matches no entry and changes nothing.
        for (Entry &e : m_entries)
            if (e.id == id)
                e.cancelled = true;
    }
    // Delays of the replays still waiting.
    std::vector<long> pending() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<long> out;
        for (const Entry &e : m_entries)
            if (!e.cancelled && !e.ran)
                out.push_back(long(e.delay.count()));
        return out;
    }
    // Runs every waiting replay once; returns how many ran.
    int fireAll()
    {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (Entry &e : m_entries)
                if (!e.cancelled && !e.ran) {
                    // Marked under the lock, so a second fireAll, even one on another thread, does
                    // not run the same task again.
                    e.ran = true;
                    tasks.push_back(e.task);
                }
        }
        // The tasks run after the lock is released, so a task can call schedule or cancel on this
        // timer without blocking on its own non-recursive mutex.
        for (auto &t : tasks)
            t();
        return int(tasks.size());
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    uint64_t m_next = 0;
};

