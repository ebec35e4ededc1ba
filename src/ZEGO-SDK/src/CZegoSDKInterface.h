#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/zegoavkit/ZegoLiveCallback.h"

class CaptureFactoryImpl;

// The program's one door to the live audio/video kit: it starts the kit,
// holds the lesson's channel and stream state, and receives the kit's
// reports. One process-wide instance (GetInstance); tests construct their own
// over a kit they installed.
class CZegoSDKInterface : public ZEGO::AV::IZegoLiveCallback
{
public:
    CZegoSDKInterface();
    ~CZegoSDKInterface() override;

    CZegoSDKInterface(const CZegoSDKInterface &) = delete;
    CZegoSDKInterface &operator=(const CZegoSDKInterface &) = delete;

    // The process-wide wrapper, created on the first call and never deleted;
    // null only when it cannot be allocated.
    static CZegoSDKInterface *GetInstance();

    // Starts the kit once. False only when the kit refuses its log level or
    // the callback object.
    bool Init();
    bool IsInitialised() const { return m_initialised.load(); }

    // Device lists as last fetched from the kit (kind 0 microphones, any
    // other speakers); each call frees the held list of that kind first.
    ZEGO::AV::DeviceInfo *GetAudioDeviceList(int kind, int &count);
    ZEGO::AV::DeviceInfo *GetVideoDeviceList(int &count);

    CaptureFactoryImpl *captureFactory() const { return m_captureFactory.get(); }

private:
    struct DeviceList {
        ZEGO::AV::DeviceInfo *list = nullptr;
        int count = 0;
    };
    void freeList(DeviceList &held);

    std::unique_ptr<CaptureFactoryImpl> m_captureFactory;
    std::atomic<bool> m_initialised{false};

    std::mutex m_listMutex;
    DeviceList m_audioInput;
    DeviceList m_audioOutput;
    DeviceList m_video;
};
