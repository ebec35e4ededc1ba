/*
 * Captures what the system plays through the audio backend's monitor stream, on its own thread,
 * and cuts it into chunks of the chunk format. systemInit opens the stream, coerces its mix format
 * to 16-bit and builds a resampler to stereo S16 at the chunk rate. start then runs the loop,
 * which reads packets, resamples each into m_output and slices that into m_assembly. Each full
 * chunk is dropped while the speaker is muted; otherwise it is scaled by the master volume and
 * given to the tap, then to the sink.
 */
#include "AudioVideoFunction/GetSystemAudio.h"

#include "platform/codecs/CodecLibraries.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <QDebug>

#include "AudioVideoFunction/AudioFunction.h"
#include "AudioVideoFunction/SystemVolumeNotification.h"
#include "MediaCommon/AudioChunk.h"
#include "platform/audio/AudioBackend.h"

namespace {
// How long one wait for a packet may take, so that a stop is seen soon.
constexpr int PacketWaitMs = 50;
// This bounds how long captureStop and the destructor wait for the loop to end; after it the wait
// gives up, and captureStop logs a warning.
constexpr unsigned long JoinMs = 5000;
// The resampler's first output buffer holds this many input frames' worth;
// it grows when a packet needs more.
constexpr int FirstBufferFrames = 4096;
} // namespace

GetSystemAudio *GetSystemAudio::Instance()
{
    static GetSystemAudio *s_instance = new GetSystemAudio;
    return s_instance;
}

GetSystemAudio::GetSystemAudio()
{
    // The notification is made only on systems with endpoint volumes. Without it, chunks are never
    // muted and are scaled by 1.
    if (AudioFunction::isVistaOrLater())
        m_notification = new SystemVolumeNotification(SystemVolumeNotification::Speaker, this);
}

GetSystemAudio::~GetSystemAudio()
{
    m_runState.store(Ended);
    if (isRunning())
        wait(JoinMs);
    release();
}

bool GetSystemAudio::coerceMixFormat(qxaudio::MonitorFormat &f)
{
    using qxaudio::MonitorFormat;
    const auto toInt16 = [&f] {
        f.bitsPerSample = 16;
        // Block align and bytes a second follow from channels and bits.
    };
    // A float mix becomes integer PCM at 16 bits with the same rate and channels. For example,
    // 32-bit float stereo becomes 16-bit PCM stereo.
    if (f.formatTag == MonitorFormat::TagFloat) {
        f.formatTag = MonitorFormat::TagPcm;
        toInt16();
        return true;
    }
    if (f.formatTag == MonitorFormat::TagExtensible) {
        if (f.subFormat == MonitorFormat::TagFloat) {
            f.subFormat = MonitorFormat::TagPcm;
            toInt16();
            return true;
        }
        std::printf("Don't know how to coerce mix format to int-16\n");
        std::fflush(stdout);
        return false;
    }
    return true;
}

void GetSystemAudio::scaleSamples(int16_t *samples, int count, float scalar)
{
    // With scalar 0.5, a sample of -301 gives -150.5, which truncates to -150. With scalar 1.5, a
    // sample of 30000 gives 45000, which is clamped to 32767.
    for (int i = 0; i < count; ++i) {
        const float v = float(samples[i]) * scalar;
        // Truncated toward zero, limited to the sample range.
        samples[i] = int16_t(std::clamp(std::trunc(v), -32768.0f, 32767.0f));
    }
}

void GetSystemAudio::setChunkTap(std::function<void(const char *, int)> tap)
{
    m_tap = std::move(tap);
}

void GetSystemAudio::release()
{
    m_stream.reset();
    if (m_notification)
        m_notification->unbind();
    swr_free(&m_swr);
    m_output.clear();
    m_output.shrink_to_fit();
    m_inputRate = 0;
    m_inputChannels = 0;
    m_fill = 0;
    m_runState.store(Idle);
}

