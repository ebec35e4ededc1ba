/*
 * A kit for tests that logs every request, with its arguments as text and the caller's thread id,
 * under one mutex, and answers false only for names switched on with setFail. Device lists are
 * built from the pairs the test set and are tracked until freed, so liveLists reveals lists that
 * were never freed. Requests never trigger reports or capture on their own; the test calls the
 * fire methods or startCapture/stopCapture, which post tasks to m_thread. There each report reads
 * the registered callback under the mutex and counts itself in m_inReport, which lets SetCallback
 * wait until a running report has finished.
 */
#include "platform/zegoavkit/fake/RecordingKit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QThread>

#include "platform/zegoavkit/ZegoLiveCallback.h"

namespace zegoavkit {

namespace {

// A null C string is recorded as "<null>" because building a std::string from a null pointer is
// undefined.
std::string text(const char *s) { return s ? std::string(s) : std::string("<null>"); }
std::string text(bool b) { return b ? "true" : "false"; }
std::string text(int v) { return std::to_string(v); }
std::string text(unsigned int v) { return std::to_string(v); }

// Marks the end of a report in progress when it goes out of scope.
struct InReport {
    // A null counter means no report was counted, so there is nothing to undo; the destructor also
    // runs if the report throws.
    explicit InReport(std::atomic<int> *counter) : m_counter(counter) {}
    ~InReport()
    {
        if (m_counter)
            --*m_counter;
    }
    std::atomic<int> *m_counter;
};

// Copies at most 511 bytes and always terminates the field, so a 600-byte id keeps only its first
// 511 bytes.
void copyField(char (&field)[512], const std::string &value)
{
    const size_t n = std::min(value.size(), sizeof field - 1);
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
}

} // namespace

// The bytes are copied before the lock is taken, which keeps the critical section short. A null or
// empty buffer still adds a frame with no bytes, so the frame count matches the number of
// deliveries.
void RecordingCaptureClient::OnFrame(const char *data, int length, const AVE::VideoCaptureFormat &format,
                                     uint64_t timestamp, unsigned int scale)
{
    CapturedFrame f;
    if (data && length > 0)
        f.bytes.assign(data, data + length);
    f.format = format;
    f.timestamp = timestamp;
    f.scale = scale;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back(std::move(f));
}

void RecordingCaptureClient::Release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_releases;
}

// Returns a copy taken under the lock, so a test can inspect it while the capture thread keeps
// appending.
std::vector<CapturedFrame> RecordingCaptureClient::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

int RecordingCaptureClient::frameCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_frames.size());
}

int RecordingCaptureClient::releases() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_releases;
}

RecordingKit::RecordingKit() = default;

// The thread is stopped first so that no posted report or capture task runs while the lists are
// freed. Lists the code under test never freed are deleted here.
RecordingKit::~RecordingKit()
{
    m_thread.stop();
    for (ZEGO::AV::DeviceInfo *list : m_lists)
        delete[] list;
}

// The text of %p depends on the implementation, so a test should compare against ptrText of the
// same pointer, not against a literal.
std::string RecordingKit::ptrText(const void *p)
{
    if (!p)
        return "<null>";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// The key is the exact request name that record() looks up; an unknown name is stored but never
// matches.
void RecordingKit::setFail(const std::string &call, bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fail)
        m_failing.insert(call);
    else
        m_failing.erase(call);
}

// The map is keyed by the enum value; a type that was never set is read back as an empty list.
void RecordingKit::setAudioDevices(ZEGO::AV::AudioDeviceType type, const std::vector<Device> &devices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_audio[int(type)] = devices;
}

void RecordingKit::setVideoDevices(const std::vector<Device> &devices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_video = devices;
}

std::vector<KitCall> RecordingKit::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<std::string> RecordingKit::callNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    names.reserve(m_calls.size());
    for (const KitCall &c : m_calls)
        names.push_back(c.name);
    return names;
}

void RecordingKit::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

int RecordingKit::liveLists() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_lists.size());
}

ZEGO::AV::IZegoLiveCallback *RecordingKit::callback() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callback;
}

AVE::VideoCaptureFactory *RecordingKit::captureFactory() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_factory;
}

// Each request is logged before it is answered, failing ones included, so a test sees every
// attempt. The answer is true unless the name was switched on with setFail.
bool RecordingKit::record(const std::string &name, std::vector<std::string> args)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(KitCall{name, std::move(args), std::this_thread::get_id()});
    return m_failing.count(name) == 0;
}

// Must be called with m_mutex held. count is always set; for no devices it is 0 and the result is
// null. For example, two pairs give count 2 and a new two-entry array. Each array is remembered in
// m_lists so that FreeDeviceList and the destructor can tell which lists belong to this kit.
ZEGO::AV::DeviceInfo *RecordingKit::makeList(const std::vector<Device> &devices, int &count)
{
    count = int(devices.size());
    if (devices.empty())
        return nullptr;
    auto *list = new ZEGO::AV::DeviceInfo[devices.size()];
    for (size_t i = 0; i < devices.size(); ++i) {
        copyField(list[i].szDeviceId, devices[i].first);
        copyField(list[i].szDeviceName, devices[i].second);
    }
    m_lists.insert(list);
    return list;
}

