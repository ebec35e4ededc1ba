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

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto ConnectTimeout = std::chrono::milliseconds(2000);
constexpr auto RequestTimeout = std::chrono::milliseconds(1500);
constexpr auto RetryPause = std::chrono::seconds(3);

float toScalar(const pa_cvolume &v)
{
    return AudioBackend::clampScalar(float(double(pa_cvolume_avg(&v)) / double(PA_VOLUME_NORM)));
}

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

void onSourceList(pa_context *, const pa_source_info *i, int eol, void *ud)
{
    auto *r = static_cast<Request *>(ud);
    if (eol != 0) {
        r->finish(eol > 0);
        return;
    }
    // A sink's monitor is what a speaker plays, not a microphone.
    if (i && i->monitor_of_sink == PA_INVALID_INDEX)
        r->devices.push_back({i->name ? i->name : "", i->description ? i->description : ""});
}

void onSinkList(pa_context *, const pa_sink_info *i, int eol, void *ud)
{
    auto *r = static_cast<Request *>(ud);
    if (eol != 0) {
        r->finish(eol > 0);
        return;
    }
    if (i)
        r->devices.push_back({i->name ? i->name : "", i->description ? i->description : ""});
}

// One source's or sink's volume; an unknown name ends with an error and no
// entry.
template <typename Info>
void onVolume(pa_context *, const Info *i, int eol, void *ud)
{
    auto *r = static_cast<Request *>(ud);
    if (eol != 0) {
        std::lock_guard<std::mutex> lock(r->mutex);
        const bool seen = r->channels != 0;
        r->done = true;
        r->ok = seen;
        r->cv.notify_all();
        return;
    }
    if (i) {
        r->volume = {toScalar(i->volume), i->mute != 0};
        r->channels = i->volume.channels ? i->volume.channels : 1;
    }
}

void onSuccess(pa_context *, int success, void *ud)
{
    static_cast<Request *>(ud)->finish(success != 0);
}

// The default sink's layout and monitor, for a monitor stream.
struct SinkFormat : Request {
    std::string monitorSource;
    uint32_t rate = 0;
};

void onSinkFormat(pa_context *, const pa_sink_info *i, int eol, void *ud)
{
    auto *r = static_cast<SinkFormat *>(ud);
    if (eol != 0) {
        std::lock_guard<std::mutex> lock(r->mutex);
        r->done = true;
        r->ok = r->channels != 0 && !r->monitorSource.empty();
        r->cv.notify_all();
        return;
    }
    if (i && i->monitor_source_name) {
        r->monitorSource = i->monitor_source_name;
        r->rate = i->sample_spec.rate;
        r->channels = i->sample_spec.channels;
    }
}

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
} // namespace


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

namespace {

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

class PulseCapture : public CaptureStream, private PulseStream
{
public:
    using PulseStream::PulseStream;

    bool start() override
    {
        if (m_state->hasFailed())
            return false;
        // What arrived before a stop is not part of this recording.
        std::vector<char> stale;
        bool hole = false;
        while (take(stale, hole) && !stale.empty()) {
        }
        m_pending.clear();
        m_offset = 0;
        m_stopped = false;
        cork(false, false);
        return true;
    }
    void stop() override
    {
        m_stopped = true;
        cork(true, true);
        m_pending.clear();
        m_offset = 0;
    }
    int read(char *buf, int len, int timeoutMs) override
    {
        len -= len % 4;
        if (!buf || len <= 0)
            return 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        if (m_stopped) {
            m_state->clearSignal();
            while (m_state->waitSignal(deadline) && !m_state->hasFailed())
                m_state->clearSignal();
            return m_state->hasFailed() ? -1 : 0;
        }
        for (;;) {
            if (m_offset < m_pending.size()) {
                size_t n = std::min(m_pending.size() - m_offset, size_t(len));
                if (n >= 4)
                    n -= n % 4;
                std::memcpy(buf, m_pending.data() + m_offset, n);
                m_offset += n;
                return int(n);
            }
            m_state->clearSignal();
            bool hole = false;
            if (!take(m_pending, hole))
                return -1;
            m_offset = 0;
            if (!m_pending.empty())
                continue;
            if (!m_state->waitSignal(deadline))
                return 0;
        }
    }

private:
    std::vector<char> m_pending;
    size_t m_offset = 0;
    bool m_stopped = true; // opened corked
};

class PulseRender : public RenderStream, private PulseStream
{
public:
    using PulseStream::PulseStream;

