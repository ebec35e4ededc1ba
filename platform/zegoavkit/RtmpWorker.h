#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zegoavkit {

// Bounds every network wait of a stream thread: FFmpeg asks interrupt() in
// its waits, which gives up once a stop is asked or the armed deadline has
// passed.
class IoDeadline
{
public:
    void arm(int ms);
    void requestStop();
    bool stopRequested() const { return m_stop.load(); }
    // For the last words to the server after a stop: from now on only the
    // deadline counts.
    void closing(int ms);
    bool expired() const;
    // For AVIOInterruptCB: opaque is the IoDeadline.
    static int interrupt(void *opaque);

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closing{false};
    std::atomic<int64_t> m_deadlineMs{INT64_MAX};
};

// One stream thread (a publish's encode/send thread or a play's
// read/decode thread). Its body gets the deadline it must pass to FFmpeg and
// runs on state of its own, so a thread that outlives its bounded join harms
// nothing.
class RtmpWorker
{
public:
    using Body = std::function<void(IoDeadline &deadline)>;

    explicit RtmpWorker(Body body);
    // Asks the stop and waits for the end with the join bound.
    ~RtmpWorker();

    RtmpWorker(const RtmpWorker &) = delete;
    RtmpWorker &operator=(const RtmpWorker &) = delete;

    // Makes the thread's waits give up; returns at once.
    void requestStop();
    // Waits up to ms for the thread to end; true when it has (it is joined).
    bool waitFinished(int ms);

    static constexpr int JoinBoundMs = 3000;

private:
    struct State {
        IoDeadline deadline;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    std::shared_ptr<State> m_state;
    std::mutex m_joinMutex; // a new publish and the kit may both wait for one
    std::thread m_thread;
    std::thread::id m_id;
};

// Network bounds of the stream threads.
constexpr int ConnectTimeoutMs = 5000;
constexpr int ReadTimeoutMs = 10000;

// FFmpeg's own log set to errors only, into the program's log, once.
void quietFfmpegLog();

} // namespace zegoavkit
