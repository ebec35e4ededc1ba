/*
 * Implements the live kit inside the process: publishes and plays go through a StreamHub, and
 * reports reach the registered callback on the kit's own CallbackThread. Public calls update
 * shared state under m_mutex and post or report work only after releasing it, so callbacks and hub
 * calls run outside that lock. A publish creates its capture device on the callback thread and
 * feeds frames into its hub stream. A play watches a hub stream and shows it through a ViewSurface
 * on the GUI thread. While logged in, a tagged quality tick repeats until logout cancels the tag.
 */
#include "platform/zegoavkit/LocalKit.h"

#include "platform/os/QueuedCall.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include "platform/zegoavkit/DeviceProviders.h"
#include "platform/zegoavkit/StreamHub.h"
#include "platform/zegoavkit/VideoCapture.h"
#include "platform/zegoavkit/ViewSurface.h"
#include "platform/zegoavkit/ZegoLiveCallback.h"

namespace zegoavkit {

namespace {

// InitSDK succeeds only for a key of exactly this many bytes.
constexpr int SignKeyLength = 32;

// A null pointer becomes an empty string, which the callers treat as a missing id.
std::string str(const char *s) { return s ? std::string(s) : std::string(); }

// One counter shared by every kit for cancel tags; it is pre-incremented, so no tag is 0, the
// value cancel ignores.
std::atomic<uint64_t> g_nextTag{0};

bool onGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs fn on the GUI thread later; nothing without an application object.
template <typename F> void onGui(F fn)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        queueCall(app, std::move(fn));
}

// Truncates to 511 bytes and always terminates the string: a 600-byte name keeps its first 511
// bytes, with the NUL at index 511.
void copyField(char (&field)[512], const std::string &value)
{
    const size_t n = std::min(value.size(), sizeof field - 1);
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
}

} // namespace

// The surfaces laid over view windows, by view number.
struct LocalKitViews {
    // A QPointer becomes null if Qt deletes the surface together with its parent window, so a
    // later delete of data() does nothing.
    std::map<unsigned int, QPointer<QWidget>> surfaces;
};

// Shared with hub watch callbacks, which may outlive the kit; they reach the kit only while kit is
// non-null under this mutex.
struct LocalKit::Anchor {
    std::mutex mutex;
    LocalKit *kit = nullptr;
};

// A running publish; it is also the capture client the device delivers to.
struct LocalKit::Publish : public AVE::VideoCaptureDevice::Client {
    std::string streamId;
    std::string userId;
    std::string channel;
    std::shared_ptr<HubStream> stream;
    AVE::VideoCaptureFactory *factory = nullptr;
    // Whoever stops capture swaps this to null under the lock, so the device is stopped and
    // destroyed at most once.
    AVE::VideoCaptureDevice *device = nullptr; // under the kit lock
    std::atomic<bool> released{false};
    uint64_t lastFrames = 0;
    uint64_t lastBytes = 0;

    // Frames that arrive after Release() are dropped instead of being pushed into the hub stream.
    void OnFrame(const char *data, int length, const AVE::VideoCaptureFormat &format, uint64_t, unsigned int) override
    {
        if (!released.load())
            stream->deliverI420(data, length, format);
    }
    void Release() override { released.store(true); }
    ~Publish() override = default;
};

// A null hub falls back to the process-wide shared hub.
LocalKit::LocalKit(std::shared_ptr<StreamHub> hub)
    : m_hub(hub ? std::move(hub) : StreamHub::shared())
    , m_views(std::make_shared<LocalKitViews>())
    , m_anchor(std::make_shared<Anchor>())
{
    m_anchor->kit = this;
}

LocalKit::~LocalKit()
{
    {
        std::lock_guard<std::mutex> lock(m_anchor->mutex);
        // Cleared before the thread stops, so a hub watch that fires from now on can no longer
        // post to this kit.
        m_anchor->kit = nullptr;
    }
    // Queued reports are dropped; one in progress may wait for the GUI.
    m_thread.stop();
    endPlays();
    // The thread is already stopped here, so capture is stopped directly and no END report is
    // sent.
    if (std::shared_ptr<Publish> publish = takePublish()) {
        AVE::VideoCaptureDevice *device = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::swap(device, publish->device);
        }
        if (device) {
            device->StopCapture();
            if (publish->factory)
                publish->factory->Destroy(device);
        }
    }
    // Lists still handed out stay valid: a wrapper may hold one longer.
}

