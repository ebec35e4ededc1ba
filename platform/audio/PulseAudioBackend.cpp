// Sound through a PulseAudio server: the context, its events, the device
// lists and volumes. Capture (with the monitor), playback and the common
// stream part are in PulseAudioCapture.cpp, PulseAudioPlayback.cpp and
// PulseAudioStream.cpp; PulseAudioParts.h holds what they share.

#include "platform/audio/PulseAudioParts.h"

namespace qxaudio {

namespace {

// pa_cvolume_avg averages the channels, and dividing by PA_VOLUME_NORM makes the server's normal
// volume 1.0. For example, an average of 32768 against a norm of 65536 gives 0.5. clampScalar then
// caps boosted volumes above the norm at 1.
float toScalar(const pa_cvolume &v)
{
    return AudioBackend::clampScalar(float(double(pa_cvolume_avg(&v)) / double(PA_VOLUME_NORM)));
}

void onSourceList(pa_context *, const pa_source_info *i, int eol, void *ud)
{
    auto *r = static_cast<Request *>(ud);
    // A positive eol marks the normal end of the list and a negative one an error, so a failed
    // listing finishes the request as not ok.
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
    // Used for a lookup by name. The request is ok only if an entry arrived before the end marker,
    // so an unknown name yields no volume.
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
        // A zero channel count is stored as 1, because a count of 0 also means "no entry seen"
        // here; setSourceVolume later builds its new volume with this count.
        r->channels = i->volume.channels ? i->volume.channels : 1;
    }
}

void onSuccess(pa_context *, int success, void *ud)
{
    static_cast<Request *>(ud)->finish(success != 0);
}

} // namespace

// Runs on the main loop thread. Once the context is ready it subscribes to source, sink and server
// events. Every state, ready or not, is published under stateMutex and broadcast, which ends the
// wait in ensureConnected.
void PulseAudioBackend::Impl::onState(pa_context *c, void *ud)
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

void PulseAudioBackend::Impl::onEvent(pa_context *c, pa_subscription_event_type_t t, uint32_t index, void *ud)
{
    if (!ownerOf(ud))
        return;
    const unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A removed device has no info left to fetch. Every other event triggers a fresh lookup whose
    // reply goes to onChangedSource or onChangedSink.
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

void PulseAudioBackend::Impl::onChangedSource(pa_context *, const pa_source_info *i, int eol, void *ud)
{
    Impl *d = ownerOf(ud);
    // Monitors of sinks are skipped here, just as sources() leaves them out of the device list.
    if (d && eol == 0 && i && i->name && i->monitor_of_sink == PA_INVALID_INDEX)
        d->changed(VolumeKind::Source, i->name, {toScalar(i->volume), i->mute != 0});
}

void PulseAudioBackend::Impl::onChangedSink(pa_context *, const pa_sink_info *i, int eol, void *ud)
{
    Impl *d = ownerOf(ud);
    if (d && eol == 0 && i && i->name)
        d->changed(VolumeKind::Sink, i->name, {toScalar(i->volume), i->mute != 0});
}

// Main loop thread: hands a real change to the dispatch thread.
void PulseAudioBackend::Impl::changed(VolumeKind kind, const std::string &name, AudioVolume v)
{
    // The prefix keeps a source and a sink that share a name apart in lastVolumes.
    const std::string mapKey = (kind == VolumeKind::Source ? "source:" : "sink:") + name;
    auto it = lastVolumes.find(mapKey);
    // The report is dropped only when both the scalar and the mute flag are exactly equal to the
    // last ones seen, so lookups triggered by unrelated events reach the callback only when the
    // volume really changed.
    if (it != lastVolumes.end() && it->second.scalar == v.scalar && it->second.muted == v.muted)
        return;
    lastVolumes[mapKey] = v;
    // The callback runs on the dispatch thread, not the main loop thread. It copies the shared_ptr
    // under cbMutex and calls it with no lock held, so onVolumeChanged can replace the callback
    // while an older one is still running.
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
void PulseAudioBackend::Impl::teardown()
{
    if (conn) {
        if (conn->loop) {
            // The owner is cleared under the loop lock, so no main loop callback can be in the
            // middle of using this Impl. Callbacks that come later find no owner and return.
            pa_threaded_mainloop_lock(conn->loop);
            conn->owner = nullptr;
            pa_threaded_mainloop_unlock(conn->loop);
        }
        conn.reset();
    }
    // Forgetting the last volumes lets the first report of each device after a reconnect through
    // again.
    lastVolumes.clear();
    std::lock_guard<std::mutex> lock(stateMutex);
    // The state is reset so that the next ensureConnected does not take the dropped connection for
    // a ready one.
    state = PA_CONTEXT_UNCONNECTED;
}

void PulseAudioBackend::Impl::noServer(const char *why)
{
    // The failure time starts the RetryPause during which ensureConnected does not try again. The
    // warning is logged once until a successful connect clears loggedNoServer.
    failedBefore = true;
    lastFailure = Clock::now();
    if (!loggedNoServer.exchange(true))
        qWarning("audio: no PulseAudio server (%s), sound devices are not available", why);
}

// opMutex held. True with a ready context.
bool PulseAudioBackend::Impl::ensureConnected()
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
    // After a failure, calls made within RetryPause fail at once instead of each waiting on a
    // server that is not there.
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
    // The state callback gets the Connection, not the Impl, as its user data; this is what lets
    // teardown detach the Impl from it.
    pa_context_set_state_callback(conn->ctx, &Impl::onState, conn.get());
    // PA_CONTEXT_NOAUTOSPAWN stops the client from starting a server when none is running. The
    // error text is taken before teardown, while the context still exists.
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
    // wait_for with a predicate returns false on time-out. Otherwise it returns true once the
    // state is ready or has left the good states, for example after a failure.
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
    // The main loop thread is running by now, so the context's error is read under the loop lock.
    pa_threaded_mainloop_lock(conn->loop);
    const char *why = settled ? pa_strerror(pa_context_errno(conn->ctx)) : "no answer";
    pa_threaded_mainloop_unlock(conn->loop);
    noServer(why);
    teardown();
    return false;
}

PulseAudioBackend::PulseAudioBackend()
    : d(std::make_unique<Impl>())
{
}

PulseAudioBackend::~PulseAudioBackend()
{
    // This takes the same lock as every public call, so destruction waits for a call still in
    // progress.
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
    // opMutex is held for the whole call, connecting included, so the backend's requests run one
    // at a time.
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

std::optional<AudioVolume> PulseAudioBackend::sourceVolume(const std::string &key)
{
    std::lock_guard<std::mutex> lock(d->opMutex);
    if (!d->ensureConnected())
        return std::nullopt;
    // An empty key names the server's default source by its special name.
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
    // The current channel count is read first so that the new volume sets every channel of the
    // source. An unknown source fails here and nothing is set.
    if (!d->run(info, [&name](pa_context *c, Request *req) {
            return pa_context_get_source_info_by_name(c, name.c_str(), onVolume<pa_source_info>, req);
        }))
        return false;
    pa_cvolume v;
    // The scalar is scaled to PA_VOLUME_NORM and rounded to the nearest step. For example, 0.5
    // gives 0.5 × 65536 + 0.5 = 32768.5, which becomes 32768.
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
    // An empty function is still stored, and the check for an empty function before each call
    // skips it, so it removes the callback.
    d->callback = std::make_shared<VolumeCallback>(std::move(cb));
}

} // namespace qxaudio
