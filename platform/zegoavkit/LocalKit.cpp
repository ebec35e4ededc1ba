#include "platform/zegoavkit/LocalKit.h"

namespace zegoavkit {

namespace {
constexpr int SignKeyLength = 32;
}

LocalKit::LocalKit() = default;
LocalKit::~LocalKit() = default;

bool LocalKit::SetLogLevel(int level, const char *)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logLevel = level;
    return true;
}

bool LocalKit::SetCallback(ZEGO::AV::IZegoLiveCallback *callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = callback;
    return true;
}

bool LocalKit::SetVideoCaptureFactory(AVE::VideoCaptureFactory *factory)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_factory = factory;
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

ZEGO::AV::DeviceInfo *LocalKit::GetAudioDeviceList(ZEGO::AV::AudioDeviceType, int &count)
{
    count = 0;
    return nullptr;
}

ZEGO::AV::DeviceInfo *LocalKit::GetVideoDeviceList(int &count)
{
    count = 0;
    return nullptr;
}

void LocalKit::FreeDeviceList(ZEGO::AV::DeviceInfo *list)
{
    delete[] list;
}

bool LocalKit::LoginChannel(const char *, const char *, const char *, int) { return true; }
bool LocalKit::LogoutChannel() { return true; }
bool LocalKit::StartPublish(const char *, const char *, const char *, int, int, int) { return true; }
bool LocalKit::StopPublish(int) { return true; }
bool LocalKit::PlayStream(const char *, unsigned int) { return true; }
bool LocalKit::StopPlayStream(const char *) { return true; }
bool LocalKit::SetView(void *, unsigned int) { return true; }
bool LocalKit::SetViewMode(int, unsigned int) { return true; }

bool LocalKit::SetPlayVolume(int volume)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_playVolume = volume;
    return true;
}

bool LocalKit::SetVideoEncodeResolution(int, int) { return true; }
bool LocalKit::EnableMic(bool) { return true; }
bool LocalKit::EnableOSAux(bool) { return true; }
bool LocalKit::EnableCamera(bool) { return true; }

} // namespace zegoavkit