int GetSystemAudio::systemInit()
{
    release();
    const auto failed = [this] {
        qWarning("************************系统录音设备初始化失败************************");
        return 1;
    };
    // Fails on systems without endpoint volumes, or when the codec libraries cannot be loaded.
    if (!AudioFunction::isVistaOrLater() || !qxcodecs::load())
        return failed();

    m_stream = qxaudio::AudioBackend::instance()->openMonitor();
    if (!m_stream)
        return failed();
    qxaudio::MonitorFormat format = m_stream->format();
    if (!coerceMixFormat(format))
        return failed();
    // The stream delivers signed 16-bit samples at the reported rate and
    // channel count; that is what the coerced format says too.
    if (format.bitsPerSample != 16 || format.channels == 0 || format.samplesPerSec == 0)
        return failed();
    m_inputRate = int(format.samplesPerSec);
    m_inputChannels = int(format.channels);

    if (m_notification)
        m_notification->bind(std::string());

    // The input layout is the default one for the stream's channel count. It is uninitialised
    // right after the resampler is set up, since the resampler keeps its own copy.
    AVChannelLayout in;
    av_channel_layout_default(&in, m_inputChannels);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const int ret = swr_alloc_set_opts2(&m_swr, &stereo, AV_SAMPLE_FMT_S16, AudioFormat::SampleRate, &in,
                                        AV_SAMPLE_FMT_S16, m_inputRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (ret < 0 || swr_init(m_swr) < 0)
        return failed();

    const int first = swr_get_out_samples(m_swr, FirstBufferFrames);
    if (first <= 0)
        return failed();
    m_output.assign(size_t(first) * 4, 0);
    qWarning("************************系统录音设备初始化成功************************");
    return 0;
}

bool GetSystemAudio::start(ChunkSink sink)
{
    // The sink changes only while no loop runs.
    if (isRunning()) {
        // Stopping first joins the running loop, so m_sink is never replaced while the loop may be
        // calling it.
        captureStop();
    }
    m_sink = std::move(sink);
    if (systemInit() != 0 || !m_stream) {
        release();
        return false;
    }
    // Capturing must be set before the thread starts, because release left the state Idle, and in
    // Idle the loop would only sleep.
    m_runState.store(Capturing);
    m_finished.store(false, std::memory_order_relaxed);
    QThread::start(QThread::InheritPriority);
    return true;
}

bool GetSystemAudio::captureStop()
{
    m_runState.store(Ended);
    if (QThread::currentThread() != this) {
        if (isRunning() && !wait(JoinMs))
            qWarning("************************系统录音线程未能按时结束************************");
        (void)m_finished.load(std::memory_order_acquire);
    }
    // The loop has ended (or this is the loop itself): the fill is ours.
    m_fill = 0;
    if (!m_stream)
        return false;
    qWarning("************************系统录音设备关闭************************");
    return true;
}

int GetSystemAudio::convertPacket(const char *data, int frames)
{
    if (!m_swr || m_output.empty() || !data || frames <= 0)
        return 0;
    // Sized for the largest output of this packet: a mono or low-rate input
    // makes more output bytes than it came with.
    const int room = swr_get_out_samples(m_swr, frames);
    if (room <= 0)
        return 0;
    // The buffer only grows: a packet needing more room than any before enlarges it, at 4 bytes
    // per stereo output frame.
    if (m_output.size() < size_t(room) * 4)
        m_output.resize(size_t(room) * 4);
    // Counts the frames for the resampler's delay plus this packet, rounded up and capped at room.
    // For example, 480 frames at 48000 Hz with no delay and a 44100 Hz chunk rate give 480 * 44100
    // / 48000 = 441.
    const int64_t wanted =
        av_rescale_rnd(swr_get_delay(m_swr, m_inputRate) + frames, AudioFormat::SampleRate, m_inputRate, AV_ROUND_UP);
    const int outFrames = int(std::min<int64_t>(wanted, room));
    uint8_t *out = m_output.data();
    const uint8_t *in = reinterpret_cast<const uint8_t *>(data);
    const int n = swr_convert(m_swr, &out, outFrames, &in, frames);
    if (n <= 0)
        return 0;
    chunk(reinterpret_cast<const char *>(m_output.data()), n * 4);
    return n * 4;
}

void GetSystemAudio::chunk(const char *data, int length)
{
    // An input of 100000 bytes or more is dropped whole.
    if (!data || length <= 0 || length >= 100000)
        return;
    int remaining = length;
    while (remaining > 0) {
        // Takes only what the current chunk still lacks. One long input can complete several
        // chunks, and its tail stays in m_assembly for the next call.
        const int take = std::min(remaining, AudioFormat::ChunkBytes - m_fill);
        std::memcpy(m_assembly + m_fill, data, size_t(take));
        m_fill += take;
        data += take;
        remaining -= take;
        if (m_fill < AudioFormat::ChunkBytes)
            continue;
        // The fill is reset before the mute check, so a muted chunk is dropped and the next chunk
        // starts empty.
        m_fill = 0;
        const bool muted = m_notification && m_notification->isMuted();
        if (muted)
            continue;
        const float scalar = m_notification ? m_notification->masterVolume() : 1.0f;
        int16_t samples[AudioFormat::ChunkBytes / 2];
        std::memcpy(samples, m_assembly, sizeof samples);
        scaleSamples(samples, AudioFormat::ChunkBytes / 2, scalar);
        std::memcpy(m_assembly, samples, sizeof samples);
        AudioChunk c;
        c.data = m_assembly;
        c.length = AudioFormat::ChunkBytes;
        c.timestamp = 0;
        c.channel = 0;
        if (m_tap)
            m_tap(c.data, int(c.length));
        if (m_sink)
            m_sink(c);
    }
}

void GetSystemAudio::run()
{
    while (m_runState.load() != Ended) {
        // While there is no stream or the state is not Capturing, the loop waits in 1 ms steps
        // without leaving.
        if (!m_stream || m_runState.load() != Capturing) {
            msleep(1);
            continue;
        }
        qxaudio::MonitorPacket packet = m_stream->readPacket(PacketWaitMs);
        // A failed read ends the loop; captureStop below then marks the state Ended.
        if (packet.result == qxaudio::MonitorPacket::Failed) {
            qWarning("************************系统录音设备运行中断************************");
            break;
        }
        if (packet.result == qxaudio::MonitorPacket::Timeout)
            continue;
        // A silent packet (a hole too) carries no data.
        if (!packet.silent && !packet.data.empty()) {
            // Counts the frames that fit wholly in the data at 2 bytes per sample per channel. For
            // example, 1922 bytes of stereo give 480 frames, so a larger reported frame count is
            // cut down to 480.
            const int whole = int(packet.data.size() / size_t(m_inputChannels * 2));
            convertPacket(packet.data.data(), std::min(packet.frames, whole));
        }
    }
    // Called from the loop itself, captureStop skips the join; it only sets Ended and clears the
    // fill.
    if (m_runState.load() != Ended)
        captureStop();
    m_finished.store(true, std::memory_order_release);
}
