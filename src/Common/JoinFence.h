#pragma once

#include <atomic>

// Tells ThreadSanitizer what QThread::wait() already guarantees: everything
// the thread did in run() happened before the waiter goes on. Qt joins
// through its own wait condition, which the sanitizer cannot see when Qt is
// not built with it, so the waiter's clean-up after wait() would be reported
// against the finished thread. run() calls leaving() as its last step; the
// waiter calls joined() after a wait() that returned true. One atomic
// operation each, and no change of behaviour.
class JoinFence
{
public:
    void leaving() { m_left.store(true, std::memory_order_release); }
    void joined() const { (void)m_left.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_left{false};
};
