// Sound through a PulseAudio server: capture from a microphone, and the
// monitor of the default sink (what the speakers play).

#include "platform/audio/PulseAudioParts.h"

namespace qxaudio {

namespace {

// The default sink's layout and monitor, for a monitor stream.
struct SinkFormat : Request {
    // The default sink's monitor source, rate and channel count (channels are inherited from
    // Request), filled in by onSinkFormat.
    std::string monitorSource;
    uint32_t rate = 0;
};

void onSinkFormat(pa_context *, const pa_sink_info *i, int eol, void *ud)
{
    auto *r = static_cast<SinkFormat *>(ud);
    if (eol != 0) {
        std::lock_guard<std::mutex> lock(r->mutex);
        r->done = true;
        // Without both a channel count and a monitor name there is nothing to open, so the request
        // fails.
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
        // take is called until it gives nothing or fails, which empties what the server queued
        // before this start.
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
        // len is rounded down to whole four-byte frames (two channels of 16 bits). For example,
        // 4098 becomes 4096, and anything under 4 returns 0.
        len -= len % 4;
        if (!buf || len <= 0)
            return 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        // A stopped stream has nothing to give. It waits out the time-out, leaving early only to
        // report -1 if the stream fails.
        if (m_stopped) {
            m_state->clearSignal();
            while (m_state->waitSignal(deadline) && !m_state->hasFailed())
                m_state->clearSignal();
            return m_state->hasFailed() ? -1 : 0;
        }
        for (;;) {
            if (m_offset < m_pending.size()) {
                size_t n = std::min(m_pending.size() - m_offset, size_t(len));
                // n is trimmed to whole frames unless fewer than 4 bytes remain. For example, 10
                // bytes left with len 4096 gives 8 now, and the 2 left over come back on the next
                // read.
                if (n >= 4)
                    n -= n % 4;
                std::memcpy(buf, m_pending.data() + m_offset, n);
                m_offset += n;
                return int(n);
            }
            // The signal is cleared before take, so data that arrives after take still wakes the
            // waitSignal below instead of being missed.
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

class PulseMonitor : public MonitorStream, private PulseStream
{
public:
    PulseMonitor(std::shared_ptr<Connection> conn, pa_stream *stream, std::unique_ptr<StreamState> state,
                 MonitorFormat format)
        : PulseStream(std::move(conn), stream, std::move(state)), m_format(format)
    {
    }
    MonitorFormat format() const override { return m_format; }
    // The packet holds whatever take returned. frames is its size divided by the block size: with
    // 2 channels of 16 bits, 4 bytes, so 1764 bytes are 441 frames. A trailing partial frame is
    // cut off. For a hole, the frames are counted, no data is kept, and the packet is marked
    // silent.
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

std::unique_ptr<CaptureStream> PulseAudioBackend::openCapture(const std::string &key)
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    if (!d->ensureConnected())
        return nullptr;
    pa_buffer_attr attr = defaultAttr();
    attr.fragsize = ChunkBytes;
    // maxlength is capped at BufferBytes, so data that is not read in time is dropped, as the
    // comment beside it says.
    attr.maxlength = BufferBytes; // what is not read in time is dropped, as a looping buffer would
    auto st = std::make_unique<StreamState>();
    // Opening corked matches m_stopped starting true, so nothing is recorded until start().
    pa_stream *stream = d->openStream(true, key.empty() ? nullptr : key.c_str(), chunkSpec(), attr,
                                      pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY), st.get());
    if (!stream)
        return nullptr;
    return std::make_unique<PulseCapture>(d->conn, stream, std::move(st));
}

std::unique_ptr<MonitorStream> PulseAudioBackend::openMonitor()
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    if (!d->ensureConnected())
        return nullptr;
    SinkFormat sink;
    // The lambda ignores the Request pointer it is given and passes &sink itself, so that
    // onSinkFormat can cast its user data back to SinkFormat.
    if (!d->run(sink, [&sink](pa_context *c, Request *) {
            return pa_context_get_sink_info_by_name(c, "@DEFAULT_SINK@", onSinkFormat, &sink);
        }))
        return nullptr;
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = sink.rate;
    spec.channels = sink.channels;
    // A sink that reported a zero rate or zero channels fails this check, and no monitor is
    // opened.
    if (!pa_sample_spec_valid(&spec))
        return nullptr;
    pa_buffer_attr attr = defaultAttr();
    // 10000 microseconds is 10 ms. At 44100 Hz with two 16-bit channels that is 441 frames, or
    // 1764 bytes.
    attr.fragsize = uint32_t(pa_usec_to_bytes(10000, &spec)); // about 10 ms a packet
    auto st = std::make_unique<StreamState>();
    pa_stream *stream =
        d->openStream(true, sink.monitorSource.c_str(), spec, attr, PA_STREAM_ADJUST_LATENCY, st.get());
    if (!stream)
        return nullptr;
    // The reported format is always 16-bit PCM, because the stream asks for S16LE whatever the
    // sink itself uses; only the rate and channel count come from the sink.
    MonitorFormat format;
    format.formatTag = MonitorFormat::TagPcm;
    format.channels = spec.channels;
    format.samplesPerSec = spec.rate;
    format.bitsPerSample = 16;
    return std::make_unique<PulseMonitor>(d->conn, stream, std::move(st), format);
}

} // namespace qxaudio
