#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/zegoavkit/ZegoLiveCallback.h"

class CaptureFactoryImpl;
class CZegoSDKCallBackSignal;
class QString;
class ReplayTimer;

// The program's one door to the live audio/video kit: it starts the kit,
// holds the lesson's channel, role and stream state, builds every stream id
// the kit sees, and receives the kit's reports. One process-wide instance
// (GetInstance); tests construct their own over a kit they installed.
//
// Threads: windows call it on the GUI thread, the kit reports on its own
// thread, the capture threads read the sending and publishing flags. Flags
// are atomic; the texts sit under one mutex that is never held across a kit
// call or an emit.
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
    // Makes GetInstance() return another wrapper (tests; not owned); null
    // goes back to the process-wide one.
    static void InstallInstance(CZegoSDKInterface *wrapper);

    // Starts the kit once. False only when the kit refuses its log level or
    // the callback object. A kit that refuses InitSDK leaves the wrapper
    // initialised but not kit-ready: every later kit operation returns false.
    bool Init();
    bool IsInitialised() const { return m_initialised.load(); }
    // At the end of the program, while the kit is still installed: cancels
    // waiting replays and stops their thread, detaches from the kit (no
    // report reaches the wrapper afterwards; one in progress is waited for)
    // and gives its device lists back. Final: from then on every kit
    // operation returns false without reaching the kit and no report starts
    // a replay. The kit itself is stopped by zegoavkit::shutdownKit().
    void Shutdown();
    bool IsKitReady() const { return m_kitReady.load(); }

    // Where reports go; the process-wide relay unless a test sets its own.
    void SetRelay(CZegoSDKCallBackSignal *relay);
    CZegoSDKCallBackSignal *Relay() const;
    // Replaces the timer that runs replays (before use).
    void SetReplayTimer(std::shared_ptr<ReplayTimer> timer);

    void SetUser(const QString &userId, const QString &userName);
    std::string GetUserId() const;
    std::string GetUserName() const;
    void SetChannel(int classId);
    std::string GetChannel() const;
    void SetRole(int role);
    int GetRole() const { return m_role.load(); }
    bool SetVideoSending(bool sending);
    bool IsVideoSending() const { return m_videoSending.load(); }
    bool IsPublishing() const { return m_publishing.load(); }
    bool IsLoggedIn() const { return m_loggedIn.load(); }
    bool IsMainPlaying() const { return m_mainPlaying.load(); }
    bool IsOnWheatPlaying() const { return m_onMicPlaying.load(); }
    void SetAutoReplay(bool on);
    bool IsAutoReplay() const { return m_autoReplay.load(); }
    void SetOnWheatReplay(bool on);
    std::string GetOnWheatUser() const;

    bool LoginChannel(const char *channel, int netType);
    bool LogoutChannel();
    bool PublishLessonStream(const char *title, const char *name, const char *mixStreamId, int a, int b, int c);
    bool StartPublish(const char *title, const char *streamId, const char *mixStreamId, int a, int b, int c);
    bool StopPublish(int flag);
    bool PlayLessonStream(const char *name, unsigned int view);
    bool StopLessonStream(const char *id);
    bool StartOnWheatPublish(const char *userId);
    bool PlayOnWheatStream(const char *userId);

    bool SetView(void *nativeWindow, unsigned int view);
    bool SetViewMode(int mode, unsigned int view);
    bool SetPlayVolume(int volume);
    bool SetVideoEncodeResolution(int width, int height);
    bool EnableMic(bool enable);
    bool EnableOSAux(bool enable);
    bool EnableCamera(bool enable);

    // Device lists as last fetched from the kit (kind 0 microphones, any
    // other speakers); each call frees the held list of that kind first.
    // No list is null with count 0.
    ZEGO::AV::DeviceInfo *GetAudioDeviceList(int kind, int &count);
    ZEGO::AV::DeviceInfo *GetVideoDeviceList(int &count);

    CaptureFactoryImpl *captureFactory() const { return m_captureFactory.get(); }

    // The kit's reports.
    void OnLoginChannel(const char *userId, const char *channelId, unsigned int errorCode) override;
    void OnLogoutChannel(const char *userId, const char *channelId, unsigned int errorCode) override;
    void OnPublishStateUpdate(const char *userId, const char *channelId, ZEGO::AV::ZegoAVAPIState state,
                              const char *streamId, const ZEGO::AV::ZegoStreamInfo &info) override;
    void OnPlayStateUpdate(const char *userId, const char *channelId, ZEGO::AV::ZegoAVAPIState state,
                           const char *streamId) override;
    void OnPlayQualityUpdate(const char *streamId, int quality, double videoFPS, double videoKBS) override;
    void OnPublishQulityUpdate(const char *streamId, int quality, double videoFPS, double videoKBS) override;
    void OnDisconnected(const char *userId, const char *channelId, unsigned int errorCode) override;

    // Replays of a failed stream wait this long, doubling while it keeps
    // failing, up to the limit; a begun play resets it.
    static constexpr std::chrono::milliseconds FirstReplayDelay{1000};
    static constexpr std::chrono::milliseconds MaxReplayDelay{8000};

