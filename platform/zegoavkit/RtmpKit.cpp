// The live kit over an RTMP server: construction, reports, set-up, devices
// and the channel. Publish, play (with its views) and quality reports are in
// RtmpKitPublish.cpp, RtmpKitPlay.cpp and RtmpKitQuality.cpp.

#include "platform/zegoavkit/RtmpKitParts.h"

namespace zegoavkit {

namespace rtmpkit {
namespace {

constexpr int SignKeyLength = 32;

std::atomic<uint64_t> nextTag{0x40000000};

bool onGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void copyField(char (&field)[512], const std::string &value)
{
    const size_t n = std::min(value.size(), sizeof field - 1);
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
}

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
} // namespace rtmpkit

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
    publishes.clear();
    players.clear();
}

// --- reports ---

void RtmpKit::report(Report fn, int delayMs)
{
    m_thread.postAfter(std::chrono::milliseconds(delayMs), [this, fn] { deliver(fn); });
}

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

void RtmpKit::waitForReports()
{
    if (m_thread.onThread())
        return;
    const bool gui = rtmpkit::onGuiThread();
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

bool RtmpKit::SetCallback(ZEGO::AV::IZegoLiveCallback *callback)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callback = callback;
    }
    waitForReports();
    return true;
}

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
    m_ready = signKey && keyLength == rtmpkit::SignKeyLength;
    return m_ready;
}

bool RtmpKit::SetVideoBitrate(int bitrate)
{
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
    const DeviceKind kind = type == ZEGO::AV::AudioDevice_Input ? DeviceKind::AudioInput : DeviceKind::AudioOutput;
    ZEGO::AV::DeviceInfo *list = rtmpkit::makeList(listDevices(kind), count);
    if (list) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lists[list] = count;
    }
    return list;
}

ZEGO::AV::DeviceInfo *RtmpKit::GetVideoDeviceList(int &count)
{
    ZEGO::AV::DeviceInfo *list = rtmpkit::makeList(listDevices(DeviceKind::Video), count);
    if (list) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lists[list] = count;
    }
    return list;
}

void RtmpKit::FreeDeviceList(ZEGO::AV::DeviceInfo *list)
{
    if (!list)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lists.erase(list))
        delete[] list;
}

// --- channel ---

bool RtmpKit::LoginChannel(const char *userId, const char *, const char *channel, int)
{
    reapWorkers();
    const std::string user = rtmpkit::str(userId);
    const std::string chan = rtmpkit::str(channel);
    const unsigned int error = user.empty() || chan.empty() ? 1 : 0;
    uint64_t startQuality = 0;
    if (error == 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loggedIn = true;
        m_userId = user;
        m_channel = chan;
        if (m_qualityTag == 0)
            startQuality = m_qualityTag = ++rtmpkit::nextTag;
    }
    report([user, chan, error](ZEGO::AV::IZegoLiveCallback *cb) { cb->OnLoginChannel(user.c_str(), chan.c_str(), error); });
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
        std::swap(quality, m_qualityTag);
    }
    m_thread.cancel(quality);
    endPlays();
    if (std::shared_ptr<Publish> publish = takePublish())
        m_thread.post([this, publish] { stopCapture(publish); });
    report([user, chan](ZEGO::AV::IZegoLiveCallback *cb) { cb->OnLogoutChannel(user.c_str(), chan.c_str(), 0); });
    return true;
}

} // namespace zegoavkit