    void start() override { cork(false, false); }
    bool waitWritable(int timeoutMs) override
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            m_state->clearSignal();
            if (m_state->hasFailed())
                return false;
            pa_threaded_mainloop_lock(m_conn->loop);
            const size_t room = pa_stream_writable_size(m_stream);
            pa_threaded_mainloop_unlock(m_conn->loop);
            if (room == size_t(-1))
                return false;
            if (room >= size_t(ChunkBytes))
                return true;
            if (!m_state->waitSignal(deadline))
                return false;
        }
    }
    int write(const char *data, int len) override
    {
        if (!data || len < 0 || m_state->hasFailed())
            return -1;
        if (len == 0)
            return 0;
        pa_threaded_mainloop_lock(m_conn->loop);
        const int r = pa_stream_write(m_stream, data, size_t(len), nullptr, 0, PA_SEEK_RELATIVE);
        pa_threaded_mainloop_unlock(m_conn->loop);
        return r < 0 ? -1 : len;
    }
    void stop() override { cork(true, true); }
};

class PulseMonitor : public MonitorStream, private PulseStream
{
public:
    PulseMonitor(std::shared_ptr<Connection> conn, pa_stream *stream, std::unique_ptr<StreamState> state,
                 MonitorFormat format)
        : PulseStream(std::move(conn), stream, std::move(state)), m_format(format)
    {
    }
    MonitorFormat format() const override { return m_format; }
    MonitorPacket readPacket(int timeoutMs) override
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        const int align = std::max<int>(1, m_format.blockAlign());
        MonitorPacket p;
        for (;;) {
            m_state->clearSignal();
            bool hole = false;
            if (!take(p.data, hole)) {
                p.data.clear();
                p.result = MonitorPacket::Failed;
                return p;
            }
            if (!p.data.empty()) {
                p.result = MonitorPacket::Data;
                p.frames = int(p.data.size() / size_t(align));
                p.silent = hole;
                if (hole)
                    p.data.clear();
                else
                    p.data.resize(size_t(p.frames) * size_t(align));
                return p;
            }
            if (!m_state->waitSignal(deadline)) {
                p.result = MonitorPacket::Timeout;
                return p;
            }
        }
    }