// --- reports ---

void LocalKit::report(Report fn, int delayMs, uint64_t tag)
{
    // Captures this; the destructor stops the thread before the other members go, so no queued
    // task runs after that.
    m_thread.postAfter(std::chrono::milliseconds(delayMs), [this, fn] { deliver(fn); }, tag);
}

// Reads the callback under the lock and counts the report in m_inReport, so SetCallback can wait
// for reports that still use the old callback. With no callback set, the report is dropped.
void LocalKit::deliver(const Report &fn)
{
    ZEGO::AV::IZegoLiveCallback *callback = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        callback = m_callback;
        if (callback)
            ++m_inReport;
    }
    if (!callback)
        return;
    fn(callback);
    --m_inReport;
}

// Returns at once on the callback thread, where waiting would block its own report. On the GUI
// thread it processes events, because a running report may be blocked on the GUI; elsewhere it
// sleeps in 1 ms steps. In both cases it waits at most 2 s.
void LocalKit::waitForReports()
{
    if (m_thread.onThread())
        return;
    const bool gui = onGuiThread();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (m_inReport.load() > 0 && std::chrono::steady_clock::now() < limit) {
        if (gui)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// --- set-up ---

bool LocalKit::SetLogLevel(int level, const char *)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logLevel = level;
    return true;
}

bool LocalKit::SetCallback(ZEGO::AV::IZegoLiveCallback *callback)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callback = callback;
    }
    // Waits so that a report already holding the old callback can return before the caller
    // destroys that callback, for at most 2 s.
    waitForReports();
    return true;
}

bool LocalKit::SetVideoCaptureFactory(AVE::VideoCaptureFactory *factory)
{
    AVE::VideoCaptureFactory *old = nullptr;
    AVE::VideoCaptureDevice *device = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = m_factory;
        m_factory = factory;
        // Only a capture made by the old factory is torn down. The publish goes on without a
        // device, and its factory is cleared so that no later path calls Destroy through it.
        if (old != factory && m_publish && m_publish->factory == old) {
            std::swap(device, m_publish->device);
            m_publish->factory = nullptr;
        }
    }
    if (device) {
        device->StopCapture();
        // Stopped and destroyed outside the lock, by the factory that created it.
        old->Destroy(device);
    }
    return true;
}

bool LocalKit::SetUseTestEnv(bool useTestEnv)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_testEnv = useTestEnv;
    return true;
}

bool LocalKit::InitSDK(uint32_t, const unsigned char *signKey, int keyLength)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The app id is ignored; readiness depends only on a non-null key of the expected length.
    m_ready = signKey && keyLength == SignKeyLength;
    return m_ready;
}

bool LocalKit::SetVideoBitrate(int bitrate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bitrate = bitrate;
    return true;
}

bool LocalKit::SetVideoFPS(int fps)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fps = fps;
    return true;
}

// --- devices ---

namespace {

// Returns null with count 0 for an empty list; otherwise it returns a new array that only
// FreeDeviceList releases.
ZEGO::AV::DeviceInfo *makeList(const std::vector<DeviceEntry> &entries, int &count)
{
    count = int(entries.size());
    if (entries.empty())
        return nullptr;
    auto *list = new ZEGO::AV::DeviceInfo[entries.size()];
    for (size_t i = 0; i < entries.size(); ++i) {
        copyField(list[i].szDeviceId, entries[i].id);
        copyField(list[i].szDeviceName, entries[i].name);
    }
    return list;
}

} // namespace

ZEGO::AV::DeviceInfo *LocalKit::GetAudioDeviceList(ZEGO::AV::AudioDeviceType type, int &count)
{
    // Any type other than input is treated as output.
    const DeviceKind kind = type == ZEGO::AV::AudioDevice_Input ? DeviceKind::AudioInput : DeviceKind::AudioOutput;
    ZEGO::AV::DeviceInfo *list = makeList(listDevices(kind), count);
    if (list) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded with its size so that FreeDeviceList frees only arrays made by this kit.
        m_lists[list] = count;
    }
    return list;
}

