/*
 * Runs the kit against an RTMP server. Requests run on the caller's thread: they check their
 * arguments, change state under m_mutex, and queue reports and capture work on m_thread, the kit's
 * callback thread. Publisher and player threads reach the kit only through Anchor, which posts
 * onto that thread, and the destructor clears it first. A publish goes from m_publish to
 * m_endingPublishes when it is stopped, and leaves that list on its finished event. A play is kept
 * by view with a serial, so events from a replaced player are dropped. Stopped players wait in
 * m_endingPlayers until reapWorkers finds them finished, and GUI surfaces change only in calls
 * posted with onGui.
 */
#include "platform/zegoavkit/RtmpKit.h"

#include "platform/os/QueuedCall.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include "platform/zegoavkit/DeviceProviders.h"
#include "platform/zegoavkit/RtmpAddress.h"
#include "platform/zegoavkit/RtmpPlayer.h"
#include "platform/zegoavkit/RtmpPublisher.h"
#include "platform/zegoavkit/StreamHub.h"
#include "platform/zegoavkit/VideoCapture.h"
#include "platform/zegoavkit/ViewSurface.h"
#include "platform/zegoavkit/ZegoLiveCallback.h"

namespace zegoavkit {

namespace {

// Only the key's presence and length are checked; its bytes are not read.
constexpr int SignKeyLength = 32;

// A null C string becomes empty, so later emptiness checks treat null and "" alike.
std::string str(const char *s) { return s ? std::string(s) : std::string(); }

// Tags for cancellable delayed posts, shared by every kit in the process; a quality chain keeps
// its tag so that LogoutChannel can cancel it.
std::atomic<uint64_t> g_nextTag{0x40000000};

// False when no application object exists yet, which keeps waitForReports from pumping events
// before there is an application.
bool onGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// With no application object the call is dropped, not queued.
template <typename F> void onGui(F fn)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        queueCall(app, std::move(fn));
}

// Copies at most 511 bytes and always terminates the field; a 600-character name keeps its first
// 511.
void copyField(char (&field)[512], const std::string &value)
{
    const size_t n = std::min(value.size(), sizeof field - 1);
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
}

// count is set to 0 on an empty list, and nullptr comes back; otherwise the caller gets a new[]
// array, which it returns through FreeDeviceList.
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

// The kit's own quality figure from a play's delay: 0 good .. 3 bad.
int qualityOf(int delayMs)
{
    // For example, 250 ms gives 0, 999 gives 1, 2500 gives 2, and 3000 or more gives 3.
    return delayMs < 300 ? 0 : delayMs < 1000 ? 1 : delayMs < 3000 ? 2 : 3;
}

} // namespace

struct RtmpKitViews {
    // QPointer turns null if a surface is destroyed with its parent widget, so a later delete of
    // data() deletes null.
    std::map<unsigned int, QPointer<ViewSurface>> surfaces;
};

// How the stream threads reach the kit: cleared (under its lock) before the
// kit goes, so a late event finds nobody.
struct RtmpKit::Anchor {
    std::mutex mutex;
    RtmpKit *kit = nullptr;

    // The anchor lock is held across the post, so the destructor's clearing waits for a post in
    // progress, and after it nothing more is queued.
    template <typename F> void post(F fn)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (kit)
            kit->m_thread.post([k = kit, fn] { fn(k); });
    }
};

// A running publish; it is also the capture client the device delivers to.
struct RtmpKit::Publish : public AVE::VideoCaptureDevice::Client {
    std::string streamId;
    std::string userId;
    std::string channel;
    std::string rtmpUrl;
    std::shared_ptr<PublishControls> controls;
    std::shared_ptr<RtmpPublisher> publisher;
    AVE::VideoCaptureFactory *factory = nullptr;
    AVE::VideoCaptureDevice *device = nullptr; // under the kit lock
    // Set by the device's Release; frames arriving afterwards are dropped.
    std::atomic<bool> released{false};
    // Counter values at the last quality tick, from which that tick's rates are taken.
    uint64_t lastFrames = 0;
    uint64_t lastBytes = 0;