private:
    MonitorFormat m_format;
};

} // namespace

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

    static void onState(pa_context *c, void *ud)
    {
        Impl *d = ownerOf(ud);
        if (!d)
            return;
        const pa_context_state_t s = pa_context_get_state(c);
        if (s == PA_CONTEXT_READY) {
            pa_context_set_subscribe_callback(c, &Impl::onEvent, ud);
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK
                                                     | PA_SUBSCRIPTION_MASK_SERVER);
            if (pa_operation *op = pa_context_subscribe(c, mask, nullptr, nullptr))
                pa_operation_unref(op);
        }
        {
            std::lock_guard<std::mutex> lock(d->stateMutex);
            d->state = s;
        }
        d->stateCv.notify_all();
    }

    static void onEvent(pa_context *c, pa_subscription_event_type_t t, uint32_t index, void *ud)
    {
        if (!ownerOf(ud))
            return;
        const unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (type == PA_SUBSCRIPTION_EVENT_REMOVE)
            return;
        pa_operation *op = nullptr;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE)
            op = pa_context_get_source_info_by_index(c, index, &Impl::onChangedSource, ud);
        else if (facility == PA_SUBSCRIPTION_EVENT_SINK)
            op = pa_context_get_sink_info_by_index(c, index, &Impl::onChangedSink, ud);
        else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) // the default device may have moved
            op = pa_context_get_sink_info_by_name(c, "@DEFAULT_SINK@", &Impl::onChangedSink, ud);
        if (op)
            pa_operation_unref(op);
    }

    static void onChangedSource(pa_context *, const pa_source_info *i, int eol, void *ud)
    {
        Impl *d = ownerOf(ud);
        if (d && eol == 0 && i && i->name && i->monitor_of_sink == PA_INVALID_INDEX)
            d->changed(VolumeKind::Source, i->name, {toScalar(i->volume), i->mute != 0});
    }

    static void onChangedSink(pa_context *, const pa_sink_info *i, int eol, void *ud)
    {
        Impl *d = ownerOf(ud);
        if (d && eol == 0 && i && i->name)
            d->changed(VolumeKind::Sink, i->name, {toScalar(i->volume), i->mute != 0});
    }

    // Main loop thread: hands a real change to the dispatch thread.
    void changed(VolumeKind kind, const std::string &name, AudioVolume v)
    {
        const std::string mapKey = (kind == VolumeKind::Source ? "source:" : "sink:") + name;
        auto it = lastVolumes.find(mapKey);
        if (it != lastVolumes.end() && it->second.scalar == v.scalar && it->second.muted == v.muted)
            return;
        lastVolumes[mapKey] = v;
        dispatch.post([this, kind, name, v] {
            std::shared_ptr<VolumeCallback> cb;
            {
                std::lock_guard<std::mutex> lock(cbMutex);
                cb = callback;
            }
            if (cb && *cb)
                (*cb)(kind, name, v.scalar, v.muted);
        });
    }

    // opMutex held. Lets go of the connection; streams still open keep it
    // (without this backend) until they close.
    void teardown()
    {
        if (conn) {
            if (conn->loop) {
                pa_threaded_mainloop_lock(conn->loop);
                conn->owner = nullptr;
                pa_threaded_mainloop_unlock(conn->loop);
            }
            conn.reset();
        }
        lastVolumes.clear();
        std::lock_guard<std::mutex> lock(stateMutex);
        state = PA_CONTEXT_UNCONNECTED;
    }

    void noServer(const char *why)
    {
        failedBefore = true;
        lastFailure = Clock::now();
        if (!loggedNoServer.exchange(true))
            qWarning("audio: no PulseAudio server (%s), sound devices are not available", why);
    }

    // opMutex held. True with a ready context.
    bool ensureConnected()
    {
        pa_context_state_t s;
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            s = state;
        }
        if (conn && s == PA_CONTEXT_READY)
            return true;
        if (conn)
            teardown(); // the server went away
        if (failedBefore && Clock::now() - lastFailure < RetryPause)
            return false;

        conn = std::make_shared<Connection>();
        conn->owner = this;
        conn->loop = pa_threaded_mainloop_new();
        if (!conn->loop) {
            teardown();
            noServer("no main loop");
            return false;
        }
        conn->ctx = pa_context_new(pa_threaded_mainloop_get_api(conn->loop), "qxclient");
        if (!conn->ctx) {
            teardown();
            noServer("no context");
            return false;
        }
        pa_context_set_state_callback(conn->ctx, &Impl::onState, conn.get());
        if (pa_context_connect(conn->ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            const char *why = pa_strerror(pa_context_errno(conn->ctx));
            noServer(why);
            teardown();
            return false;
        }
        if (pa_threaded_mainloop_start(conn->loop) < 0) {
            teardown();
            noServer("main loop did not start");
            return false;
        }
        std::unique_lock<std::mutex> lock(stateMutex);
        const bool settled = stateCv.wait_for(lock, ConnectTimeout, [this] {
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        const bool ready = settled && state == PA_CONTEXT_READY;
        lock.unlock();
        if (ready) {
            failedBefore = false;
            loggedNoServer = false; // a later loss is worth a line again
            return true;
        }
        pa_threaded_mainloop_lock(conn->loop);
        const char *why = settled ? pa_strerror(pa_context_errno(conn->ctx)) : "no answer";
        pa_threaded_mainloop_unlock(conn->loop);
        noServer(why);
        teardown();
        return false;
    }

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

    // opMutex held and connected. Connects a stream and waits until it is
    // ready; null on failure or time-out.
    pa_stream *openStream(bool record, const char *device, const pa_sample_spec &spec, const pa_buffer_attr &attr,
                          pa_stream_flags_t flags, StreamState *st)
    {
        pa_threaded_mainloop_lock(conn->loop);
        pa_stream *stream = pa_stream_new(conn->ctx, record ? "qxclient record" : "qxclient playback", &spec, nullptr);
        if (!stream) {
            pa_threaded_mainloop_unlock(conn->loop);
            return nullptr;
        }
        pa_stream_set_state_callback(stream, &StreamState::onState, st);
        if (record)
            pa_stream_set_read_callback(stream, &StreamState::onData, st);
        else
            pa_stream_set_write_callback(stream, &StreamState::onData, st);
        const int r = record ? pa_stream_connect_record(stream, device, &attr, flags)
                             : pa_stream_connect_playback(stream, device, &attr, flags, nullptr, nullptr);
        pa_threaded_mainloop_unlock(conn->loop);
        bool ready = false;
        if (r >= 0) {
            std::unique_lock<std::mutex> lock(st->mutex);
            st->cv.wait_for(lock, ConnectTimeout, [st] { return st->ready || st->failed; });
            ready = st->ready && !st->failed;
        }
        if (!ready) {
            PulseStream::close(conn.get(), stream);
            return nullptr;
        }
        return stream;
    }
};

PulseAudioBackend::PulseAudioBackend()
    : d(std::make_unique<Impl>())
{
}

PulseAudioBackend::~PulseAudioBackend()
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    d->teardown();
}

bool PulseAudioBackend::connected()
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    return d->ensureConnected();
}

std::vector<AudioDevice> PulseAudioBackend::sources()
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    if (!d->ensureConnected())
        return {};
    Request r;
    if (!d->run(r, [](pa_context *c, Request *req) { return pa_context_get_source_info_list(c, onSourceList, req); }))
        return {};
    return r.devices;
}

std::vector<AudioDevice> PulseAudioBackend::sinks()
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    if (!d->ensureConnected())
        return {};
    Request r;
    if (!d->run(r, [](pa_context *c, Request *req) { return pa_context_get_sink_info_list(c, onSinkList, req); }))
        return {};
    return r.devices;
}

