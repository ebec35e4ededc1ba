#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <QThread>

#include "MediaCommon/ChunkRing.h"

struct SwsContext;

// The gate a frame pump tries before it converts frames of a new size: the
// live kit's H.264 encoder, opened and closed again at once. Nothing is ever
// encoded with it; when it cannot be opened, frames of that size are dropped.
class EncoderGate
{
public:
    virtual ~EncoderGate() = default;
    virtual bool open(int width, int height) = 0;
    virtual void close() = 0;
};

// libavcodec's H.264 encoder, configured as the kit expects it.
std::unique_ptr<EncoderGate> makeH264Gate();

// The frame pump: a thread that takes raw bottom-up frames from its ring,
// converts them to planar I420 with libswscale and hands them to the kit's
// current capture device while the kit wrapper reports a running publish.
// Mode 1 takes 32-bit BGRA rows (screen), mode 2 24-bit RGB rows (camera).
class codeFrame : public QThread
{
    Q_OBJECT
public:
    enum Mode { ScreenBGRA = 1, CameraRGB24 = 2 };
    enum RunState { Release = 0, Idle = 1, Stop = 2, Work = 3 };

    explicit codeFrame(int mode, QObject *parent = nullptr);
    ~codeFrame() override;

    // Starts (or resumes) work; a pump that is still finishing a stop is
    // joined first.
    void startEncode();
    // Ends the loop; the ring is cleared, the converter kept for the next start.
    void stopEncode();
    // Frees the converter: at once when the thread is not running, else at
    // the end of its loop.
    void releaseEncode();
    // Queues a copy of one frame (producer thread). Empty data is ignored.
    void pushFrame(const unsigned char *data, int length, int width, int height, int extra = 0);

    // Replaces the encoder gate (tests: a gate that refuses, or counts).
    void setEncoderGate(std::unique_ptr<EncoderGate> gate);
    // Replaces the publishing check (default: the kit wrapper's IsPublishing).
    void setPublishingCheck(std::function<bool()> check);
    // Replaces where converted frames go (default: the kit's current capture
    // device). Arguments: I420 data, length, width (= luma stride), height.
    using Sink = std::function<void(const unsigned char *, int, int, int)>;
    void setSink(Sink sink);

    // One frame off the ring, converted and delivered when publishing. The
    // pump's loop calls it; benchmarks call it without the thread. Returns
    // whether a frame was taken.
    bool processFrontFrame();

    int runState() const { return m_runState.load(); }
    int queued() const { return m_ring.count(); }
    // How often the converter was built (each frame size change).
    int converterBuilds() const { return m_builds.load(); }

    // The byte count of one source frame of that size in this pump's mode.
    int frameBytes(int width, int height) const;

protected:
    void run() override;

private:
    bool rebuild(int width, int height, int length);
    void freeConverter();
    // Called once the thread is known to have ended, before touching what
    // the loop used.
    void loopEnded() const;

    const int m_mode;
    std::atomic<int> m_runState{Idle};
    std::atomic<int> m_builds{0};
    std::atomic<bool> m_loopDone{false}; // stored last by every run()
    ChunkRing<FrameRecord> m_ring;

    // Pump thread only (or the caller when the thread is not running).
    struct Format {
        int width = 0, height = 0, length = 0;
    } m_applied;
    bool m_built = false;
    SwsContext *m_sws = nullptr;
    std::unique_ptr<EncoderGate> m_gate;
    std::vector<unsigned char> m_out; // one I420 picture at m_stride
    int m_stride = 0;
    std::function<bool()> m_publishing;
    Sink m_sink;
};
