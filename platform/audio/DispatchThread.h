#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qxaudio {

// A thread that runs posted tasks one after another, with no lock of the
// poster held while a task runs. The destructor runs what is queued, then
// joins.
class DispatchThread
{
public:
    DispatchThread();
    ~DispatchThread();
    DispatchThread(const DispatchThread &) = delete;
    DispatchThread &operator=(const DispatchThread &) = delete;

    void post(std::function<void()> task);
    // True on the dispatch thread itself.
    bool isCurrent() const;

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace qxaudio