ZEGO::AV::DeviceInfo *LocalKit::GetVideoDeviceList(int &count)
{
    ZEGO::AV::DeviceInfo *list = makeList(listDevices(DeviceKind::Video), count);
    if (list) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lists[list] = count;
    }
    return list;
}

void LocalKit::FreeDeviceList(ZEGO::AV::DeviceInfo *list)
{
    if (!list)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only lists of this kit; anything else is not ours to free.
    if (m_lists.erase(list))
        delete[] list;
}

// --- channel ---

bool LocalKit::LoginChannel(const char *userId, const char *, const char *channel, int)
{
    const std::string user = str(userId);
    const std::string chan = str(channel);
    // An empty user or channel fails the login with error 1; the report is sent either way.
    const unsigned int error = user.empty() || chan.empty() ? 1 : 0;
    uint64_t startQuality = 0;
    if (error == 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loggedIn = true;
        m_userId = user;
        m_channel = chan;
        // Only a login with no running loop starts the quality ticks; a second login keeps the
        // existing tag.
        if (m_qualityTag == 0)
            startQuality = m_qualityTag = ++g_nextTag;
    }
    report([user, chan, error](ZEGO::AV::IZegoLiveCallback *cb) { cb->OnLoginChannel(user.c_str(), chan.c_str(), error); });
    // Posted with its tag so that LogoutChannel can stop the loop with a single cancel.
    if (startQuality)
        m_thread.postAfter(std::chrono::milliseconds(QualityIntervalMs), [this] { qualityTick(); }, startQuality);
    return true;
}

bool LocalKit::LogoutChannel()
{
    std::string user, chan;
    uint64_t quality = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loggedIn = false;
        user = m_userId;
        chan = m_channel;
        // Clearing the tag stops qualityTick from posting itself again and lets the next login
        // start a new loop.
        std::swap(quality, m_qualityTag);
    }
    m_thread.cancel(quality);
    endPlays();
    // Both tasks are due at once, so finishing the publish and its END report run before the
    // logout report, which is posted after them.
    if (std::shared_ptr<Publish> publish = takePublish())
        m_thread.post([this, publish] { finishPublish(publish, true); });
    report([user, chan](ZEGO::AV::IZegoLiveCallback *cb) { cb->OnLogoutChannel(user.c_str(), chan.c_str(), 0); });
    return true;
}

// --- publish ---

bool LocalKit::StartPublish(const char *, const char *streamId, const char *, int, int, int)
{
    const std::string id = str(streamId);
    if (id.empty())
        return false;
    int failure = -1;
    std::string user, chan;
    std::shared_ptr<Publish> publish;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        user = m_userId;
        chan = m_channel;
        // Failures are reported asynchronously while the call still returns true; only an empty
        // stream id returns false.
        if (!m_loggedIn) {
            failure = ZEGO::AV::ZegoAVAPIState_NOT_LOGIN_ERROR;
        } else if (m_publish) {
            failure = ZEGO::AV::ZegoAVAPIState_CREATE_STREAM_ERROR;
        } else if (std::shared_ptr<HubStream> stream = m_hub->publish(id)) {
            publish = std::make_shared<Publish>();
            publish->streamId = id;
            publish->userId = user;
            publish->channel = chan;
            publish->stream = std::move(stream);
            // While EnableCamera(true) is in effect, the publish gets no factory, so startCapture
            // creates no device.
            publish->factory = m_camera ? nullptr : m_factory;
            m_publish = publish;
        } else {
            failure = ZEGO::AV::ZegoAVAPIState_CREATE_STREAM_ERROR; // someone publishes that id already
        }
    }
    if (publish) {
        m_thread.post([this, publish] { startCapture(publish); });
    } else {
        report([user, chan, id, failure](ZEGO::AV::IZegoLiveCallback *cb) {
            cb->OnPublishStateUpdate(user.c_str(), chan.c_str(), ZEGO::AV::ZegoAVAPIState(failure), id.c_str(),
                                     ZEGO::AV::ZegoStreamInfo());
        });
    }
    return true;
}