    void OnFrame(const char *data, int length, const AVE::VideoCaptureFormat &format, uint64_t, unsigned int) override
    {
        // While the kit's own camera is on, the program's frames are not sent.
        if (!released.load() && !controls->camera.load())
            publisher->deliverFrame(data, length, format);
    }
    void Release() override { released.store(true); }
    ~Publish() override = default;
};

// An empty m_server makes StartPublish and PlayStream return false. The volume is a shared atomic,
// so SetPlayVolume reaches running players without the kit lock.
RtmpKit::RtmpKit(const std::string &serverUrl)
    : m_server(normalizedStreamUrl(serverUrl))
    , m_views(std::make_shared<RtmpKitViews>())
    , m_anchor(std::make_shared<Anchor>())
    , m_controls(std::make_shared<PublishControls>())
    , m_volume(std::make_shared<std::atomic<int>>(100))
{
    m_anchor->kit = this;
    if (m_server.empty())
        qWarning("live kit: the stream server address is not of the form rtmp://host[:port]/app; nothing will "
                 "publish or play");
}

// Order matters: the anchor is cleared first so that stream threads' events stop reaching the kit,
// then the callback thread is stopped so no queued work runs. After that, plays and the publish
// are ended here, with capture stopped directly.
RtmpKit::~RtmpKit()
{
    {
        std::lock_guard<std::mutex> lock(m_anchor->mutex);
        m_anchor->kit = nullptr;
    }
    m_thread.stop();
    endPlays();
    if (std::shared_ptr<Publish> publish = takePublish())
        stopCapture(publish);
    std::vector<std::shared_ptr<Publish>> publishes;
    std::vector<std::shared_ptr<RtmpPlayer>> players;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        publishes.swap(m_endingPublishes);
        players.swap(m_endingPlayers);
    }
    // All are asked first, so that the bounded joins overlap.
    for (auto &p : publishes)
        p->publisher->requestStop();
    for (auto &p : players)
        p->requestStop();
    // The last references to the stopped workers are dropped here, after every stop has been
    // requested.
    publishes.clear();
    players.clear();
}

// --- reports ---

void RtmpKit::report(Report fn, int delayMs)
{
    m_thread.postAfter(std::chrono::milliseconds(delayMs), [this, fn] { deliver(fn); });
}

// The callback is read and m_inReport is raised under one lock, so a SetCallback that swaps the
// receiver afterwards sees this report as running. The receiver runs with no lock held. With no
// receiver set, the report is dropped.
void RtmpKit::deliver(const Report &fn)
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

// On the callback thread it returns at once, because it would be waiting for its own report.
// Elsewhere it polls for up to 2 seconds, running queued GUI calls meanwhile on the GUI thread,
// and after that it returns even if a report is still running.
void RtmpKit::waitForReports()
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

void RtmpKit::reapWorkers()
{
    // Players stopped on request make no last report: they go once ended.
    std::vector<std::shared_ptr<RtmpPlayer>> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_endingPlayers.begin(); it != m_endingPlayers.end();) {
            // waitFinished(0) polls without blocking; a player still running stays in the list for
            // a later call.
            if ((*it)->waitFinished(0)) {
                ended.push_back(std::move(*it));
                it = m_endingPlayers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Released here, outside the lock.
}

// --- set-up ---

bool RtmpKit::SetLogLevel(int level, const char *)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logLevel = level;
    return true;
}

// The new receiver is stored before the wait, so any report starting after this point gets it; the
// wait covers reports that already hold the old one.
bool RtmpKit::SetCallback(ZEGO::AV::IZegoLiveCallback *callback)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callback = callback;
    }
    waitForReports();
    return true;
}

