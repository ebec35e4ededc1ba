/*
 * Runs each stream thread so that it can be stopped and, if it will not end, left behind. The
 * thread shares only a State with its RtmpWorker, and its body passes that State's IoDeadline to
 * FFmpeg as the interrupt check. A stop sets the deadline's flag and wakes any waiters. The
 * destructor then waits up to JoinBoundMs and detaches a thread that is still running, which
 * carries on with its own State.
 */
#include "platform/zegoavkit/RtmpWorker.h"

#include "platform/codecs/FfmpegLog.h"

#include <QtGlobal>

extern "C" {
#include <libavutil/log.h>
}

namespace zegoavkit {

namespace {

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void IoDeadline::arm(int ms)
{
    // For example, arm(5000) at a steady-clock reading of 1000 ms sets the deadline to 6000;
    // expired() turns true only after that.
    m_deadlineMs.store(nowMs() + ms);
}

void IoDeadline::requestStop()
{
    m_stop.store(true);
}

void IoDeadline::closing(int ms)
{
    m_closing.store(true);
    arm(ms);
}

bool IoDeadline::expired() const
{
    return nowMs() > m_deadlineMs.load();
}

int IoDeadline::interrupt(void *opaque)
{
    const auto *d = static_cast<const IoDeadline *>(opaque);
    // After closing(), a stop no longer interrupts, so the last writes to the server get until the
    // deadline. A deadline that was never armed stays at INT64_MAX and never expires.
    return (d->stopRequested() && !d->m_closing.load()) || d->expired() ? 1 : 0;
}

RtmpWorker::RtmpWorker(Body body)
    : m_state(std::make_shared<State>())
{
    std::shared_ptr<State> state = m_state;
    m_thread = std::thread([state, body = std::move(body)]() mutable {
        body(state->deadline);
        body = nullptr; // what it holds goes before the end is announced
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    });
    m_id = m_thread.get_id();
}

RtmpWorker::~RtmpWorker()
{
    requestStop();
    if (!waitFinished(JoinBoundMs)) {
        std::lock_guard<std::mutex> lock(m_joinMutex);
        if (m_thread.joinable()) {
            qWarning("live kit: a stream thread did not end within %d ms, left to finish alone", JoinBoundMs);
            m_thread.detach();
        }
    }
}

void RtmpWorker::requestStop()
{
    m_state->deadline.requestStop();
    // A body waiting on its own condition also looks at the stop flag.
    m_state->done.notify_all();
}

bool RtmpWorker::waitFinished(int ms)
{
    // When called from the stream thread itself, this returns false, because joining its own
    // thread is impossible.
    if (std::this_thread::get_id() == m_id)
        return false;
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        if (!m_state->done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_state->finished; }))
            return false;
    }
    // If two callers both see finished, only the first joins; the second finds the thread no
    // longer joinable.
    std::lock_guard<std::mutex> lock(m_joinMutex);
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

void quietFfmpegLog()
{
    // A function-local static is initialised once, even when several threads call at the same
    // time.
    static const bool once = [] {
        av_log_set_level(AV_LOG_ERROR);
        qxcodecs::routeFfmpegLog();
        return true;
    }();
    (void)once;
}

} // namespace zegoavkit