void LocalKit::startCapture(const std::shared_ptr<Publish> &publish)
{
    // Runs on the callback thread; the device is stored under the lock before it starts, so a stop
    // from another thread can swap it out.
    AVE::VideoCaptureDevice *device = publish->factory ? publish->factory->Create("") : nullptr;
    if (device) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            publish->device = device;
        }
        device->AllocateAndStart(publish.get());
    }
    // The URLs are built from the stream id; these strings live until deliver returns, which
    // covers the whole callback.
    const std::string rtmp = "rtmp://127.0.0.1/live/" + publish->streamId;
    const std::string flv = "http://127.0.0.1/live/" + publish->streamId + ".flv";
    const std::string hls = "http://127.0.0.1/live/" + publish->streamId + ".m3u8";
    deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
        ZEGO::AV::ZegoStreamInfo info;
        info.arrRtmpUrls[0] = rtmp.c_str();
        info.uiRtmpURLCount = 1;
        info.arrFlvUrls[0] = flv.c_str();
        info.uiFlvURLCount = 1;
        info.arrHlsUrls[0] = hls.c_str();
        info.uiHlsURLCount = 1;
        cb->OnPublishStateUpdate(publish->userId.c_str(), publish->channel.c_str(), ZEGO::AV::ZegoAVAPIState_BEGIN,
                                 publish->streamId.c_str(), info);
    });
}

// Detaches the publish from the kit under the lock; the capture device stays for finishPublish or
// the destructor to stop.
std::shared_ptr<LocalKit::Publish> LocalKit::takePublish()
{
    std::shared_ptr<Publish> publish;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        publish.swap(m_publish);
    }
    // The stream ends at once, so that a new publish of the same id works.
    if (publish)
        m_hub->unpublish(publish->streamId);
    return publish;
}

// The device is swapped out under the lock, so this function, the destructor and
// SetVideoCaptureFactory stop a given device at most once.
void LocalKit::finishPublish(const std::shared_ptr<Publish> &publish, bool reportEnd)
{
    AVE::VideoCaptureDevice *device = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(device, publish->device);
    }
    if (device) {
        device->StopCapture();
        if (publish->factory)
            publish->factory->Destroy(device);
    }
    if (reportEnd)
        deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
            cb->OnPublishStateUpdate(publish->userId.c_str(), publish->channel.c_str(), ZEGO::AV::ZegoAVAPIState_END,
                                     publish->streamId.c_str(), ZEGO::AV::ZegoStreamInfo());
        });
}

bool LocalKit::StopPublish(int)
{
    if (std::shared_ptr<Publish> publish = takePublish())
        m_thread.post([this, publish] { finishPublish(publish, true); });
    return true;
}

// --- play ---