bool RecordingKit::SetLogLevel(int level, const char *logDir) { return record("SetLogLevel", {text(level), text(logDir)}); }

// A failing SetCallback keeps the previous receiver and does not wait.
bool RecordingKit::SetCallback(ZEGO::AV::IZegoLiveCallback *callback)
{
    const bool ok = record("SetCallback", {ptrText(callback)});
    if (ok) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_callback = callback;
        }
        // A receiver going away is never called again: wait for a report in
        // progress, delivering queued GUI calls meanwhile on the GUI thread.
        if (!m_thread.onThread()) {
            const bool gui = QCoreApplication::instance()
                             && QThread::currentThread() == QCoreApplication::instance()->thread();
            // The wait stops after two seconds in any case, so a stuck report cannot hang the
            // test; SetCallback then returns regardless.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (m_inReport.load() > 0 && std::chrono::steady_clock::now() < limit) {
                if (gui)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    return ok;
}

// The factory is stored only when the request succeeds; capture tasks read it when they run.
bool RecordingKit::SetVideoCaptureFactory(AVE::VideoCaptureFactory *factory)
{
    const bool ok = record("SetVideoCaptureFactory", {ptrText(factory)});
    if (ok) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_factory = factory;
    }
    return ok;
}

bool RecordingKit::SetUseTestEnv(bool useTestEnv) { return record("SetUseTestEnv", {text(useTestEnv)}); }

// The key is recorded as raw bytes. A null key or a non-positive length is recorded as empty text,
// while keyLength is still recorded as given.
bool RecordingKit::InitSDK(uint32_t appId, const unsigned char *signKey, int keyLength)
{
    std::string key;
    if (signKey && keyLength > 0)
        key.assign(reinterpret_cast<const char *>(signKey), size_t(keyLength));
    return record("InitSDK", {std::to_string(appId), key, text(keyLength)});
}

bool RecordingKit::SetVideoBitrate(int bitrate) { return record("SetVideoBitrate", {text(bitrate)}); }
bool RecordingKit::SetVideoFPS(int fps) { return record("SetVideoFPS", {text(fps)}); }

ZEGO::AV::DeviceInfo *RecordingKit::GetAudioDeviceList(ZEGO::AV::AudioDeviceType type, int &count)
{
    // record() takes m_mutex itself and std::mutex is not recursive, so logging has to happen
    // before the lock here.
    record("GetAudioDeviceList", {text(int(type))});
    std::lock_guard<std::mutex> lock(m_mutex);
    return makeList(m_audio[int(type)], count);
}

ZEGO::AV::DeviceInfo *RecordingKit::GetVideoDeviceList(int &count)
{
    record("GetVideoDeviceList", {});
    std::lock_guard<std::mutex> lock(m_mutex);
    return makeList(m_video, count);
}

void RecordingKit::FreeDeviceList(ZEGO::AV::DeviceInfo *list)
{
    // A null list is logged but nothing is freed.
    record("FreeDeviceList", {ptrText(list)});
    if (!list)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only lists this kit handed out are freed; anything else is a fault the
    // test sees as a left-over list or a recorded call.
    if (m_lists.erase(list))
        delete[] list;
}

// The user and channel are remembered even if the request is then made to fail, so later reports
// fired with an empty channel or user use them.
bool RecordingKit::LoginChannel(const char *userId, const char *userName, const char *channel, int netType)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastUser = text(userId);
        m_lastChannel = text(channel);
    }
    return record("LoginChannel", {text(userId), text(userName), text(channel), text(netType)});
}
bool RecordingKit::LogoutChannel() { return record("LogoutChannel", {}); }
bool RecordingKit::StartPublish(const char *title, const char *streamId, const char *mixStreamId, int a, int b, int c)
{
    return record("StartPublish", {text(title), text(streamId), text(mixStreamId), text(a), text(b), text(c)});
}
bool RecordingKit::StopPublish(int flag) { return record("StopPublish", {text(flag)}); }
bool RecordingKit::PlayStream(const char *streamId, unsigned int view)
{
    return record("PlayStream", {text(streamId), text(view)});
}
bool RecordingKit::StopPlayStream(const char *streamId) { return record("StopPlayStream", {text(streamId)}); }
bool RecordingKit::SetView(void *nativeWindow, unsigned int view)
{
    return record("SetView", {ptrText(nativeWindow), text(view)});
}
bool RecordingKit::SetViewMode(int mode, unsigned int view) { return record("SetViewMode", {text(mode), text(view)}); }
bool RecordingKit::SetPlayVolume(int volume) { return record("SetPlayVolume", {text(volume)}); }
bool RecordingKit::SetVideoEncodeResolution(int width, int height)
{
    return record("SetVideoEncodeResolution", {text(width), text(height)});
}
bool RecordingKit::EnableMic(bool enable) { return record("EnableMic", {text(enable)}); }
bool RecordingKit::EnableOSAux(bool enable) { return record("EnableOSAux", {text(enable)}); }
bool RecordingKit::EnableCamera(bool enable) { return record("EnableCamera", {text(enable)}); }

