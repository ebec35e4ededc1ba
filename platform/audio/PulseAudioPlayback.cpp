// Sound through a PulseAudio server: playback to a speaker.

#include "platform/audio/PulseAudioParts.h"

namespace qxaudio {

namespace {

// A playback stream that openRender opens corked. start uncorks it, and stop corks and flushes it,
// so unplayed audio is dropped.
class PulseRender : public RenderStream, private PulseStream
{
public:
    using PulseStream::PulseStream;

    void start() override { cork(false, false); }
    bool waitWritable(int timeoutMs) override
    {
        // A negative timeout counts as zero, so the loop checks the room once and then waits with
        // a deadline that has already passed.
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            // The signal is cleared before querying the room, so a write callback that lands after
            // the query still wakes waitSignal.
            m_state->clearSignal();
            if (m_state->hasFailed())
                return false;
            pa_threaded_mainloop_lock(m_conn->loop);
            const size_t room = pa_stream_writable_size(m_stream);
            pa_threaded_mainloop_unlock(m_conn->loop);
            // pa_stream_writable_size reports an error as (size_t)-1.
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
        // With a null free callback, pa_stream_write copies the data, so the caller's buffer may
        // be reused at once.
        return r < 0 ? -1 : len;
    }
    void stop() override { cork(true, true); }
};

} // namespace

std::unique_ptr<RenderStream> PulseAudioBackend::openRender(const std::string &key)
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    if (!d->ensureConnected())
        return nullptr;
    pa_buffer_attr attr = defaultAttr();
    // tlength is 40960 bytes, about 232 ms at 176400 bytes/s. The server asks for at least one
    // chunk, and playback begins once one chunk is buffered.
    attr.tlength = BufferBytes;
    attr.minreq = ChunkBytes;
    attr.prebuf = ChunkBytes;
    auto st = std::make_unique<StreamState>();
    // An empty key passes a null device, which selects the server's default sink.
    pa_stream *stream = d->openStream(false, key.empty() ? nullptr : key.c_str(), chunkSpec(), attr,
                                      PA_STREAM_START_CORKED, st.get());
    if (!stream)
        return nullptr;
    // The stream holds its own share of d->conn, so the connection stays alive even if the backend
    // drops it.
    return std::make_unique<PulseRender>(d->conn, stream, std::move(st));
}

} // namespace qxaudio
