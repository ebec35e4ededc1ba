// Sound through a PulseAudio server: opening a stream on the shared
// connection, for capture, the monitor and playback alike.

#include "platform/audio/PulseAudioParts.h"

namespace qxaudio {

// opMutex held and connected. Connects a stream and waits until it is
// ready; null on failure or time-out.
pa_stream *PulseAudioBackend::Impl::openStream(bool record, const char *device, const pa_sample_spec &spec,
                                               const pa_buffer_attr &attr, pa_stream_flags_t flags, StreamState *st)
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

} // namespace qxaudio
