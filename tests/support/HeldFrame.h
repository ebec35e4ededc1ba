#pragma once

// Holds one frame of an IM link's operation on the link's sender thread,
// just before it is written, until the test opens it: installed as the
// link's before-write hook (nim::RemoteService::setBeforeWriteHook), it
// lets a test hold a request while the link goes down or an answer comes.

#include <condition_variable>
#include <mutex>
#include <string>

class HeldFrame
{
public:
    // The next frame of op is held.
    void arm(const std::string &op)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_op = op;
        m_held = m_open = false;
    }
    // The hook: returns at once unless op is the armed one.
    void pass(const std::string &op)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_op.empty() || op != m_op)
            return;
        m_op.clear();
        m_held = true;
        m_wake.wait(lock, [this] { return m_open; });
    }
    bool held() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_op.clear();
        m_open = true;
        m_wake.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_op;
    bool m_held = false;
    bool m_open = false;
};