// A device is taken only when the running publish was made from the old factory, and that
// publish's factory is cleared so nothing else destroys the device through it. The publish keeps
// running without a device; none is made from the new factory. Passing the current factory again
// does nothing.
bool RtmpKit::SetVideoCaptureFactory(AVE::VideoCaptureFactory *factory)
{
    AVE::VideoCaptureFactory *old = nullptr;
    AVE::VideoCaptureDevice *device = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = m_factory;
        m_factory = factory;
        if (old != factory && m_publish && m_publish->factory == old) {
            std::swap(device, m_publish->device);
            m_publish->factory = nullptr;
        }
    }
    if (device) {
        device->StopCapture();
        old->Destroy(device);
    }
    return true;
}

bool RtmpKit::SetUseTestEnv(bool useTestEnv)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_testEnv = useTestEnv;
    return true;
}

bool RtmpKit::InitSDK(uint32_t, const unsigned char *signKey, int keyLength)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A later call with a bad key clears an earlier success.
    m_ready = signKey && keyLength == SignKeyLength;
    return m_ready;
}

bool RtmpKit::SetVideoBitrate(int bitrate)
{
    // Bitrate, fps and resolution are copied into the settings by StartPublish, so they apply only
    // to later publishes.
    if (bitrate <= 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bitrate = bitrate;
    return true;
}

bool RtmpKit::SetVideoFPS(int fps)
{
    if (fps <= 0 || fps > 60)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fps = fps;
    return true;
}

// --- devices ---

ZEGO::AV::DeviceInfo *RtmpKit::GetAudioDeviceList(ZEGO::AV::AudioDeviceType type, int &count)
{
    // Any type other than input is listed as output.
    const DeviceKind kind = type == ZEGO::AV::AudioDevice_Input ? DeviceKind::AudioInput : DeviceKind::AudioOutput;
    ZEGO::AV::DeviceInfo *list = makeList(listDevices(kind), count);
    if (list) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recording the list lets FreeDeviceList free only pointers the kit gave out, each of them
        // once.
        m_lists[list] = count;
    }
    return list;
}

ZEGO::AV::DeviceInfo *RtmpKit::GetVideoDeviceList(int &count)
{
    ZEGO::AV::DeviceInfo *list = makeList(listDevices(DeviceKind::Video), count);
    if (list) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lists[list] = count;
    }
    return list;
}

void RtmpKit::FreeDeviceList(ZEGO::AV::DeviceInfo *list)
{
    // Unknown or already-freed pointers are ignored.
    if (!list)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lists.erase(list))
        delete[] list;
}

// --- channel ---

bool RtmpKit::LoginChannel(const char *userId, const char *, const char *channel, int)
{
    // A failed login still gets a report (error 1) but leaves the previous login state as it was.
    // Only the first successful login starts a quality chain; later logins reuse the running one.
    reapWorkers();
    const std::string user = str(userId);
    const std::string chan = str(channel);
    const unsigned int error = user.empty() || chan.empty() ? 1 : 0;
    uint64_t startQuality = 0;
    if (error == 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loggedIn = true;
        m_userId = user;
        m_channel = chan;
        if (m_qualityTag == 0)
            startQuality = m_qualityTag = ++g_nextTag;
    }
    report([user, chan, error](ZEGO::AV::IZegoLiveCallback *cb) { cb->OnLoginChannel(user.c_str(), chan.c_str(), error); });
    // The first tick runs QualityIntervalMs after login, under the tag that LogoutChannel cancels.
    if (startQuality)
        m_thread.postAfter(std::chrono::milliseconds(QualityIntervalMs), [this] { qualityTick(); }, startQuality);
    return true;
}

bool RtmpKit::LogoutChannel()
{
    std::string user, chan;
    uint64_t quality = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loggedIn = false;
        user = m_userId;
        chan = m_channel;
        // Clearing the tag under the lock means a tick that is already running sees zero and does
        // not reschedule; cancel removes a tick that is still queued.
        std::swap(quality, m_qualityTag);
    }
    m_thread.cancel(quality);
    endPlays();
    if (std::shared_ptr<Publish> publish = takePublish())
        m_thread.post([this, publish] { stopCapture(publish); });
    // The logout is reported with error 0 even without a login, and the stored user and channel
    // names are kept.
    report([user, chan](ZEGO::AV::IZegoLiveCallback *cb) { cb->OnLogoutChannel(user.c_str(), chan.c_str(), 0); });
    return true;
}

