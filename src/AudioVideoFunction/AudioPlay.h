#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QThread>

#include "MediaCommon/AudioChunk.h"
#include "MediaCommon/ChunkRing.h"

class AudioOutput;
namespace qxaudio {
class RenderStream;
}

// One playback player: chunks fed on a producer's thread are assembled into
// 4096-byte chunks in its ring; its thread writes one chunk (or silence)
// each time the speaker stream has room for one. The output volume is
// applied as a gain on the samples written.
class AudioPlay : public QThread
{
    Q_OBJECT
public:
    // output (may be null) is told whether the player wants data and says
    // whether the output is muted.
    explicit AudioPlay(AudioOutput *output = nullptr, QObject *parent = nullptr);
    ~AudioPlay() override;

    // Binds the player to a speaker. Only a player that plays gets a stream;
    // the others are bound by key alone. Stops the player first.
    bool bindBuffer(const std::string &key, std::unique_ptr<qxaudio::RenderStream> stream);
    // Stops the player and lets go of its stream.
    void releaseBuffer();
    bool hasStream() const;
    bool isBound() const { return m_bound.load(); }
    std::string key() const;

    // Output level in hundredths of a decibel (0 = unattenuated).
    void setVolume(int millibel);
    int millibel() const { return m_millibel.load(); }

    // Clears the queue and starts the thread.
    void start();
    // Ends the thread (joined, with a bound), stops the stream and clears
    // the queue. Nothing happens when the thread is not running.
    void stop();

    // Called on the producer's thread: takes the bytes of a chunk under
    // 100000 bytes (a larger one is dropped whole) into 4096-byte chunks.
    void feed(const AudioChunk &chunk);
    // Writes bytes to the stream with the gain applied; starts the stream
    // first when it is not playing.
    void write(const char *data, int length);

    // Chunks waiting to be played, and bytes waiting for a whole chunk.
    int queued() const { return m_ring.count(); }
    int pendingBytes() const;

    // Wait for room in the stream, at most this long a pass.
    static constexpr int WaitMs = 50;
    // Feeds of this size or more are dropped.
    static constexpr uint32_t MaxFeed = 100000;
    // Bound on joining the thread when stopping.
    static constexpr unsigned long JoinMs = 5000;

protected:
    void run() override;

private:
    enum RunState { Stopped = 1, Running = 3 };

    AudioOutput *m_output;
    mutable std::mutex m_streamMutex; // guards m_stream and m_key against GUI-thread rebinds
    std::unique_ptr<qxaudio::RenderStream> m_stream;
    std::string m_key;
    std::atomic<bool> m_bound{false};
    std::atomic<int> m_runState{Stopped};
    std::atomic<bool> m_playing{false};
    std::atomic<int> m_millibel{0};
    std::atomic<float> m_gain{1.0f};

    ChunkRing<AudioChunk> m_ring;
    char m_silence[AudioFormat::ChunkBytes] = {};

    // Producer side: the assembly buffer, kept from one feed to the next.
    mutable std::mutex m_feedMutex;
    char m_assembly[AudioFormat::ChunkBytes] = {};
    int m_fill = 0;

    std::vector<char> m_scratch; // player thread: samples with the gain applied
};
