#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QThread>

struct AudioChunk;
struct SwrContext;
class SystemVolumeNotification;
namespace qxaudio {
class MonitorStream;
struct MonitorFormat;
}

// Captures what the computer itself plays (the default speaker's monitor),
// converts it to the chunk format (44100 Hz, stereo, signed 16-bit, 4096-byte
// chunks), scales it by the speaker's volume and offers each chunk to the
// sink its starter gives (the microphone engine). Runs while the
// "CaptureSound" switch is on.
class GetSystemAudio : public QThread
{
    Q_OBJECT
public:
    // Created on first use, never deleted.
    static GetSystemAudio *Instance();

    // Takes every chunk offered, on the loopback thread.
    using ChunkSink = std::function<void(const AudioChunk &)>;

    // (Re)initialises and starts the capture, offering the chunks to sink.
    bool start(ChunkSink sink = {});
    // Stops the capture; false when nothing was open.
    bool captureStop();
    // 0 on success, non-zero on failure.
    int systemInit();

    // Turns a reported mix format into 16-bit integers in place: float
    // becomes PCM16, extensible float becomes extensible PCM16, other
    // extensible formats fail (with a line on the standard output), anything
    // else stays as it is.
    static bool coerceMixFormat(qxaudio::MonitorFormat &format);
    // Scales signed 16-bit samples: trunc(sample × scalar) in single
    // precision, limited to -32768..32767.
    static void scaleSamples(int16_t *samples, int count, float scalar);

    // Converts one packet of the monitor's s16 frames; returns the bytes of
    // the chunk format it produced (0 when nothing).
    int convertPacket(const char *data, int frames);
    // Assembles converted bytes into 4096-byte chunks and offers each.
    void chunk(const char *data, int length);

    // For tests: sees every chunk that is offered to the microphone engine.
    void setChunkTap(std::function<void(const char *, int)> tap);
    // Resampler output buffer size in bytes (grows on demand).
    int outputCapacity() const { return int(m_output.size()); }

protected:
    void run() override;

private:
    GetSystemAudio();
    ~GetSystemAudio() override;
    void release();

    enum RunState { Idle = 1, Ended = 2, Capturing = 3 };

    std::unique_ptr<qxaudio::MonitorStream> m_stream;
    SystemVolumeNotification *m_notification = nullptr;
    SwrContext *m_swr = nullptr;
    int m_inputRate = 0;
    int m_inputChannels = 0;
    std::vector<uint8_t> m_output;
    char m_assembly[4096] = {};
    int m_fill = 0;
    std::atomic<int> m_runState{Idle};
    // Set last by the loop; read with acquire after the join, so what the
    // loop wrote is seen by the thread that releases or reinitialises.
    std::atomic<bool> m_finished{true};
    std::function<void(const char *, int)> m_tap;
    // Set before the loop starts and read only by it.
    ChunkSink m_sink;
};
