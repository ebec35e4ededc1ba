#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>
#include <QThread>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// The speaker test's file player: decodes the first audio stream of a file
// with FFmpeg, resamples it to the chunk format (44100 Hz, stereo, signed
// 16-bit) and hands it to the sound output as speaker-test chunks (code 4),
// handing each to the level sink its owner gives (the speaker level). It
// reads only while the test player wants data, so it stays about ten chunks
// ahead of playback.
class AudioPlayer : public QThread
{
    Q_OBJECT
public:
    // Sees every chunk handed on, on the decoder thread.
    using LevelSink = std::function<void(const char *data, int length)>;

    explicit AudioPlayer(LevelSink speakerLevel = {}, QObject *parent = nullptr);
    ~AudioPlayer() override;

    // Opens the file and starts decoding; false when it cannot be opened or
    // has no audio stream.
    bool play(const QString &path);
    // Ends decoding (joined, with a bound).
    void stop();
    // Opens the file and its decoder and resampler; closes what was open.
    bool open(const QString &path);

    // The output buffer holds this many bytes: 25000 frames of the chunk
    // format.
    static constexpr int OutputBytes = 100000;
    static constexpr unsigned long JoinMs = 5000;

protected:
    void run() override;

private:
    enum RunState { Idle = 1, Stop = 2, Playing = 3 };

    void close();
    // Resamples a decoded frame (or, with null, what the resampler still
    // holds) and hands the PCM on.
    void convert(const AVFrame *frame);
    void handOn(int frames);
    void drain();

    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_decoder = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    SwrContext *m_swr = nullptr;
    std::vector<uint8_t> m_output;
    const LevelSink m_speakerLevel;
    int m_streamIndex = -1;
    int m_inputRate = 0;
    std::atomic<int> m_runState{Idle};
    // Set last by the thread body; read with acquire after the join, so what
    // the thread wrote is seen by whoever reopens the file.
    std::atomic<bool> m_finished{true};
};
