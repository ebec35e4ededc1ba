/*
 * Runs posted tasks one at a time on a single worker thread, ordered by due time and then by
 * posting sequence. The owner and the worker share a State through a shared_ptr, so the worker
 * still has it after stop() detaches the thread. postAfter and cancel edit the queue under the
 * mutex and wake the worker. The worker sleeps until the earliest entry falls due, releases the
 * lock while the task runs, and sets running so idle() can report it. stop() empties the queue and
 * sets stopping, then joins the worker, or detaches it on timeout or when called from one of its
 * tasks.
 */
#include "platform/zegoavkit/CallbackThread.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

namespace zegoavkit {

using Clock = std::chrono::steady_clock;

struct CallbackThread::State {
    struct Entry {
        uint64_t tag;
        Task task;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    // Keyed by due time and then by seq, so two tasks due at the same instant run in posting
    // order: seq 4 runs before seq 5.
    std::map<std::pair<Clock::time_point, uint64_t>, Entry> queue;
    uint64_t seq = 0;
    bool running = false;
    bool stopping = false;
    // Set by the worker just before it exits; stop() waits on finished until it turns true.
    bool done = false;
};


CallbackThread::CallbackThread()
    : m_state(std::make_shared<State>())
{
    // The lambda holds its own shared_ptr, so State outlives this object if the thread is detached
    // and keeps running.
    std::shared_ptr<State> s = m_state;
    m_thread = std::thread([s] {
        std::unique_lock<std::mutex> lock(s->mutex);
        while (!s->stopping) {
            if (s->queue.empty()) {
                s->wake.wait(lock);
                continue;
            }
            auto first = s->queue.begin();
            // A copy: the entry may be cancelled while this thread waits.
            const Clock::time_point due = first->first.first;
            if (due > Clock::now()) {
                // A new post notifies wake and may be due sooner, so after any wake-up the loop
                // reads the head of the queue again.
                s->wake.wait_until(lock, due);
                continue;
            }
            Task task = std::move(first->second.task);
            s->queue.erase(first);
            s->running = true;
            // The lock is released while the task runs, so a task may post, cancel or call idle()
            // without deadlocking.
            lock.unlock();
            task();
            task = nullptr; // captured state goes before the lock is taken again
            lock.lock();
            s->running = false;
        }
        s->done = true;
        s->finished.notify_all();
    });
    m_id = m_thread.get_id();
}

CallbackThread::~CallbackThread()
{
    stop();
}

void CallbackThread::post(Task task)
{
    postAfter(std::chrono::milliseconds(0), std::move(task));
}

void CallbackThread::postAfter(std::chrono::milliseconds delay, Task task, uint64_t tag)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->stopping)
        return;
    // Pre-incrementing seq makes every key unique, so emplace never collides even when two due
    // times are equal.
    m_state->queue.emplace(std::make_pair(Clock::now() + delay, ++m_state->seq), State::Entry{tag, std::move(task)});
    m_state->wake.notify_one();
}

void CallbackThread::cancel(uint64_t tag)
{
    if (tag == 0)
        return;
    // Declared before the lock guard, so the cancelled tasks and their captures are destroyed
    // after the mutex is released.
    std::vector<Task> dropped;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (auto it = m_state->queue.begin(); it != m_state->queue.end();) {
        if (it->second.tag == tag) {
            dropped.push_back(std::move(it->second.task));
            it = m_state->queue.erase(it);
        } else {
            ++it;
        }
    }
}

bool CallbackThread::onThread() const
{
    return std::this_thread::get_id() == m_id;
}

bool CallbackThread::idle() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->queue.empty() && !m_state->running;
}

void CallbackThread::stop()
{
    if (!m_thread.joinable())
        return;
    // Queued tasks are moved out under the lock and destroyed after it is released, so their
    // captures' destructors do not run under the mutex.
    decltype(m_state->queue) dropped;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        dropped.swap(m_state->queue);
        m_state->stopping = true;
        m_state->wake.notify_all();
    }
    dropped.clear();

    if (onThread()) {
        // Stopped from one of its own tasks: it ends when that task returns.
        m_thread.detach();
        return;
    }

    const auto limit = Clock::now() + std::chrono::seconds(2);
    // On the GUI thread, events are processed in 5 ms slices so that a running task that waits on
    // the GUI can still finish.
    const bool guiThread = QCoreApplication::instance()
                           && QThread::currentThread() == QCoreApplication::instance()->thread();
    bool finished = false;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    while (!m_state->done && Clock::now() < limit) {
        if (guiThread) {
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            lock.lock();
            m_state->finished.wait_for(lock, std::chrono::milliseconds(2));
        } else {
            m_state->finished.wait_until(lock, limit);
        }
    }
    finished = m_state->done;
    lock.unlock();
    if (finished) {
        m_thread.join();
    } else {
        qWarning("live kit: callback thread still busy after 2 s, left to finish alone");
        m_thread.detach();
    }
}

} // namespace zegoavkit
