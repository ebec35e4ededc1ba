#pragma once

#include <atomic>
#include <mutex>

#include "platform/zegoavkit/KitRegistry.h"

namespace zegoavkit {

// The in-process kit the program runs on: it accepts every request and, with
// no devices of its own, gives empty device lists.
class LocalKit : public Kit
{
public:
    LocalKit();
    ~LocalKit() override;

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
    mutable std::mutex m_mutex;
    ZEGO::AV::IZegoLiveCallback *m_callback = nullptr;
    AVE::VideoCaptureFactory *m_factory = nullptr;
    int m_logLevel = 0;
    int m_bitrate = 0;
    int m_fps = 0;
    int m_playVolume = 100;
    bool m_testEnv = false;
    bool m_ready = false;
};

} // namespace zegoavkit
