/*
 * Plays fed audio on its own thread. On the producer's thread, feed cuts bytes into ChunkBytes
 * pieces in an assembly buffer guarded by m_feedMutex and queues each whole piece in m_ring. run
 * takes one chunk per pass (silence when the queue is empty or the output is muted), writes it
 * through write, and then waits for room in the stream. m_streamMutex guards the stream and key,
 * which the GUI thread rebinds. bindBuffer, releaseBuffer and the destructor all stop, and so
 * join, the thread before touching the stream.
 */
#include "AudioVideoFunction/AudioPlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QDebug>
#include <QElapsedTimer>

#include "AudioVideoFunction/AudioOutput.h"
#include "platform/audio/AudioBackend.h"

AudioPlay::AudioPlay(AudioOutput *output, QObject *parent) : QThread(parent), m_output(output)
{
}

AudioPlay::~AudioPlay()
{
    stop();
}

bool AudioPlay::bindBuffer(const std::string &key, std::unique_ptr<qxaudio::RenderStream> stream)
{
    stop();
    std::lock_guard<std::mutex> lock(m_streamMutex);
    m_stream = std::move(stream);
    m_key = key;
    m_playing.store(false);
    m_bound.store(true);
    return true;
}

void AudioPlay::releaseBuffer()
{
    stop();
    std::lock_guard<std::mutex> lock(m_streamMutex);
    m_stream.reset();
    m_key.clear();
    m_playing.store(false);
    m_bound.store(false);
}

bool AudioPlay::hasStream() const
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    return m_stream != nullptr;
}

std::string AudioPlay::key() const
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    return m_key;
}

void AudioPlay::setVolume(int millibel)
{
    m_millibel.store(millibel);
    m_gain.store(AudioOutput::millibelToGain(millibel));
}

void AudioPlay::start()
{
    m_ring.clear();
    {
        // A half-assembled chunk of the previous feed does not belong to
        // what plays next.
        std::lock_guard<std::mutex> lock(m_feedMutex);
        m_fill = 0;
    }
    // A player that is already running only has its queue and partial chunk flushed.
    if (isRunning())
        return;
    // Set before the thread starts, so that run's loop condition holds on its first check.
    m_runState.store(Running);
    QThread::start(QThread::InheritPriority);
}

void AudioPlay::stop()
{
    if (!isRunning())
        return;
    // run checks this state once per pass, so it ends within about one WaitMs wait.
    m_runState.store(Stopped);
    if (!wait(JoinMs))
        qWarning("************************播放线程未能按时结束************************");
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        if (m_stream)
            m_stream->stop();
        // The next write restarts the stream.
        m_playing.store(false);
    }
    m_ring.clear();
}

void AudioPlay::feed(const AudioChunk &chunk)
{
    // Empty feeds are ignored, and a feed of MaxFeed bytes or more is dropped whole, not
    // truncated.
    if (!chunk.data || chunk.length == 0 || chunk.length >= MaxFeed)
        return;
    std::lock_guard<std::mutex> lock(m_feedMutex);
    const char *src = chunk.data;
    uint32_t remaining = chunk.length;
    while (remaining > 0) {
        // Example: with 4000 bytes pending and a 200-byte feed, 96 bytes complete a chunk, which
        // is queued, and the other 104 start the next chunk.
        const uint32_t take = std::min<uint32_t>(remaining, uint32_t(AudioFormat::ChunkBytes - m_fill));
        std::memcpy(m_assembly + m_fill, src, take);
        m_fill += int(take);
        src += take;
        remaining -= take;
        if (m_fill == AudioFormat::ChunkBytes) {
            AudioChunk whole;
            whole.data = m_assembly;
            whole.length = AudioFormat::ChunkBytes;
            // A whole chunk takes the timestamp and channel of the feed that completed it.
            whole.timestamp = chunk.timestamp;
            whole.channel = chunk.channel;
            m_ring.push(whole);
            m_fill = 0;
        }
    }
}

int AudioPlay::pendingBytes() const
{
    std::lock_guard<std::mutex> lock(m_feedMutex);
    return m_fill;
}

void AudioPlay::write(const char *data, int length)
{
    if (!data || length <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (!m_stream)
        return;
    if (!m_playing.load()) {
        m_stream->start();
        m_playing.store(true);
    }
    const float gain = m_gain.load();
    // At full gain the bytes go out untouched.
    if (gain >= 1.0f) {
        m_stream->write(data, length);
        return;
    }
    // The volume as a gain on the samples: trunc(sample × gain).
    const int samples = length / 2;
    m_scratch.resize(size_t(length));
    const auto *in = reinterpret_cast<const int16_t *>(data);
    auto *out = reinterpret_cast<int16_t *>(m_scratch.data());
    for (int i = 0; i < samples; ++i) {
        int16_t s;
        std::memcpy(&s, in + i, sizeof s);
        // Truncation toward zero: at gain 0.5, 1001 becomes 500 and -1001 becomes -500. memcpy
        // reads and writes samples whatever the buffer's alignment.
        const int16_t v = int16_t(float(s) * gain);
        std::memcpy(out + i, &v, sizeof v);
    }
    if (length % 2)
        m_scratch[size_t(length - 1)] = data[length - 1];
    m_stream->write(m_scratch.data(), length);
}

void AudioPlay::run()
{
    // The first pass writes at once; later ones write when the stream has
    // room for one more chunk.
    bool room = true;
    while (m_runState.load() == Running) {
        // Refreshed on every pass, so the decoder sees the queue at most one wait old.
        if (m_output)
            m_output->setWantsData(m_ring.count() < 10);
        if (room) {
            if (const AudioChunk *front = m_ring.front()) {
                const bool muted = m_output && m_output->isMuted();
                // Muted chunks are still popped, so the queue drains at playing speed instead of
                // piling up.
                if (muted)
                    write(m_silence, AudioFormat::ChunkBytes);
                else
                    write(front->data, int(front->length));
                m_ring.pop();
            } else {
                // An empty queue writes silence, which keeps the stream fed.
                write(m_silence, AudioFormat::ChunkBytes);
            }
        }
        qxaudio::RenderStream *stream;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            stream = m_stream.get();
        }
        if (!stream) {
            // Bound by key alone: nothing to pace by, so pace by the chunk
            // period.
            msleep(23);
            // With no stream this loop only refreshes the wants-data flag every 23 ms and writes
            // nothing.
            room = false;
            continue;
        }
        // The stream lives until the player is stopped, which joins this
        // thread first.
        QElapsedTimer waited;
        waited.start();
        // A timeout after the full WaitMs loops straight back without writing.
        room = stream->waitWritable(WaitMs);
        // A failed stream answers at once: do not spin on it.
        if (!room && waited.elapsed() < 5)
            msleep(10);
    }
}