// --- publish ---

bool RtmpKit::StartPublish(const char *, const char *streamId, const char *, int, int, int)
{
    const std::string id = str(streamId);
    // Only a bad id or a missing server returns false; a missing login or a second publish is
    // reported through OnPublishStateUpdate instead.
    if (!isValidStreamId(id) || m_server.empty())
        return false;
    reapWorkers();
    int failure = -1;
    std::string user, chan;
    std::shared_ptr<Publish> publish;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        user = m_userId;
        chan = m_channel;
        if (!m_loggedIn) {
            failure = ZEGO::AV::ZegoAVAPIState_NOT_LOGIN_ERROR;
        } else if (m_publish) {
            failure = ZEGO::AV::ZegoAVAPIState_CREATE_STREAM_ERROR;
        } else {
            publish = std::make_shared<Publish>();
            publish->streamId = id;
            publish->userId = user;
            publish->channel = chan;
            publish->rtmpUrl = m_server + '/' + id;
            publish->controls = m_controls;
            publish->factory = m_factory;
            PublishSettings settings;
            settings.url = publish->rtmpUrl;
            settings.width = m_width;
            settings.height = m_height;
            settings.fps = m_fps;
            settings.bitrate = m_bitrate;
            // Events hold the publish weakly, so a publish that has already been released gets no
            // callback.
            std::weak_ptr<Publish> weak = publish;
            std::shared_ptr<Anchor> anchor = m_anchor;
            RtmpPublisher::Events events;
            events.begun = [anchor, weak] {
                anchor->post([weak](RtmpKit *kit) {
                    if (std::shared_ptr<Publish> p = weak.lock())
                        kit->publishBegun(p);
                });
            };
            events.finished = [anchor, weak](int state) {
                anchor->post([weak, state](RtmpKit *kit) {
                    if (std::shared_ptr<Publish> p = weak.lock())
                        kit->publishFinished(p, state);
                });
            };
            // The newest publisher that is still ending, if any, is handed to the new one.
            std::shared_ptr<RtmpPublisher> previous =
                m_endingPublishes.empty() ? nullptr : m_endingPublishes.back()->publisher;
            publish->publisher =
                std::make_shared<RtmpPublisher>(settings, m_controls, std::move(events), std::move(previous));
            m_publish = publish;
        }
    }
    if (publish) {
        // The capture device is created on the callback thread, not the caller's.
        m_thread.post([this, publish] { startCapture(publish); });
    } else {
        report([user, chan, id, failure](ZEGO::AV::IZegoLiveCallback *cb) {
            cb->OnPublishStateUpdate(user.c_str(), chan.c_str(), ZEGO::AV::ZegoAVAPIState(failure), id.c_str(),
                                     ZEGO::AV::ZegoStreamInfo());
        });
    }
    return true;
}

void RtmpKit::startCapture(const std::shared_ptr<Publish> &publish)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The lock is released between this check and Create; stopCapture for the same publish is
        // posted to this thread, so it runs after this call.
        if (m_publish != publish)
            return; // stopped before its capture started
    }
    AVE::VideoCaptureDevice *device = publish->factory ? publish->factory->Create("") : nullptr;
    if (device) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The device is recorded before it starts, so a stopCapture can take it from then on.
            publish->device = device;
        }
        device->AllocateAndStart(publish.get());
    }
}

void RtmpKit::stopCapture(const std::shared_ptr<Publish> &publish)
{
    AVE::VideoCaptureDevice *device = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping the device out under the lock means only one caller stops it.
        std::swap(device, publish->device);
    }
    if (device) {
        device->StopCapture();
        if (publish->factory)
            publish->factory->Destroy(device);
    }
}

std::shared_ptr<RtmpKit::Publish> RtmpKit::takePublish()
{
    std::shared_ptr<Publish> publish;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        publish.swap(m_publish);
        if (publish)
            m_endingPublishes.push_back(publish);
    }
    // The stop is requested outside the kit lock. The publish stays in m_endingPublishes until its
    // finished event arrives.
    if (publish)
        publish->publisher->requestStop();
    return publish;
}

