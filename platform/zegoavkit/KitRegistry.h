#pragma once

#include <cstdint>
#include <memory>

#include "platform/zegoavkit/ZegoAVDefines.h"

namespace AVE {
class VideoCaptureFactory;
}
namespace ZEGO {
namespace AV {
class IZegoLiveCallback;
}
} // namespace ZEGO

namespace zegoavkit {

// One implementation of the live kit. The ZEGO::AV functions forward to the
// installed one; the program runs on the in-process kit, tests install a
// recording kit before the wrapper's Init.
class Kit
{
public:
    virtual ~Kit();

    virtual bool SetLogLevel(int level, const char *logDir) = 0;
    virtual bool SetCallback(ZEGO::AV::IZegoLiveCallback *callback) = 0;
    virtual bool SetVideoCaptureFactory(AVE::VideoCaptureFactory *factory) = 0;
    virtual bool SetUseTestEnv(bool useTestEnv) = 0;
    virtual bool InitSDK(uint32_t appId, const unsigned char *signKey, int keyLength) = 0;
    virtual bool SetVideoBitrate(int bitrate) = 0;
    virtual bool SetVideoFPS(int fps) = 0;

    virtual ZEGO::AV::DeviceInfo *GetAudioDeviceList(ZEGO::AV::AudioDeviceType type, int &count) = 0;
    virtual ZEGO::AV::DeviceInfo *GetVideoDeviceList(int &count) = 0;
    virtual void FreeDeviceList(ZEGO::AV::DeviceInfo *list) = 0;

    virtual bool LoginChannel(const char *userId, const char *userName, const char *channel, int netType) = 0;
    virtual bool LogoutChannel() = 0;
    virtual bool StartPublish(const char *title, const char *streamId, const char *mixStreamId, int a, int b,
                              int c) = 0;
    virtual bool StopPublish(int flag) = 0;
    virtual bool PlayStream(const char *streamId, unsigned int view) = 0;
    virtual bool StopPlayStream(const char *streamId) = 0;

    virtual bool SetView(void *nativeWindow, unsigned int view) = 0;
    virtual bool SetViewMode(int mode, unsigned int view) = 0;
    virtual bool SetPlayVolume(int volume) = 0;
    virtual bool SetVideoEncodeResolution(int width, int height) = 0;
    virtual bool EnableMic(bool enable) = 0;
    virtual bool EnableOSAux(bool enable) = 0;
    virtual bool EnableCamera(bool enable) = 0;
};

// Replaces the kit the ZEGO::AV functions reach; null puts the in-process
// kit back. A kit stays alive while a call into it runs.
void installKit(std::shared_ptr<Kit> kit);

// The installed kit; the in-process kit when none was installed.
std::shared_ptr<Kit> currentKit();

// At the end of the program, while the application object still exists:
// lets go of the installed kit, which stops its thread (a report waiting for
// the GUI is delivered meanwhile). A later call starts a fresh in-process kit.
void shutdownKit();

} // namespace zegoavkit