namespace {
// The chunk format.
pa_sample_spec chunkSpec()
{
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = 44100;
    spec.channels = 2;
    return spec;
}

pa_buffer_attr defaultAttr()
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
} // namespace

std::unique_ptr<CaptureStream> PulseAudioBackend::openCapture(const std::string &key)
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    if (!d->ensureConnected())
        return nullptr;
    pa_buffer_attr attr = defaultAttr();
    attr.fragsize = ChunkBytes;
    attr.maxlength = BufferBytes; // what is not read in time is dropped, as a looping buffer would
    auto st = std::make_unique<StreamState>();
    pa_stream *stream = d->openStream(true, key.empty() ? nullptr : key.c_str(), chunkSpec(), attr,
                                      pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY), st.get());
    if (!stream)
        return nullptr;
    return std::make_unique<PulseCapture>(d->conn, stream, std::move(st));
}

std::unique_ptr<RenderStream> PulseAudioBackend::openRender(const std::string &key)
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    if (!d->ensureConnected())
        return nullptr;
    pa_buffer_attr attr = defaultAttr();
    attr.tlength = BufferBytes;
    attr.minreq = ChunkBytes;
    attr.prebuf = ChunkBytes;
    auto st = std::make_unique<StreamState>();
    pa_stream *stream = d->openStream(false, key.empty() ? nullptr : key.c_str(), chunkSpec(), attr,
                                      PA_STREAM_START_CORKED, st.get());
    if (!stream)
        return nullptr;
    return std::make_unique<PulseRender>(d->conn, stream, std::move(st));
}

std::unique_ptr<MonitorStream> PulseAudioBackend::openMonitor()
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    if (!d->ensureConnected())
        return nullptr;
    SinkFormat sink;
    if (!d->run(sink, [&sink](pa_context *c, Request *) {
            return pa_context_get_sink_info_by_name(c, "@DEFAULT_SINK@", onSinkFormat, &sink);
        }))
        return nullptr;
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = sink.rate;
    spec.channels = sink.channels;
    if (!pa_sample_spec_valid(&spec))
        return nullptr;
    pa_buffer_attr attr = defaultAttr();
    attr.fragsize = uint32_t(pa_usec_to_bytes(10000, &spec)); // about 10 ms a packet
    auto st = std::make_unique<StreamState>();
    pa_stream *stream =
        d->openStream(true, sink.monitorSource.c_str(), spec, attr, PA_STREAM_ADJUST_LATENCY, st.get());
    if (!stream)
        return nullptr;
    MonitorFormat format;
    format.formatTag = MonitorFormat::TagPcm;
    format.channels = spec.channels;
    format.samplesPerSec = spec.rate;
    format.bitsPerSample = 16;
    return std::make_unique<PulseMonitor>(d->conn, stream, std::move(st), format);
}

std::optional<AudioVolume> PulseAudioBackend::sourceVolume(const std::string &key)
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    if (!d->ensureConnected())
        return std::nullopt;
    const std::string name = key.empty() ? "@DEFAULT_SOURCE@" : key;
    Request r;
    if (!d->run(r, [&name](pa_context *c, Request *req) {
            return pa_context_get_source_info_by_name(c, name.c_str(), onVolume<pa_source_info>, req);
        }))
        return std::nullopt;
    return r.volume;
}

bool PulseAudioBackend::setSourceVolume(const std::string &key, float scalar)
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    if (!d->ensureConnected())
        return false;
    const std::string name = key.empty() ? "@DEFAULT_SOURCE@" : key;
    Request info;
    if (!d->run(info, [&name](pa_context *c, Request *req) {
            return pa_context_get_source_info_by_name(c, name.c_str(), onVolume<pa_source_info>, req);
        }))
        return false;
    pa_cvolume v;
    pa_cvolume_set(&v, info.channels, pa_volume_t(double(clampScalar(scalar)) * PA_VOLUME_NORM + 0.5));
    Request set;
    return d->run(set, [&name, &v](pa_context *c, Request *req) {
        return pa_context_set_source_volume_by_name(c, name.c_str(), &v, onSuccess, req);
    });
}

std::optional<AudioVolume> PulseAudioBackend::defaultSinkVolume()
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    if (!d->ensureConnected())
        return std::nullopt;
    Request r;
    if (!d->run(r, [](pa_context *c, Request *req) {
            return pa_context_get_sink_info_by_name(c, "@DEFAULT_SINK@", onVolume<pa_sink_info>, req);
        }))
        return std::nullopt;
    return r.volume;
}

void PulseAudioBackend::onVolumeChanged(VolumeCallback cb)
{
    std::lock_guard<std::mutex> lock(d->cbMutex);
    d->callback = std::make_shared<VolumeCallback>(std::move(cb));
}

} // namespace qxaudio
