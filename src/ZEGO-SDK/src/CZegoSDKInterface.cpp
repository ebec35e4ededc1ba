#include "ZEGO-SDK/src/CZegoSDKInterface.h"

#include <new>

#include <QString>

#include "ZEGO-SDK/src/CaptureFactoryImpl.h"
#include "ZEGO-SDK/src/ZegoCredentials.h"
#include "platform/zegoavkit/ZegoAV.h"

namespace {
constexpr int KitLogLevel = 4;
constexpr int VideoBitrate = 1024000;
constexpr int VideoFps = 25;
} // namespace

CZegoSDKInterface::CZegoSDKInterface()
    : m_captureFactory(new CaptureFactoryImpl)
{
}

CZegoSDKInterface::~CZegoSDKInterface()
{
    if (m_initialised.load()) {
        // The kit must not report to, or capture through, a wrapper that is gone.
        ZEGO::AV::SetCallback(nullptr);
        ZEGO::AV::SetVideoCaptureFactory(nullptr);
    }
    std::lock_guard<std::mutex> lock(m_listMutex);
    freeList(m_audioInput);
    freeList(m_audioOutput);
    freeList(m_video);
}

CZegoSDKInterface *CZegoSDKInterface::GetInstance()
{
    static CZegoSDKInterface *instance = new (std::nothrow) CZegoSDKInterface;
    return instance;
}

bool CZegoSDKInterface::Init()
{
    if (m_initialised.load())
        return true;

    if (!ZEGO::AV::SetLogLevel(KitLogLevel, QStringLiteral("./").toUtf8().constData()))
        return false;
    if (!ZEGO::AV::SetCallback(this))
        return false;
    ZEGO::AV::SetVideoCaptureFactory(m_captureFactory.get());
    ZEGO::AV::SetUseTestEnv(false);

    const ZegoCredentials credentials = ZegoCredentialsSource::current();
    ZEGO::AV::InitSDK(credentials.appId, reinterpret_cast<const unsigned char *>(credentials.signKey.data()),
                      int(credentials.signKey.size()));

    ZEGO::AV::SetVideoBitrate(VideoBitrate);
    ZEGO::AV::SetVideoFPS(VideoFps);

    int count = 0;
    GetAudioDeviceList(0, count);
    GetAudioDeviceList(1, count);
    GetVideoDeviceList(count);

    m_initialised.store(true);
    return true;
}

void CZegoSDKInterface::freeList(DeviceList &held)
{
    if (held.list)
        ZEGO::AV::FreeDeviceList(held.list);
    held = DeviceList();
}

ZEGO::AV::DeviceInfo *CZegoSDKInterface::GetAudioDeviceList(int kind, int &count)
{
    const ZEGO::AV::AudioDeviceType type = kind == 0 ? ZEGO::AV::AudioDevice_Input : ZEGO::AV::AudioDevice_Output;
    std::lock_guard<std::mutex> lock(m_listMutex);
    DeviceList &held = kind == 0 ? m_audioInput : m_audioOutput;
    freeList(held);
    int n = 0;
    held.list = ZEGO::AV::GetAudioDeviceList(type, n);
    held.count = held.list ? n : 0;
    count = held.count;
    return held.list;
}

ZEGO::AV::DeviceInfo *CZegoSDKInterface::GetVideoDeviceList(int &count)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    freeList(m_video);
    int n = 0;
    m_video.list = ZEGO::AV::GetVideoDeviceList(n);
    m_video.count = m_video.list ? n : 0;
    count = m_video.count;
    return m_video.list;
}