AVE::VideoCaptureDevice *RecordingKit::captureDevice() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device;
}

// channel, userId and report are captured by value, so the caller's objects may be gone before the
// task runs. The empty-field defaults are resolved when the task runs, so a LoginChannel made
// after fire but before the task runs decides them.
void RecordingKit::fire(const std::string &channel, const std::string &userId, Report report)
{
    m_thread.post([this, channel, userId, report] {
        std::string c = channel, u = userId;
        ZEGO::AV::IZegoLiveCallback *cb = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (c.empty())
                c = m_lastChannel;
            if (u.empty())
                u = m_lastUser;
            cb = m_callback;
            // The count is raised under the same lock under which SetCallback swaps the receiver.
            // Either this report uses the new receiver, or SetCallback sees the count and waits.
            if (cb)
                ++m_inReport;
        }
        InReport done(cb ? &m_inReport : nullptr);
        if (cb)
            report(cb, u, c);
    });
}

void RecordingKit::fireLoginChannel(unsigned int error, const std::string &channel, const std::string &userId)
{
    fire(channel, userId, [error](ZEGO::AV::IZegoLiveCallback *cb, const std::string &u, const std::string &c) {
        cb->OnLoginChannel(u.c_str(), c.c_str(), error);
    });
}

void RecordingKit::fireLogoutChannel(unsigned int error, const std::string &channel, const std::string &userId)
{
    fire(channel, userId, [error](ZEGO::AV::IZegoLiveCallback *cb, const std::string &u, const std::string &c) {
        cb->OnLogoutChannel(u.c_str(), c.c_str(), error);
    });
}

// The user is always left empty, so it comes from the last LoginChannel.
void RecordingKit::firePublishState(int state, const std::string &streamId, const Addresses &addresses,
                                    const std::string &channel)
{
    fire(channel, std::string(),
         [state, streamId, addresses](ZEGO::AV::IZegoLiveCallback *cb, const std::string &u, const std::string &c) {
             ZEGO::AV::ZegoStreamInfo info;
             // At most MaxAddresses entries are passed on: twelve rtmp addresses give the first
             // ten and a count of 10. The pointers point into the lambda's own copy of addresses
             // and stay valid for the duration of the call.
             auto fill = [](const std::vector<std::string> &from, const char **to, unsigned int &count) {
                 count = 0;
                 for (const std::string &a : from) {
                     if (count == ZEGO::AV::ZegoStreamInfo::MaxAddresses)
                         break;
                     to[count++] = a.c_str();
                 }
             };
             fill(addresses.rtmp, info.arrRtmpUrls, info.uiRtmpURLCount);
             fill(addresses.flv, info.arrFlvUrls, info.uiFlvURLCount);
             fill(addresses.hls, info.arrHlsUrls, info.uiHlsURLCount);
             // Any int is cast to the enum unchecked, so a test can send failure states as well as
             // BEGIN and END.
             cb->OnPublishStateUpdate(u.c_str(), c.c_str(), ZEGO::AV::ZegoAVAPIState(state), streamId.c_str(), info);
         });
}

void RecordingKit::firePlayState(int state, const std::string &streamId, const std::string &channel)
{
    fire(channel, std::string(),
         [state, streamId](ZEGO::AV::IZegoLiveCallback *cb, const std::string &u, const std::string &c) {
             cb->OnPlayStateUpdate(u.c_str(), c.c_str(), ZEGO::AV::ZegoAVAPIState(state), streamId.c_str());
         });
}

// Quality reports carry no channel or user; the resolved values are ignored.
void RecordingKit::fireQuality(bool publish, const std::string &streamId, int quality, double fps, double kbps)
{
    fire(std::string(), std::string(),
         [publish, streamId, quality, fps, kbps](ZEGO::AV::IZegoLiveCallback *cb, const std::string &,
                                                 const std::string &) {
             if (publish)
                 cb->OnPublishQulityUpdate(streamId.c_str(), quality, fps, kbps);
             else
                 cb->OnPlayQualityUpdate(streamId.c_str(), quality, fps, kbps);
         });
}

// The factory is read when the task runs, so with no factory registered nothing happens. The
// device is stored before AllocateAndStart, so captureDevice() returns it while it starts, and its
// frames go to m_client.
void RecordingKit::startCapture()
{
    m_thread.post([this] {
        AVE::VideoCaptureFactory *factory = captureFactory();
        if (!factory)
            return;
        AVE::VideoCaptureDevice *device = factory->Create("");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_device = device;
        }
        if (device)
            device->AllocateAndStart(&m_client);
    });
}

// The device is taken and cleared under the lock, so a second stopCapture finds null and returns.
// If no factory is registered by then, the device is stopped but not destroyed.
void RecordingKit::stopCapture()
{
    m_thread.post([this] {
        AVE::VideoCaptureFactory *factory = captureFactory();
        AVE::VideoCaptureDevice *device = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            device = m_device;
            m_device = nullptr;
        }
        if (!device)
            return;
        device->StopCapture();
        if (factory)
            factory->Destroy(device);
    });
}

} // namespace zegoavkit
