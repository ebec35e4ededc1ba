#pragma once

// What the source files of PulseAudioBackend share: the connection, one
// request's answer, a stream's state and the common stream part, the
// backend's Impl, and the chunk format. Only PulseAudio*.cpp include this.

#include "platform/audio/PulseAudioBackend.h"

#include "platform/audio/DispatchThread.h"

#include <QtGlobal>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace qxaudio {

using Clock = std::chrono::steady_clock;
constexpr auto ConnectTimeout = std::chrono::milliseconds(2000);
constexpr auto RequestTimeout = std::chrono::milliseconds(1500);
constexpr auto RetryPause = std::chrono::seconds(3);

// One request to the server, answered on the main loop's thread.
struct Request {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    std::vector<AudioDevice> devices;
    AudioVolume volume;
    uint8_t channels = 0;

    void finish(bool success)
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ok = success;
        cv.notify_all();
    }
};

// What a stream's callbacks report to the thread that uses the stream.
struct StreamState {
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    bool failed = false;
    bool signalled = false; // data or room arrived since the last look

    static void onState(pa_stream *s, void *ud)
    {
        auto *st = static_cast<StreamState *>(ud);
        const pa_stream_state_t state = pa_stream_get_state(s);
        {
            std::lock_guard<std::mutex> lock(st->mutex);
            if (state == PA_STREAM_READY)
                st->ready = true;
            else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
                st->failed = true;
        }
        st->cv.notify_all();
    }
    static void onData(pa_stream *, size_t, void *ud)
    {
        auto *st = static_cast<StreamState *>(ud);
        {
            std::lock_guard<std::mutex> lock(st->mutex);
            st->signalled = true;
        }
        st->cv.notify_all();
    }

    bool hasFailed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return failed;
    }
    void clearSignal()
    {
        std::lock_guard<std::mutex> lock(mutex);
        signalled = false;
    }
    // False when the deadline passed with nothing new.
    bool waitSignal(Clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_until(lock, deadline, [this] { return signalled || failed; });
    }
};

// One server connection: a main loop and its context. Streams share it, so
// it lives until the last stream is closed, also after the backend let go of
// it. Context callbacks reach the backend through `owner`, which is read and
// cleared under the loop's lock only.
struct Connection {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *ctx = nullptr;
    PulseAudioBackend::Impl *owner = nullptr;

    ~Connection()
    {
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (ctx) {
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_set_subscribe_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }
};

// The common part of the three stream kinds: a pa_stream on a shared
// connection, closed under the loop's lock before the connection may go.
class PulseStream
{
public:
    PulseStream(std::shared_ptr<Connection> conn, pa_stream *stream, std::unique_ptr<StreamState> state)
        : m_conn(std::move(conn)), m_stream(stream), m_state(std::move(state))
    {
    }
    ~PulseStream() { close(m_conn.get(), m_stream); }

    // Detaches the callbacks, then disconnects; afterwards no callback of
    // the stream runs, so its state may go.
    static void close(Connection *conn, pa_stream *stream)
    {
        if (!stream)
            return;
        pa_threaded_mainloop_lock(conn->loop);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        pa_threaded_mainloop_unlock(conn->loop);
    }

    void cork(bool paused, bool flush)
    {
        pa_threaded_mainloop_lock(m_conn->loop);
        if (pa_operation *op = pa_stream_cork(m_stream, paused ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
        if (flush) {
            if (pa_operation *op = pa_stream_flush(m_stream, nullptr, nullptr))
                pa_operation_unref(op);
        }
        pa_threaded_mainloop_unlock(m_conn->loop);
    }

    // Takes what the record stream holds into `into`: the bytes, or zeros
    // for a hole. Returns false when the stream failed; `hole` tells a hole.
    bool take(std::vector<char> &into, bool &hole)
    {
        into.clear();
        hole = false;
        if (m_state->hasFailed())
            return false;
        pa_threaded_mainloop_lock(m_conn->loop);
        const void *data = nullptr;
        size_t n = 0;
        const bool ok = pa_stream_peek(m_stream, &data, &n) >= 0;
        if (ok && n > 0) {
            if (data)
                into.assign(static_cast<const char *>(data), static_cast<const char *>(data) + n);
            else {
                into.assign(n, 0);
                hole = true;
            }
            pa_stream_drop(m_stream);
        }
        pa_threaded_mainloop_unlock(m_conn->loop);
        return ok;
    }

protected:
    std::shared_ptr<Connection> m_conn;
    pa_stream *m_stream;
    std::unique_ptr<StreamState> m_state;
};

// The chunk format.
inline pa_sample_spec chunkSpec()
{
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = 44100;
    spec.channels = 2;
    return spec;
}

inline pa_buffer_attr defaultAttr()
{
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    return attr;
}

constexpr uint32_t ChunkBytes = 4096;
constexpr uint32_t BufferBytes = 10 * ChunkBytes;

struct PulseAudioBackend::Impl {
    // Serialises connecting, requests and tearing down.
    std::mutex opMutex;
    std::shared_ptr<Connection> conn;
    Clock::time_point lastFailure;
    bool failedBefore = false;
    std::atomic<bool> loggedNoServer{false};

    std::mutex stateMutex;
    std::condition_variable stateCv;
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;

    // Last volume seen per device, to report changes only (main loop thread).
    std::map<std::string, AudioVolume> lastVolumes;

    std::mutex cbMutex;
    std::shared_ptr<VolumeCallback> callback;
    DispatchThread dispatch;

    ~Impl() { teardown(); }

    static Impl *ownerOf(void *ud) { return static_cast<Connection *>(ud)->owner; }

    // Context (PulseAudioBackend.cpp).
    static void onState(pa_context *c, void *ud);
    static void onEvent(pa_context *c, pa_subscription_event_type_t t, uint32_t index, void *ud);
    static void onChangedSource(pa_context *, const pa_source_info *i, int eol, void *ud);
    static void onChangedSink(pa_context *, const pa_sink_info *i, int eol, void *ud);
    void changed(VolumeKind kind, const std::string &name, AudioVolume v);
    void teardown();
    void noServer(const char *why);
    bool ensureConnected();

    // opMutex held and connected. Starts an operation under the loop's lock
    // and waits for its answer; on time-out the operation is cancelled, after
    // which its callback never runs, so the request may go away.
    template <typename Start>
    bool run(Request &r, Start start)
    {
        pa_threaded_mainloop_lock(conn->loop);
        pa_operation *op = start(conn->ctx, &r);
        pa_threaded_mainloop_unlock(conn->loop);
        if (!op)
            return false;
        std::unique_lock<std::mutex> lock(r.mutex);
        const bool done = r.cv.wait_for(lock, RequestTimeout, [&r] { return r.done; });
        const bool ok = done && r.ok;
        lock.unlock();
        pa_threaded_mainloop_lock(conn->loop);
        if (!done)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        pa_threaded_mainloop_unlock(conn->loop);
        return ok;
    }

    // Streams (PulseAudioStream.cpp).
    pa_stream *openStream(bool record, const char *device, const pa_sample_spec &spec, const pa_buffer_attr &attr,
                          pa_stream_flags_t flags, StreamState *st);
};

} // namespace qxaudio
