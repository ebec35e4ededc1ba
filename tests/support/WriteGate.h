#pragma once

// Holds the first pass of one named step on whichever thread makes it,
// until the test opens the gate. Installed through
// RemoteService::setBeforeWriteHook it holds an IM operation's frame on the
// link's sender thread just before its write, so that a test can drop the
// link while a request is still on its way; a test may also call pass()
// from any other point it wants to hold (a login queued, an entry reported).

#include <condition_variable>
#include <mutex>
#include <string>

class WriteGate
{
public:
    // The next pass of op is held.
    void arm(const std::string &op)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_op = op;
        m_held = false;
        m_open = false;
    }
    // Returns at once unless op is the armed one.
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
