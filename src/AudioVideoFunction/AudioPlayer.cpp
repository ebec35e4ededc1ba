#include "AudioVideoFunction/AudioPlayer.h"

#include "platform/codecs/CodecLibraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

#include <QFile>

#include "AudioVideoFunction/AudioOutput.h"
#include "AudioVideoFunction/AudioPlay.h"
#include "MediaCommon/AudioChunk.h"

namespace {
constexpr int OutputFrames = AudioPlayer::OutputBytes / AudioFormat::BlockAlign; // 25000
}

AudioPlayer::AudioPlayer(LevelSink speakerLevel, QObject *parent)
    : QThread(parent)
    , m_speakerLevel(std::move(speakerLevel))
{
    // FFmpeg 5 registers its formats and codecs by itself.
}

AudioPlayer::~AudioPlayer()
{
    stop();
    close();
}

void AudioPlayer::close()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_decoder);
    avformat_close_input(&m_format);
    swr_free(&m_swr);
    m_output.clear();
    m_output.shrink_to_fit();
    m_streamIndex = -1;
    m_inputRate = 0;
}

bool AudioPlayer::open(const QString &path)
{
    // The thread reads the contexts: it must have ended before they go.
    stop();
    close();
    if (!qxcodecs::load())
        return false;

    // The file system's own encoding of the path.
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&m_format, name.constData(), nullptr, nullptr) < 0) {
        m_format = nullptr;
        return false;
    }
    if (avformat_find_stream_info(m_format, nullptr) < 0) {
        close();
        return false;
    }
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            m_streamIndex = int(i);
            break;
        }
    }
    if (m_streamIndex < 0) {
        close();
        return false;
    }
    const AVCodecParameters *par = m_format->streams[m_streamIndex]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        close();
        return false;
    }
    m_decoder = avcodec_alloc_context3(codec);
    if (!m_decoder || avcodec_parameters_to_context(m_decoder, par) < 0
        || avcodec_open2(m_decoder, codec, nullptr) < 0) {
        close();
        return false;
    }
    // A stream that names no layout gets the usual one for its channel count.
    if (m_decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && m_decoder->ch_layout.nb_channels > 0) {
        const int channels = m_decoder->ch_layout.nb_channels;
        av_channel_layout_uninit(&m_decoder->ch_layout);
        av_channel_layout_default(&m_decoder->ch_layout, channels);
    }
    m_inputRate = m_decoder->sample_rate;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (m_inputRate <= 0
        || swr_alloc_set_opts2(&m_swr, &stereo, AV_SAMPLE_FMT_S16, AudioFormat::SampleRate,
                               &m_decoder->ch_layout, m_decoder->sample_fmt, m_inputRate, 0, nullptr)
               < 0
        || swr_init(m_swr) < 0) {
        close();
        return false;
    }
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_frame || !m_packet) {
        close();
        return false;
    }
    m_output.assign(OutputBytes, 0);
    return true;
}

bool AudioPlayer::play(const QString &path)
{
    if (!open(path))
        return false;
    // Made here, on the caller's thread, before the decoder thread uses it.
    AudioOutput::Instance();
    m_runState.store(Playing);
    m_finished.store(false, std::memory_order_relaxed);
    start(QThread::InheritPriority);
    return true;
}

void AudioPlayer::stop()
{
    m_runState.store(Stop);
    if (QThread::currentThread() == this)
        return;
    if (isRunning() && !wait(JoinMs))
        qWarning("************************解码线程未能按时结束************************");
    (void)m_finished.load(std::memory_order_acquire);
}

void AudioPlayer::handOn(int frames)
{
    // Nothing converted (or a failure): no chunk, no level.
    if (frames <= 0)
        return;
    AudioChunk chunk;
    chunk.data = reinterpret_cast<char *>(m_output.data());
    chunk.length = uint32_t(frames * AudioFormat::BlockAlign);
    chunk.timestamp = 0;
    chunk.channel = AudioChunk::SpeakerTest;
    if (m_speakerLevel)
        m_speakerLevel(chunk.data, int(chunk.length));
    AudioOutput *output = AudioOutput::Instance();
    // One packet can make several chunks (a low-rate or long packet): wait
    // until they fit below ten waiting chunks, so the decoder never runs
    // further ahead of playback than that. A piece larger than ten chunks
    // waits for an empty queue.
    if (AudioPlay *player = output->player(1)) {
        const int adds = (player->pendingBytes() + int(chunk.length)) / AudioFormat::ChunkBytes;
        while (m_runState.load() == Playing && player->isRunning() && player->queued() > 0
               && player->queued() + adds > 10)
            msleep(5);
    }
    output->push(chunk);
}

void AudioPlayer::convert(const AVFrame *frame)
{
    const int inFrames = frame ? frame->nb_samples : 0;
    const int64_t wanted = av_rescale_rnd(swr_get_delay(m_swr, m_inputRate) + inFrames,
                                          AudioFormat::SampleRate, m_inputRate, AV_ROUND_UP);
    const int outFrames = int(std::min<int64_t>(wanted, OutputFrames));
    if (outFrames <= 0)
        return;
    uint8_t *out = m_output.data();
    const int n = swr_convert(m_swr, &out, outFrames,
                              frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr, inFrames);
    handOn(n);
}

void AudioPlayer::drain()
{
    // What the decoder and the resampler still hold at the end of the file.
    if (avcodec_send_packet(m_decoder, nullptr) >= 0) {
        while (avcodec_receive_frame(m_decoder, m_frame) >= 0) {
            convert(m_frame);
            av_frame_unref(m_frame);
        }
    }
    convert(nullptr);
}

void AudioPlayer::run()
{
    while (m_format && m_runState.load() == Playing) {
        if (AudioOutput::Instance()->wantsData()) {
            if (av_read_frame(m_format, m_packet) < 0) {
                drain();
                break;
            }
            if (m_packet->stream_index == m_streamIndex && avcodec_send_packet(m_decoder, m_packet) >= 0) {
                while (m_runState.load() == Playing && avcodec_receive_frame(m_decoder, m_frame) >= 0) {
                    convert(m_frame);
                    av_frame_unref(m_frame);
                }
            }
            av_packet_unref(m_packet);
        }
        msleep(10);
    }
    m_finished.store(true, std::memory_order_release);
}
