#pragma once

#include "platform/audio/AudioBackend.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace qxaudio {

class DispatchThread;

// In-memory sound devices for tests. Lists change whenever the test says;
// capture comes from a generator or queued blocks at the real rate; sinks
// keep every byte written; the monitor hands out injected packets; volume
// calls are recorded and volume changes are delivered on the fake's own
// thread.
class FakeAudioBackend : public AudioBackend
{
public:
    enum class Generator {
        Constant7F7F, // every byte 0x7F
        Silence,
        Tone, // 440 Hz sine, both channels
    };

    FakeAudioBackend();
    ~FakeAudioBackend() override;

    // --- set up by tests
    // Back to the state of a new fake (no devices, default generator and
    // formats, nothing recorded); the volume callback stays.
    void reset();
    void setSources(std::vector<AudioDevice> list);
    void setSinks(std::vector<AudioDevice> list);
    void setGenerator(Generator g);
    // Blocks handed out before the generator takes over, one per read.
    void queueCaptureBlock(std::vector<char> block);
    // Reads fail (-1) after n more successful blocks; -1 switches it off.
    void failReadAfter(int n);
    // Capture streams refuse to start.
    void failCaptureStart(bool fail);
    // With pacing off reads never wait (default on: the real rate).
    void setRealTime(bool on);
    void setMonitorFormat(const MonitorFormat &f);
    void injectMonitorPacket(std::vector<char> data, int frames, bool silent);
    void failMonitor();
    void setDefaultSinkVolume(AudioVolume v);
    // Calls the volume callback on the fake's thread, as the server would.
    void injectVolumeChange(VolumeKind kind, const std::string &key, float scalar, bool muted);
    // Returns once everything injected so far has been delivered.
    void flushDispatch();

    // --- read back by tests
    std::vector<char> sinkBytes(const std::string &key) const;
    // The most bytes that waited unplayed in a render stream of that sink.
    int maxQueuedBytes(const std::string &key) const;
    std::vector<std::string> openedCaptures() const;
    std::vector<std::string> openedRenders() const;
    std::vector<std::pair<std::string, float>> volumeCalls() const;
    int openCaptureStreams() const;

    // --- AudioBackend
    std::vector<AudioDevice> sources() override;
    std::vector<AudioDevice> sinks() override;
    std::unique_ptr<CaptureStream> openCapture(const std::string &key) override;
    std::unique_ptr<RenderStream> openRender(const std::string &key) override;
    std::unique_ptr<MonitorStream> openMonitor() override;
    std::optional<AudioVolume> sourceVolume(const std::string &key) override;
    bool setSourceVolume(const std::string &key, float scalar) override;
    std::optional<AudioVolume> defaultSinkVolume() override;
    void onVolumeChanged(VolumeCallback cb) override;

private:
    friend class FakeCapture;
    friend class FakeRender;
    friend class FakeMonitor;

    struct Sink {
        std::vector<char> bytes;
        int maxQueued = 0;
    };

    int readCapture(char *buf, int len, int timeoutMs, std::chrono::steady_clock::time_point &due,
                    double &phase);
    MonitorPacket readMonitor(int timeoutMs);
    void recordWrite(const std::string &key, const char *data, int len, int queued);
    bool knownSource(const std::string &key) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_monitorCv;
    std::vector<AudioDevice> m_sources;
    std::vector<AudioDevice> m_sinks;
    Generator m_generator = Generator::Constant7F7F;
    std::deque<std::vector<char>> m_blocks;
    int m_failAfter = -1;
    bool m_failCaptureStart = false;
    bool m_realTime = true;
    MonitorFormat m_monitorFormat;
    std::deque<MonitorPacket> m_packets;
    bool m_monitorFailed = false;
    AudioVolume m_sinkVolume{1.0f, false};
    std::map<std::string, AudioVolume> m_sourceVolumes;
    std::map<std::string, Sink> m_sinkData;
    std::vector<std::string> m_openedCaptures;
    std::vector<std::string> m_openedRenders;
    std::vector<std::pair<std::string, float>> m_volumeCalls;
    int m_openCaptures = 0;
    std::shared_ptr<VolumeCallback> m_callback;
    std::unique_ptr<DispatchThread> m_dispatch;
};

} // namespace qxaudio