void RtmpKit::publishBegun(const std::shared_ptr<Publish> &publish)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_publish != publish)
            return; // already stopped: its end report follows
    }
    // The lambda runs inside deliver, so capturing by reference is enough.
    deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
        ZEGO::AV::ZegoStreamInfo info;
        // This server relays RTMP only: no http-flv or HLS addresses.
        info.arrRtmpUrls[0] = publish->rtmpUrl.c_str();
        info.uiRtmpURLCount = 1;
        cb->OnPublishStateUpdate(publish->userId.c_str(), publish->channel.c_str(), ZEGO::AV::ZegoAVAPIState_BEGIN,
                                 publish->streamId.c_str(), info);
    });
}

void RtmpKit::publishFinished(const std::shared_ptr<Publish> &publish, int state)
{
    bool current = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_publish == publish) {
            current = true;
            m_publish.reset();
        }
        // Its thread has let go of the server: a new publish need not wait
        // for it, and its join (when the publish goes) is immediate.
        auto it = std::find(m_endingPublishes.begin(), m_endingPublishes.end(), publish);
        if (it != m_endingPublishes.end())
            m_endingPublishes.erase(it);
    }
    // Only the current publish still owns a device here; the callers of takePublish stop the
    // capture of the others.
    if (current)
        stopCapture(publish);
    // The end is reported even for a publish that was no longer current.
    deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
        cb->OnPublishStateUpdate(publish->userId.c_str(), publish->channel.c_str(), ZEGO::AV::ZegoAVAPIState(state),
                                 publish->streamId.c_str(), ZEGO::AV::ZegoStreamInfo());
    });
}

bool RtmpKit::StopPublish(int)
{
    // The flag is ignored, and nothing is reported here; any end report comes through
    // publishFinished.
    if (std::shared_ptr<Publish> publish = takePublish())
        m_thread.post([this, publish] { stopCapture(publish); });
    return true;
}

// --- play ---

void RtmpKit::endPlay(Play &play)
{
    // Every caller holds m_mutex. After the move the player is null, so a second call does
    // nothing.
    if (!play.player)
        return;
    play.player->requestStop();
    m_endingPlayers.push_back(std::move(play.player));
}

bool RtmpKit::PlayStream(const char *streamId, unsigned int view)
{
    const std::string id = str(streamId);
    if (!isValidStreamId(id) || m_server.empty())
        return false;
    // Any play already on this view is ended, even when the request then fails because there is no
    // login.
    reapWorkers();
    std::string user, chan;
    bool logged = false;
    bool hadPlay = false;
    void *window = nullptr;
    int mode = 0;
    std::shared_ptr<HubStream> pictures;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        user = m_userId;
        chan = m_channel;
        logged = m_loggedIn;
        auto old = m_plays.find(view);
        if (old != m_plays.end()) {
            endPlay(old->second);
            m_plays.erase(old);
            hadPlay = true;
        }
        if (logged) {
            Play play;
            // The view and serial travel with the events, so events from a replaced player on the
            // same view fail the lookup in playBegun and playFinished.
            play.serial = ++m_nextSerial;
            play.streamId = id;
            play.pictures = pictures = std::make_shared<HubStream>(id);
            const uint64_t serial = play.serial;
            std::shared_ptr<Anchor> anchor = m_anchor;
            RtmpPlayer::Events events;
            events.begun = [anchor, view, serial] {
                anchor->post([view, serial](RtmpKit *kit) { kit->playBegun(view, serial); });
            };
            events.finished = [anchor, view, serial](int state) {
                anchor->post([view, serial, state](RtmpKit *kit) { kit->playFinished(view, serial, state); });
            };
            play.player = std::make_shared<RtmpPlayer>(m_server + '/' + id, pictures, m_volume, std::move(events));
            m_plays[view] = play;
            auto w = m_viewWindows.find(view);
            window = w == m_viewWindows.end() ? nullptr : w->second;
            auto m = m_viewModes.find(view);
            mode = m == m_viewModes.end() ? 0 : m->second;
        }
    }
    if (hadPlay)
        clearView(view);
    if (!logged) {
        report([user, chan, id](ZEGO::AV::IZegoLiveCallback *cb) {
            cb->OnPlayStateUpdate(user.c_str(), chan.c_str(), ZEGO::AV::ZegoAVAPIState_NOT_LOGIN_ERROR, id.c_str());
        });
    } else if (window) {
        showView(view, window, pictures, mode);
    }
    return true;
}