bool LocalKit::PlayStream(const char *streamId, unsigned int view)
{
    // When a view already plays or waits on a stream, its old watch, pending NO_STREAM report and
    // surface are torn down before the new play is reported.
    const std::string id = str(streamId);
    if (id.empty())
        return false;
    std::string user, chan;
    bool logged = false;
    void *window = nullptr;
    std::shared_ptr<HubStream> stream;
    uint64_t oldWatch = 0;
    bool hadPlay = false;
    uint64_t oldFailure = 0;
    uint64_t failureTag = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        user = m_userId;
        chan = m_channel;
        logged = m_loggedIn;
        // Both old entries for this view are removed under the lock; cancelling, unwatching and
        // clearing the surface happen after unlocking.
        auto failing = m_failingPlays.find(view);
        if (failing != m_failingPlays.end()) {
            oldFailure = failing->second.tag;
            m_failingPlays.erase(failing);
        }
        auto old = m_plays.find(view);
        if (old != m_plays.end()) {
            oldWatch = old->second.watchToken;
            m_plays.erase(old);
            hadPlay = true;
        }
        if (logged)
            stream = m_hub->find(id);
        if (stream) {
            Play play;
            play.streamId = id;
            play.stream = stream;
            // The counters start from the stream's current totals, so the first quality sample
            // counts only new frames and bytes.
            play.lastFrames = stream->frames();
            play.lastBytes = stream->bytes();
            std::shared_ptr<Anchor> anchor = m_anchor;
            // The watch callback holds the anchor, not the kit, and posts streamEnded to the
            // callback thread. The view and id let streamEnded ignore an end that belongs to a
            // play since replaced.
            play.watchToken = m_hub->watch(id, [anchor, view, id] {
                std::lock_guard<std::mutex> lock(anchor->mutex);
                if (LocalKit *kit = anchor->kit)
                    kit->m_thread.post([kit, view, id] { kit->streamEnded(view, id); });
            });
            m_plays[view] = play;
            auto w = m_viewWindows.find(view);
            // A surface is shown now only if SetView already gave this view a window; otherwise
            // SetView shows it later.
            window = w == m_viewWindows.end() ? nullptr : w->second;
        } else if (logged) {
            // A missing stream gets its own tag, so a later play in this view, a stop of this id
            // or a logout can cancel its delayed report.
            failureTag = ++g_nextTag;
            m_failingPlays[view] = FailingPlay{id, failureTag};
        }
    }
    // The play this one replaces in the view reports nothing more.
    m_thread.cancel(oldFailure);
    if (oldWatch)
        m_hub->unwatch(oldWatch);
    if (hadPlay)
        clearView(view);

    if (!logged) {
        report([user, chan, id](ZEGO::AV::IZegoLiveCallback *cb) {
            cb->OnPlayStateUpdate(user.c_str(), chan.c_str(), ZEGO::AV::ZegoAVAPIState_NOT_LOGIN_ERROR, id.c_str());
        });
    } else if (!stream) {
        // Delayed by NoStreamDelayMs and tagged, so it can still be cancelled during that time.
        report(
            [user, chan, id](ZEGO::AV::IZegoLiveCallback *cb) {
                cb->OnPlayStateUpdate(user.c_str(), chan.c_str(), ZEGO::AV::ZegoAVAPIState_NO_STREAM_ERROR, id.c_str());
            },
            NoStreamDelayMs, failureTag);
    } else {
        report([user, chan, id](ZEGO::AV::IZegoLiveCallback *cb) {
            cb->OnPlayStateUpdate(user.c_str(), chan.c_str(), ZEGO::AV::ZegoAVAPIState_BEGIN, id.c_str());
        });
        if (window)
            showView(view, window, stream);
    }
    return true;
}

// Returns without a report if the view now plays another id or nothing, so a late watch callback
// does not end a newer play.
void LocalKit::streamEnded(unsigned int view, const std::string &streamId)
{
    std::string user, chan;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_plays.find(view);
        if (it == m_plays.end() || it->second.streamId != streamId)
            return;
        m_plays.erase(it);
        user = m_userId;
        chan = m_channel;
    }
    clearView(view);
    // Called directly rather than through report, because this already runs on the callback
    // thread.
    deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
        cb->OnPlayStateUpdate(user.c_str(), chan.c_str(), ZEGO::AV::ZegoAVAPIState_END, streamId.c_str());
    });
}

