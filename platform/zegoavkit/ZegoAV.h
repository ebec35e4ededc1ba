#pragma once

#include <cstdint>

#include "platform/zegoavkit/ZegoAVDefines.h"

namespace AVE {
class VideoCaptureFactory;
}

// The live kit's functions. Each returns at once and forwards to the kit
// currently installed (zegoavkit::currentKit()); reports arrive later on the
// kit's own thread through the IZegoLiveCallback set with SetCallback.
namespace ZEGO {
namespace AV {

class IZegoLiveCallback;

// Set-up.
bool SetLogLevel(int level, const char *logDir);
bool SetCallback(IZegoLiveCallback *callback);
bool SetVideoCaptureFactory(AVE::VideoCaptureFactory *factory);
bool SetUseTestEnv(bool useTestEnv);
bool InitSDK(uint32_t appId, const unsigned char *signKey, int keyLength);
bool SetVideoBitrate(int bitrate);
bool SetVideoFPS(int fps);

// Devices. A list belongs to the kit and goes back through FreeDeviceList;
// an empty list is null with count 0.
DeviceInfo *GetAudioDeviceList(AudioDeviceType type, int &count);
DeviceInfo *GetVideoDeviceList(int &count);
void FreeDeviceList(DeviceInfo *list);

// Channel and streams.
bool LoginChannel(const char *userId, const char *userName, const char *channel, int netType);
bool LogoutChannel();
bool StartPublish(const char *title, const char *streamId, const char *mixStreamId, int a, int b, int c);
bool StopPublish(int flag);
bool PlayStream(const char *streamId, unsigned int view);
bool StopPlayStream(const char *streamId);

// Views and media.
bool SetView(void *nativeWindow, unsigned int view);
bool SetViewMode(int mode, unsigned int view);
bool SetPlayVolume(int volume);
bool SetVideoEncodeResolution(int width, int height);
bool EnableMic(bool enable);
bool EnableOSAux(bool enable);
bool EnableCamera(bool enable);

} // namespace AV
} // namespace ZEGO
