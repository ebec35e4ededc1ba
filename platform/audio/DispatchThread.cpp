/*
 * Runs posted tasks in order on one worker thread. post queues a task under the mutex and wakes
 * the worker, which takes one task at a time and runs it with the lock released. Once m_quit is
 * set, the worker still drains the queue and returns only when it is empty.
 */
#include "platform/audio/DispatchThread.h"

namespace qxaudio {

// m_thread is declared last, so the mutex, queue and flag are all constructed before run() starts
// on the new thread.
DispatchThread::DispatchThread()
    : m_thread([this] { run(); })
{
}

DispatchThread::~DispatchThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    else if (m_thread.joinable())
        m_thread.detach();
}

void DispatchThread::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_cv.notify_one();
}

bool DispatchThread::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void DispatchThread::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [this] { return m_quit || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

} // namespace qxaudio