private:
    struct DeviceList {
        ZEGO::AV::DeviceInfo *list = nullptr;
        int count = 0;
    };
    struct Replay {
        std::chrono::milliseconds nextDelay = FirstReplayDelay;
        uint64_t timerId = 0;
        bool main = false;
    };
    enum class StreamKind { Main, OnWheat, Other };

    void freeList(DeviceList &held);
    StreamKind classify(const std::string &streamId) const;
    void scheduleReplay(const std::string &streamId, unsigned int view, bool main);
    void runReplay(const std::string &streamId, unsigned int view, bool main, uint64_t loginSeq, uint64_t timerId);
    void resetReplay(const std::string &streamId);
    enum class CancelWhich { All, Main, OnWheat };
    void cancelReplays(CancelWhich which);
    void cancelReplay(const std::string &streamId);
    std::shared_ptr<ReplayTimer> replayTimer();

    std::unique_ptr<CaptureFactoryImpl> m_captureFactory;

    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_shutDown{false}; // set under m_mutex
    std::atomic<bool> m_kitReady{false};
    std::atomic<bool> m_loggedIn{false};
    std::atomic<bool> m_mainPlaying{false};
    std::atomic<bool> m_onMicPlaying{false};
    std::atomic<bool> m_autoReplay{false};
    std::atomic<bool> m_onMicReplay{false};
    std::atomic<bool> m_publishing{false};
    std::atomic<bool> m_publishRequested{false}; // a publish asked for, not yet reported
    std::atomic<bool> m_videoSending{false};
    std::atomic<int> m_role{0};
    std::atomic<CZegoSDKCallBackSignal *> m_relay{nullptr};

    mutable std::mutex m_mutex; // the texts below, the login numbers and replays
    std::string m_userId;
    std::string m_userName;
    std::string m_channel;
    std::string m_onMicUser;
    std::string m_rtmp, m_flv, m_hls;
    uint64_t m_loginSeq = 0;
    std::deque<uint64_t> m_pendingLogouts; // login number at each kit logout
    // Logins asked for whose report has not come, in order, and those of
    // them a logout took back: their report changes nothing.
    std::deque<uint64_t> m_loginsInFlight;
    std::set<uint64_t> m_cancelledLogins;
    // The stream of the publish asked for, and publishes stopped before
    // their start was reported (by stream id): that report changes nothing.
    std::string m_requestedStream;
    std::map<std::string, int> m_stoppedPublishes;
    std::map<std::string, Replay> m_replays;
    std::shared_ptr<ReplayTimer> m_replayTimer;

    std::mutex m_listMutex;
    DeviceList m_audioInput;
    DeviceList m_audioOutput;
    DeviceList m_video;
};
