#pragma once

#include <cstdint>

#include "platform/zegoavkit/ZegoAVDefines.h"

namespace ZEGO {
namespace AV {

// The kit's reports. The kit calls these on its own threads, never inside the
// request that caused them, and with none of its locks held. Every operation
// has an empty default so that a receiver overrides only what it uses; the
// reserved ones are reports the program never acts on.
class IZegoLiveCallback
{
public:
    virtual ~IZegoLiveCallback() = default;

    virtual void Reserved1(uint32_t, uint32_t, uint32_t) {}
    virtual void Reserved2(uint32_t, uint32_t) {}
    virtual void Reserved3(uint32_t) {}
    virtual void Reserved4(uint32_t, uint32_t) {}
    virtual void OnLoginChannel(const char *userId, const char *channelId, unsigned int errorCode)
    {
        (void)userId, (void)channelId, (void)errorCode;
    }
    virtual void OnLogoutChannel(const char *userId, const char *channelId, unsigned int errorCode)
    {
        (void)userId, (void)channelId, (void)errorCode;
    }
    virtual void Reserved7(uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void OnPublishStateUpdate(const char *userId, const char *channelId, ZegoAVAPIState state,
                                      const char *streamId, const ZegoStreamInfo &info)
    {
        (void)userId, (void)channelId, (void)state, (void)streamId, (void)info;
    }
    virtual void Reserved9(uint32_t, uint32_t, uint32_t) {}
    virtual void OnPlayStateUpdate(const char *userId, const char *channelId, ZegoAVAPIState state,
                                   const char *streamId)
    {
        (void)userId, (void)channelId, (void)state, (void)streamId;
    }
    virtual void OnPlayQualityUpdate(const char *streamId, int quality, double videoFPS, double videoKBS)
    {
        (void)streamId, (void)quality, (void)videoFPS, (void)videoKBS;
    }
    virtual void OnPublishQulityUpdate(const char *streamId, int quality, double videoFPS, double videoKBS)
    {
        (void)streamId, (void)quality, (void)videoFPS, (void)videoKBS;
    }
    virtual void OnDisconnected(const char *userId, const char *channelId, unsigned int errorCode)
    {
        (void)userId, (void)channelId, (void)errorCode;
    }
    virtual void Reserved14(uint32_t, uint32_t) {}
    virtual void Reserved15(uint32_t, uint32_t) {}
    virtual void Reserved16(uint32_t, uint32_t, uint32_t) {}
    virtual void Reserved17() {}
};

} // namespace AV
} // namespace ZEGO
