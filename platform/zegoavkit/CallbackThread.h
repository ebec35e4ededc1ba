#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace zegoavkit {

// The one thread on which a kit delivers its reports: tasks run in the order
// they fall due (posting order for equal times), with no lock held, so a task
// may call back into the kit. Stopping drops what is still queued and waits
// for the task in progress; on the GUI thread it keeps delivering queued
// calls meanwhile, because that task may be waiting for the GUI (a blocking
// queued signal). After 2 s the thread is logged and left to finish alone.
class CallbackThread
{
public:
    using Task = std::function<void()>;

    CallbackThread();
    ~CallbackThread();

    CallbackThread(const CallbackThread &) = delete;
    CallbackThread &operator=(const CallbackThread &) = delete;

    void post(Task task);
    // Runs the task after the delay; tasks posted with the same non-zero
    // tag can be cancelled together.
    void postAfter(std::chrono::milliseconds delay, Task task, uint64_t tag = 0);
    void cancel(uint64_t tag);

    bool onThread() const;
    // Nothing queued and no task running.
    bool idle() const;
    std::thread::id id() const { return m_id; }

    // Idempotent; the destructor calls it.
    void stop();

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    std::thread::id m_id;
};

} // namespace zegoavkit