// Stops every view that plays this id without any END report, and cancels any pending NO_STREAM
// reports for that id.
bool LocalKit::StopPlayStream(const char *streamId)
{
    const std::string id = str(streamId);
    std::vector<std::pair<unsigned int, uint64_t>> stopped;
    std::vector<uint64_t> failures;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_failingPlays.begin(); it != m_failingPlays.end();) {
            if (it->second.streamId == id) {
                failures.push_back(it->second.tag);
                it = m_failingPlays.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_plays.begin(); it != m_plays.end();) {
            if (it->second.streamId == id) {
                stopped.emplace_back(it->first, it->second.watchToken);
                it = m_plays.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (uint64_t tag : failures)
        m_thread.cancel(tag);
    for (const auto &s : stopped) {
        m_hub->unwatch(s.second);
        clearView(s.first);
    }
    return true;
}

// Used by logout and the destructor: tears down all plays and pending failures without reporting
// their end.
void LocalKit::endPlays()
{
    std::map<unsigned int, Play> plays;
    std::map<unsigned int, FailingPlay> failing;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        plays.swap(m_plays);
        failing.swap(m_failingPlays);
    }
    for (const auto &f : failing)
        m_thread.cancel(f.second.tag);
    for (const auto &p : plays) {
        m_hub->unwatch(p.second.watchToken);
        clearView(p.first);
    }
}

// --- quality ---

void LocalKit::qualityTick()
{
    struct Sample {
        bool publish;
        std::string streamId;
        double fps;
        double kbps;
    };
    std::vector<Sample> samples;
    uint64_t tag = 0;
    // The elapsed time is taken to be one full interval, not measured.
    const double seconds = QualityIntervalMs / 1000.0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stops the loop after logout or a cleared tag; this also ends a tick that was already
        // running when cancel was called.
        if (!m_loggedIn || m_qualityTag == 0)
            return;
        tag = m_qualityTag;
        auto sample = [&](bool publish, const std::string &id, const HubStream &s, uint64_t &lastFrames,
                          uint64_t &lastBytes) {
            const uint64_t frames = s.frames(), bytes = s.bytes();
            samples.push_back(
                {publish, id, double(frames - lastFrames) / seconds, double(bytes - lastBytes) * 8 / 1000 / seconds});
            lastFrames = frames;
            lastBytes = bytes;
        };
        if (m_publish)
            sample(true, m_publish->streamId, *m_publish->stream, m_publish->lastFrames, m_publish->lastBytes);
        for (auto &p : m_plays)
            sample(false, p.second.streamId, *p.second.stream, p.second.lastFrames, p.second.lastBytes);
    }
    // Each sample is delivered after unlocking as its own report, and each one reads the callback
    // again.
    for (const Sample &s : samples)
        deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
            if (s.publish)
                cb->OnPublishQulityUpdate(s.streamId.c_str(), 0, s.fps, s.kbps);
            else
                cb->OnPlayQualityUpdate(s.streamId.c_str(), 0, s.fps, s.kbps);
        });
    // Posted again with the same tag, so one cancel(tag) stops the whole loop.
    m_thread.postAfter(std::chrono::milliseconds(QualityIntervalMs), [this] { qualityTick(); }, tag);
}

// --- views ---

void LocalKit::showView(unsigned int view, void *window, std::shared_ptr<HubStream> stream)
{
    // The views map is shared by pointer and used only inside lambdas that run on the GUI thread,
    // so it takes no lock.
    std::shared_ptr<LocalKitViews> views = m_views;
    const WId wid = WId(reinterpret_cast<quintptr>(window));
    onGui([views, view, wid, stream] {
        // Any earlier surface for the view is deleted first. QWidget::find maps the native id back
        // to a widget; when there is none, no surface is made.
        delete views->surfaces[view].data();
        views->surfaces.erase(view);
        if (QWidget *target = QWidget::find(wid))
            views->surfaces[view] = new ViewSurface(target, stream);
    });
}

void LocalKit::clearView(unsigned int view)
{
    std::shared_ptr<LocalKitViews> views = m_views;
    onGui([views, view] {
        auto it = views->surfaces.find(view);
        if (it == views->surfaces.end())
            return;
        delete it->second.data();
        views->surfaces.erase(it);
    });
}

bool LocalKit::SetView(void *nativeWindow, unsigned int view)
{
    std::shared_ptr<HubStream> playing;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored even when null; a null window clears the surface of a running play.
        m_viewWindows[view] = nativeWindow;
        auto it = m_plays.find(view);
        if (it != m_plays.end())
            playing = it->second.stream;
    }
    if (playing) {
        if (nativeWindow)
            showView(view, nativeWindow, playing);
        else
            clearView(view);
    }
    return true;
}

// The mode is ignored.
bool LocalKit::SetViewMode(int, unsigned int) { return true; }

bool LocalKit::SetPlayVolume(int volume)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_playVolume = volume;
    return true;
}

// Accepts only positive sizes and stores nothing.
bool LocalKit::SetVideoEncodeResolution(int width, int height) { return width > 0 && height > 0; }
bool LocalKit::EnableMic(bool) { return true; }
bool LocalKit::EnableOSAux(bool) { return true; }

bool LocalKit::EnableCamera(bool enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_camera = enable;
    return true;
}

} // namespace zegoavkit