void RtmpKit::playBegun(unsigned int view, uint64_t serial)
{
    std::string user, chan, id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_plays.find(view);
        if (it == m_plays.end() || it->second.serial != serial)
            return;
        // The counters are taken at begin, so the first quality tick measures only from then.
        it->second.lastFrames = it->second.pictures->frames();
        it->second.lastBytes = it->second.player->bytesReceived();
        user = m_userId;
        chan = m_channel;
        id = it->second.streamId;
    }
    deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
        cb->OnPlayStateUpdate(user.c_str(), chan.c_str(), ZEGO::AV::ZegoAVAPIState_BEGIN, id.c_str());
    });
}

void RtmpKit::playFinished(unsigned int view, uint64_t serial, int state)
{
    std::string user, chan, id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_plays.find(view);
        // Plays stopped by request are already erased, so their finished event gives no report.
        if (it == m_plays.end() || it->second.serial != serial)
            return;
        id = it->second.streamId;
        endPlay(it->second);
        m_plays.erase(it);
        user = m_userId;
        chan = m_channel;
    }
    clearView(view);
    deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
        cb->OnPlayStateUpdate(user.c_str(), chan.c_str(), ZEGO::AV::ZegoAVAPIState(state), id.c_str());
    });
}

bool RtmpKit::StopPlayStream(const char *streamId)
{
    const std::string id = str(streamId);
    // Every view playing this id is stopped, with no report; an unknown id changes nothing.
    std::vector<unsigned int> stopped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_plays.begin(); it != m_plays.end();) {
            if (it->second.streamId == id) {
                stopped.push_back(it->first);
                endPlay(it->second);
                it = m_plays.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (unsigned int view : stopped)
        clearView(view);
    return true;
}

void RtmpKit::endPlays()
{
    std::vector<unsigned int> views;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto &p : m_plays) {
            views.push_back(p.first);
            endPlay(p.second);
        }
        m_plays.clear();
    }
    for (unsigned int view : views)
        clearView(view);
}

QImage RtmpKit::picture(unsigned int view) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_plays.find(view);
    // An empty QImage when nothing plays on the view; playDelay gives -1 in that case.
    return it == m_plays.end() ? QImage() : it->second.pictures->picture();
}

int RtmpKit::playDelay(unsigned int view) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_plays.find(view);
    return it == m_plays.end() ? -1 : it->second.player->delayMs();
}

// --- quality ---

void RtmpKit::qualityTick()
{
    reapWorkers();
    struct Sample {
        bool publish;
        std::string streamId;
        int quality;
        double fps;
        double kbps;
    };
    std::vector<Sample> samples;
    uint64_t tag = 0;
    // Rates use the nominal interval, not measured time. For example, 90 more frames and 1,125,000
    // more bytes give 30 fps and 1,125,000 * 8 / 1000 / 3 = 3000 kbps.
    const double seconds = QualityIntervalMs / 1000.0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With no login or a cleared tag, the chain ends without rescheduling.
        if (!m_loggedIn || m_qualityTag == 0)
            return;
        tag = m_qualityTag;
        if (m_publish) {
            Publish &p = *m_publish;
            const uint64_t frames = p.publisher->framesSent(), bytes = p.publisher->bytesSent();
            // Publish quality is always reported as 0; plays take theirs from qualityOf on the
            // current delay.
            samples.push_back({true, p.streamId, 0, double(frames - p.lastFrames) / seconds,
                               double(bytes - p.lastBytes) * 8 / 1000 / seconds});
            p.lastFrames = frames;
            p.lastBytes = bytes;
        }
        for (auto &entry : m_plays) {
            Play &p = entry.second;
            const uint64_t frames = p.pictures->frames(), bytes = p.player->bytesReceived();
            samples.push_back({false, p.streamId, qualityOf(p.player->delayMs()),
                               double(frames - p.lastFrames) / seconds, double(bytes - p.lastBytes) * 8 / 1000 / seconds});
            p.lastFrames = frames;
            p.lastBytes = bytes;
        }
    }
    // Samples are delivered outside the lock, one report per stream.
    for (const Sample &s : samples)
        deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
            if (s.publish)
                cb->OnPublishQulityUpdate(s.streamId.c_str(), s.quality, s.fps, s.kbps);
            else
                cb->OnPlayQualityUpdate(s.streamId.c_str(), s.quality, s.fps, s.kbps);
        });
    m_thread.postAfter(std::chrono::milliseconds(QualityIntervalMs), [this] { qualityTick(); }, tag);
}

