#pragma once

// Holds the first frame of one operation on the IM link's sender thread,
// just before its write, until the test opens the gate: installed through
// RemoteService::setBeforeWriteHook, it lets a test drop the link while a
// request is still on its way.

#include <condition_variable>
#include <mutex>
#include <string>

class WriteGate
{
public:
    void arm(const std::string &op)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_op = op;
        m_held = false;
        m_open = false;
    }
    // On the sender thread, with each operation before its write.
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
