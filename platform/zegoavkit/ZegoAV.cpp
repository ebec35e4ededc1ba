/*
 * Forwards each ZEGO::AV function to the same-named method of the kit that currentKit() returns at
 * the moment of the call, passing arguments and results through unchanged. The kit is looked up on
 * every call, so installing another kit, such as a recording kit in tests, redirects all later
 * calls without any change to callers.
 */
#include "platform/zegoavkit/ZegoAV.h"

#include "platform/zegoavkit/KitRegistry.h"

namespace ZEGO {
namespace AV {

using zegoavkit::currentKit;

bool SetLogLevel(int level, const char *logDir) { return currentKit()->SetLogLevel(level, logDir); }
bool SetCallback(IZegoLiveCallback *callback) { return currentKit()->SetCallback(callback); }
bool SetVideoCaptureFactory(AVE::VideoCaptureFactory *factory) { return currentKit()->SetVideoCaptureFactory(factory); }
bool SetUseTestEnv(bool useTestEnv) { return currentKit()->SetUseTestEnv(useTestEnv); }
// The sign key is passed as a pointer and a byte length rather than as a C string, so it may
// contain zero bytes.
bool InitSDK(uint32_t appId, const unsigned char *signKey, int keyLength)
{
    return currentKit()->InitSDK(appId, signKey, keyLength);
}
bool SetVideoBitrate(int bitrate) { return currentKit()->SetVideoBitrate(bitrate); }
bool SetVideoFPS(int fps) { return currentKit()->SetVideoFPS(fps); }

// The list comes from whichever kit is current now, and FreeDeviceList goes to whichever kit is
// current then. A list should therefore be freed before another kit is installed; a RecordingKit
// ignores lists it did not hand out.
DeviceInfo *GetAudioDeviceList(AudioDeviceType type, int &count) { return currentKit()->GetAudioDeviceList(type, count); }
DeviceInfo *GetVideoDeviceList(int &count) { return currentKit()->GetVideoDeviceList(count); }
void FreeDeviceList(DeviceInfo *list) { currentKit()->FreeDeviceList(list); }

bool LoginChannel(const char *userId, const char *userName, const char *channel, int netType)
{
    return currentKit()->LoginChannel(userId, userName, channel, netType);
}
bool LogoutChannel() { return currentKit()->LogoutChannel(); }
bool StartPublish(const char *title, const char *streamId, const char *mixStreamId, int a, int b, int c)
{
    return currentKit()->StartPublish(title, streamId, mixStreamId, a, b, c);
}
bool StopPublish(int flag) { return currentKit()->StopPublish(flag); }
// The view is a number, not a window; SetView ties that number to a native window.
bool PlayStream(const char *streamId, unsigned int view) { return currentKit()->PlayStream(streamId, view); }
bool StopPlayStream(const char *streamId) { return currentKit()->StopPlayStream(streamId); }

// The native window handle is passed on as an opaque pointer.
bool SetView(void *nativeWindow, unsigned int view) { return currentKit()->SetView(nativeWindow, view); }
bool SetViewMode(int mode, unsigned int view) { return currentKit()->SetViewMode(mode, view); }
bool SetPlayVolume(int volume) { return currentKit()->SetPlayVolume(volume); }
bool SetVideoEncodeResolution(int width, int height) { return currentKit()->SetVideoEncodeResolution(width, height); }
bool EnableMic(bool enable) { return currentKit()->EnableMic(enable); }
bool EnableOSAux(bool enable) { return currentKit()->EnableOSAux(enable); }
bool EnableCamera(bool enable) { return currentKit()->EnableCamera(enable); }

} // namespace AV
} // namespace ZEGO