// --- views ---

void RtmpKit::showView(unsigned int view, void *window, std::shared_ptr<HubStream> stream, int mode)
{
    std::shared_ptr<RtmpKitViews> views = m_views;
    // The window pointer is taken as a native window id; if no widget has it, the view stays
    // empty.
    const WId wid = WId(reinterpret_cast<quintptr>(window));
    onGui([views, view, wid, stream, mode] {
        // Any earlier surface on the view is deleted first, so a view never holds two.
        delete views->surfaces[view].data();
        views->surfaces.erase(view);
        if (QWidget *target = QWidget::find(wid))
            views->surfaces[view] = new ViewSurface(target, stream, mode);
    });
}

void RtmpKit::clearView(unsigned int view)
{
    std::shared_ptr<RtmpKitViews> views = m_views;
    onGui([views, view] {
        auto it = views->surfaces.find(view);
        if (it == views->surfaces.end())
            return;
        delete it->second.data();
        views->surfaces.erase(it);
    });
}

bool RtmpKit::SetView(void *nativeWindow, unsigned int view)
{
    std::shared_ptr<HubStream> playing;
    int mode = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored even with no play, so a later PlayStream finds it; a null window clears a view
        // that is playing.
        m_viewWindows[view] = nativeWindow;
        auto it = m_plays.find(view);
        if (it != m_plays.end())
            playing = it->second.pictures;
        auto m = m_viewModes.find(view);
        mode = m == m_viewModes.end() ? 0 : m->second;
    }
    if (playing) {
        if (nativeWindow)
            showView(view, nativeWindow, playing, mode);
        else
            clearView(view);
    }
    return true;
}

bool RtmpKit::SetViewMode(int mode, unsigned int view)
{
    // Stored for later surfaces and applied at once to a surface that exists.
    if (mode < 0 || mode > 2)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_viewModes[view] = mode;
    }
    std::shared_ptr<RtmpKitViews> views = m_views;
    onGui([views, view, mode] {
        auto it = views->surfaces.find(view);
        if (it != views->surfaces.end() && it->second)
            it->second->setMode(mode);
    });
    return true;
}

bool RtmpKit::SetPlayVolume(int volume)
{
    // For example, 150 becomes 100 and -5 becomes 0.
    m_volume->store(std::clamp(volume, 0, 100));
    return true;
}

bool RtmpKit::SetVideoEncodeResolution(int width, int height)
{
    // Each side must be 1..4096.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_width = width;
    m_height = height;
    return true;
}

bool RtmpKit::EnableMic(bool enable)
{
    // The switches are shared with publishers through m_controls and need no kit lock.
    m_controls->mic.store(enable);
    return true;
}

bool RtmpKit::EnableOSAux(bool enable)
{
    m_controls->osAux.store(enable);
    return true;
}

bool RtmpKit::EnableCamera(bool enable)
{
    // While this is on, Publish::OnFrame stops passing the program's frames to the publisher.
    m_controls->camera.store(enable);
    return true;
}

} // namespace zegoavkit
