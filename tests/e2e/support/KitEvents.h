#pragma once

// What a live kit reports, kept as lines ("play 0 release-3001", "publish 1
// release-3001", "login 0") and passed on to another receiver when one is
// set. The kit's program-side twin: the kit the program runs on, with its
// reports tapped on their way to the program's wrapper.

#include "platform/zegoavkit/LocalKit.h"
#include "platform/zegoavkit/ZegoLiveCallback.h"

#include <mutex>
#include <string>
#include <vector>

class KitEvents : public ZEGO::AV::IZegoLiveCallback
{
public:
    void setInner(ZEGO::AV::IZegoLiveCallback *inner);

    std::vector<std::string> lines() const;
    bool has(const std::string &line) const;
    // The newest "play" line of the stream, empty when none.
    std::string lastPlay(const std::string &streamId) const;
    void clear();

    void OnLoginChannel(const char *userId, const char *channelId, unsigned int errorCode) override;
    void OnLogoutChannel(const char *userId, const char *channelId, unsigned int errorCode) override;
    void OnPublishStateUpdate(const char *userId, const char *channelId, ZEGO::AV::ZegoAVAPIState state,
                              const char *streamId, const ZEGO::AV::ZegoStreamInfo &info) override;
    void OnPlayStateUpdate(const char *userId, const char *channelId, ZEGO::AV::ZegoAVAPIState state,
                           const char *streamId) override;
    void OnPlayQualityUpdate(const char *streamId, int quality, double videoFPS, double videoKBS) override;
    void OnPublishQulityUpdate(const char *streamId, int quality, double videoFPS, double videoKBS) override;
    void OnDisconnected(const char *userId, const char *channelId, unsigned int errorCode) override;

private:
    void add(const std::string &line);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    ZEGO::AV::IZegoLiveCallback *m_inner = nullptr;
};

// The in-process kit on the shared stream hub, its reports tapped.
class TappedKit : public zegoavkit::LocalKit
{
public:
    TappedKit();
    bool SetCallback(ZEGO::AV::IZegoLiveCallback *callback) override;
    KitEvents &events() { return m_events; }

private:
    KitEvents m_events;
};
