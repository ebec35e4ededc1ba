#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/zegoavkit/CallbackThread.h"
#include "platform/zegoavkit/KitRegistry.h"

namespace zegoavkit {

class StreamHub;
class HubStream;
struct LocalKitViews;

// The in-process kit the program runs on. Requests check their arguments,
// queue their report and return; reports run on the kit's one callback
// thread, in order, with no kit lock held. A publish takes its frames from the
// program's capture factory and puts them into the stream hub; a play shows
// the hub's pictures of that stream over the view's window. Streams play only
// within the process, and without sound.
//
// Nothing of the GUI is touched before a view is set, so the kit can start
// before the application object exists.
class LocalKit : public Kit
{
public:
    explicit LocalKit(std::shared_ptr<StreamHub> hub = nullptr);
    ~LocalKit() override;

    // How long a play of a stream nobody publishes waits before it fails, and
    // how often quality is reported.
    static constexpr int NoStreamDelayMs = 1000;
    static constexpr int QualityIntervalMs = 3000;

    bool SetLogLevel(int level, const char *logDir) override;
    // Waits for a report in progress (delivering queued GUI calls meanwhile
    // when called on the GUI thread), so that a receiver going away is never
    // called again.
    bool SetCallback(ZEGO::AV::IZegoLiveCallback *callback) override;
    // Stops and destroys a device made from the previous factory first, on
    // the calling thread, because that factory may be about to go.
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

    // Nothing queued or running on the callback thread.
    bool idle() const { return m_thread.idle(); }
    std::thread::id callbackThread() const { return m_thread.id(); }

private:
    struct Publish;
    struct Play {
        std::string streamId;
        std::shared_ptr<HubStream> stream;
        uint64_t watchToken = 0;
        uint64_t lastFrames = 0;
        uint64_t lastBytes = 0;
    };

    using Report = std::function<void(ZEGO::AV::IZegoLiveCallback *)>;
    // Queues a report for the callback thread (after a delay, with a tag
    // that cancels it); deliver() runs one there, marking it in progress.
    void report(Report fn, int delayMs = 0, uint64_t tag = 0);
    void deliver(const Report &fn);
    void startCapture(const std::shared_ptr<Publish> &publish); // callback thread
    void finishPublish(const std::shared_ptr<Publish> &publish, bool reportEnd); // callback thread
    std::shared_ptr<Publish> takePublish();
    void endPlays();
    void streamEnded(unsigned int view, const std::string &streamId); // callback thread
    void qualityTick();
    void showView(unsigned int view, void *window, std::shared_ptr<HubStream> stream);
    void clearView(unsigned int view);
    void waitForReports();

    std::shared_ptr<StreamHub> m_hub;
    std::shared_ptr<LocalKitViews> m_views; // its content: GUI thread only
    struct Anchor;
    std::shared_ptr<Anchor> m_anchor; // how other kits' threads reach this one

    mutable std::mutex m_mutex;
    ZEGO::AV::IZegoLiveCallback *m_callback = nullptr;
    AVE::VideoCaptureFactory *m_factory = nullptr;
    std::map<ZEGO::AV::DeviceInfo *, int> m_lists;
    std::map<unsigned int, void *> m_viewWindows;
    std::map<unsigned int, Play> m_plays; // by view
    // A play of a stream nobody publishes fails later; until then its report
    // is queued under a tag (by view), which whatever ends the play cancels.
    struct FailingPlay {
        std::string streamId;
        uint64_t tag = 0;
    };
    std::map<unsigned int, FailingPlay> m_failingPlays;
    std::shared_ptr<Publish> m_publish;
    std::string m_userId;
    std::string m_channel;
    bool m_loggedIn = false;
    bool m_camera = false;
    bool m_ready = false;
    int m_logLevel = 0;
    int m_bitrate = 0;
    int m_fps = 0;
    int m_playVolume = 100;
    bool m_testEnv = false;
    uint64_t m_qualityTag = 0;

    std::atomic<int> m_inReport{0};
    CallbackThread m_thread; // last: stopped first
};

} // namespace zegoavkit
