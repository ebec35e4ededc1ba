#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QImage>

#include "platform/zegoavkit/CallbackThread.h"
#include "platform/zegoavkit/KitRegistry.h"

namespace zegoavkit {

class HubStream;
class RtmpPlayer;
class RtmpPublisher;
struct PublishControls;
struct RtmpKitViews;

// The kit that carries streams between programs over an RTMP server (nginx
// with its RTMP module): a publish sends the program's frames as H.264 and
// the microphone as AAC to <server>/<stream id>, a play reads one back,
// shows its pictures over the view's window and plays its sound. It keeps
// the in-process kit's contract: requests check their arguments, queue their
// report and return; reports run in order on the kit's one callback thread
// with no kit lock held; each publish and each play has a thread of its own
// whose network waits are bounded.
//
// One source file per area: RtmpKit.cpp (construction, reports, set-up,
// devices, login and channel), RtmpKitPublish.cpp (publish),
// RtmpKitPlay.cpp (play and the views), RtmpKitQuality.cpp (quality
// reports); RtmpKitParts.h holds what they share.
class RtmpKit : public Kit
{
public:
    // serverUrl: "rtmp://host[:port]/app" (see normalizedStreamUrl); an
    // invalid one leaves the kit refusing every publish and play.
    explicit RtmpKit(const std::string &serverUrl);
    ~RtmpKit() override;

    static constexpr int QualityIntervalMs = 3000;

    const std::string &serverUrl() const { return m_server; }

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
    // False, with no report and no connection, for a stream id outside
    // [A-Za-z0-9_-]{1,64}.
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

    // The newest picture played in a view (null when none).
    QImage picture(unsigned int view) const;
    // Delay figure of the play in a view (ms), -1 when nothing plays there.
    int playDelay(unsigned int view) const;
    bool idle() const { return m_thread.idle(); }
    std::thread::id callbackThread() const { return m_thread.id(); }

private:
    struct Publish;
    struct Play {
        uint64_t serial = 0;
        std::string streamId;
        std::shared_ptr<HubStream> pictures;
        std::shared_ptr<RtmpPlayer> player;
        uint64_t lastFrames = 0;
        uint64_t lastBytes = 0;
    };
    struct Anchor;

    using Report = std::function<void(ZEGO::AV::IZegoLiveCallback *)>;
    void report(Report fn, int delayMs = 0);
    void deliver(const Report &fn);
    void waitForReports();
    void startCapture(const std::shared_ptr<Publish> &publish); // callback thread
    void publishBegun(const std::shared_ptr<Publish> &publish);  // callback thread
    void publishFinished(const std::shared_ptr<Publish> &publish, int state); // callback thread
    void stopCapture(const std::shared_ptr<Publish> &publish);
    std::shared_ptr<Publish> takePublish();
    void playBegun(unsigned int view, uint64_t serial);              // callback thread
    void playFinished(unsigned int view, uint64_t serial, int state); // callback thread
    void endPlay(Play &play);
    void endPlays();
    void qualityTick();
    void showView(unsigned int view, void *window, std::shared_ptr<HubStream> stream, int mode);
    void clearView(unsigned int view);
    void reapWorkers();

    const std::string m_server; // empty when the address was refused
    std::shared_ptr<RtmpKitViews> m_views; // its content: GUI thread only
    std::shared_ptr<Anchor> m_anchor;
    std::shared_ptr<PublishControls> m_controls;
    std::shared_ptr<std::atomic<int>> m_volume;

    mutable std::mutex m_mutex;
    ZEGO::AV::IZegoLiveCallback *m_callback = nullptr;
    AVE::VideoCaptureFactory *m_factory = nullptr;
    std::map<ZEGO::AV::DeviceInfo *, int> m_lists;
    std::map<unsigned int, void *> m_viewWindows;
    std::map<unsigned int, int> m_viewModes;
    std::map<unsigned int, Play> m_plays; // by view
    std::shared_ptr<Publish> m_publish;
    // Stream threads asked to stop and not yet seen ended. A publish stays
    // here until its thread's last report has been made.
    std::vector<std::shared_ptr<Publish>> m_endingPublishes;
    std::vector<std::shared_ptr<RtmpPlayer>> m_endingPlayers;
    std::string m_userId;
    std::string m_channel;
    bool m_loggedIn = false;
    bool m_ready = false;
    int m_logLevel = 0;
    int m_bitrate = 1024000;
    int m_fps = 25;
    int m_width = 640;
    int m_height = 480;
    bool m_testEnv = false;
    uint64_t m_qualityTag = 0;
    uint64_t m_nextSerial = 0;

    std::atomic<int> m_inReport{0};
    CallbackThread m_thread; // last: stopped first
};

} // namespace zegoavkit
