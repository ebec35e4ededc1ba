#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/zegoavkit/CallbackThread.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/VideoCapture.h"

namespace zegoavkit {

// One request as the recording kit saw it.
struct KitCall {
    std::string name;              // the ZEGO::AV function, e.g. "InitSDK"
    std::vector<std::string> args; // in order, as text (see RecordingKit)
    std::thread::id thread;        // the caller's thread
};

// A frame the kit's capture client received.
struct CapturedFrame {
    std::vector<char> bytes;
    AVE::VideoCaptureFormat format;
    uint64_t timestamp = 0;
    unsigned int scale = 0;
};

// The capture client the recording kit starts devices with: it keeps every
// frame and counts releases.
class RecordingCaptureClient : public AVE::VideoCaptureDevice::Client
{
public:
    void OnFrame(const char *data, int length, const AVE::VideoCaptureFormat &format, uint64_t timestamp,
                 unsigned int scale) override;
    void Release() override;

    std::vector<CapturedFrame> frames() const;
    int frameCount() const;
    int releases() const;

private:
    mutable std::mutex m_mutex;
    std::vector<CapturedFrame> m_frames;
    int m_releases = 0;
};

// A kit for tests: it records every request with its arguments and thread,
// answers true unless a failure was switched on for that request, and hands
// out the device lists the test set.
//
// Arguments are recorded as text: ints in decimal, bools "true"/"false",
// strings as they are ("<null>" for a null pointer), other pointers as
// ptrText() gives them, the signing key as its raw bytes.
class RecordingKit : public Kit
{
public:
    using Device = std::pair<std::string, std::string>; // id, name

    RecordingKit();
    ~RecordingKit() override;

    // Makes the named request ("SetLogLevel", "SetCallback", "InitSDK", or
    // any other returning bool) answer false.
    void setFail(const std::string &call, bool fail);

    // Lists the kit hands out; an empty list is given as null, count 0.
    void setAudioDevices(ZEGO::AV::AudioDeviceType type, const std::vector<Device> &devices);
    void setVideoDevices(const std::vector<Device> &devices);

    std::vector<KitCall> calls() const;
    std::vector<std::string> callNames() const;
    void clearCalls();
    // Lists handed out and not yet freed.
    int liveLists() const;

    static std::string ptrText(const void *p);

    // Reports, fired only when the test asks, on the kit's own thread, in
    // order. An empty channel or user stands for the last LoginChannel's.
    struct Addresses {
        std::vector<std::string> rtmp, flv, hls;
    };
    void fireLoginChannel(unsigned int error, const std::string &channel = {}, const std::string &userId = {});
    void fireLogoutChannel(unsigned int error, const std::string &channel = {}, const std::string &userId = {});
    void firePublishState(int state, const std::string &streamId, const Addresses &addresses = {},
                          const std::string &channel = {});
    void firePlayState(int state, const std::string &streamId, const std::string &channel = {});
    void fireQuality(bool publish, const std::string &streamId, int quality, double fps, double kbps);
    // Drives the registered capture factory on the kit's thread: Create("")
    // and AllocateAndStart with captureClient(); then StopCapture and Destroy.
    void startCapture();
    void stopCapture();
    RecordingCaptureClient &captureClient() { return m_client; }
    AVE::VideoCaptureDevice *captureDevice() const;
    // Nothing fired is still pending or running.
    bool idle() const { return m_thread.idle(); }
    std::thread::id kitThread() const { return m_thread.id(); }

    ZEGO::AV::IZegoLiveCallback *callback() const;
    AVE::VideoCaptureFactory *captureFactory() const;

    bool SetLogLevel(int level, const char *logDir) override;
    bool SetCallback(ZEGO::AV::IZegoLiveCallback *callback) override;
    bool SetVideoCaptureFactory(AVE::VideoCaptureFactory *factory) override;
    bool SetUseTestEnv(bool useTestEnv) override;
    bool InitSDK(uint32_t appId, const unsigned char *signKey, int keyLength) override;
    bool SetVideoBitrate(int bitrate) override;
    bool SetVideoFPS(int fps) override;

    ZEGO::AV::DeviceInfo *GetAudioDeviceList(ZEGO::AV::AudioDeviceType type, int &count) override;
    ZEGO::AV::DeviceInfo *GetVideoDeviceList(int &count) override;
    void FreeDeviceList(ZEGO::AV::DeviceInfo *list) override;

    bool LoginChannel(const char *userId, const char *userName, const char *channel, int netType) override;
    bool LogoutChannel() override;
    bool StartPublish(const char *title, const char *streamId, const char *mixStreamId, int a, int b,
                      int c) override;
    bool StopPublish(int flag) override;
    bool PlayStream(const char *streamId, unsigned int view) override;
    bool StopPlayStream(const char *streamId) override;

    bool SetView(void *nativeWindow, unsigned int view) override;
    bool SetViewMode(int mode, unsigned int view) override;
    bool SetPlayVolume(int volume) override;
    bool SetVideoEncodeResolution(int width, int height) override;
    bool EnableMic(bool enable) override;
    bool EnableOSAux(bool enable) override;
    bool EnableCamera(bool enable) override;

private:
    bool record(const std::string &name, std::vector<std::string> args);
    ZEGO::AV::DeviceInfo *makeList(const std::vector<Device> &devices, int &count);
    // Posts one report to the kit's thread. There it takes the registered
    // callback (counted as a report in progress) and the last channel and
    // user for an empty channel or user, then calls report with them; with
    // no callback registered nothing is called.
    using Report = std::function<void(ZEGO::AV::IZegoLiveCallback *cb, const std::string &userId,
                                      const std::string &channel)>;
    void fire(const std::string &channel, const std::string &userId, Report report);

    mutable std::mutex m_mutex;
    std::vector<KitCall> m_calls;
    std::set<std::string> m_failing;
    std::map<int, std::vector<Device>> m_audio;
    std::vector<Device> m_video;
    std::set<ZEGO::AV::DeviceInfo *> m_lists;
    ZEGO::AV::IZegoLiveCallback *m_callback = nullptr;
    AVE::VideoCaptureFactory *m_factory = nullptr;
    AVE::VideoCaptureDevice *m_device = nullptr;
    std::string m_lastUser;
    std::string m_lastChannel;
    RecordingCaptureClient m_client;
    std::atomic<int> m_inReport{0};
    CallbackThread m_thread; // last: stops before the members its tasks use go
};

} // namespace zegoavkit
