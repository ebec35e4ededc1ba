/*
 * Publishes pictures and sound to an RTMP server as FLV carrying H.264 video and AAC audio, all
 * sending done on a worker thread. deliverFrame copies each I420 picture into Shared's pending
 * slot under the mutex and wakes the worker. The worker's Sender opens the output, then loops: it
 * pulls microphone and system sound into FIFOs, encodes every full AAC frame, and takes the newest
 * picture at the frame-rate pace, or repeats the last one at least once a second. Before
 * connecting, the worker waits (bounded) for a previous publisher to finish. It reports begun once
 * the header is out and finished with a state at the end.
 */
#include "platform/zegoavkit/RtmpPublisher.h"

#include "platform/codecs/CodecLibraries.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include <QtGlobal>

#include "platform/audio/AudioBackend.h"
#include "platform/zegoavkit/RtmpWorker.h"
#include "platform/zegoavkit/ZegoAVDefines.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace zegoavkit {

namespace {

using Clock = std::chrono::steady_clock;

// Bound on settings sizes, incoming picture sides and strides alike.
constexpr int MaxSide = 4096;
constexpr int SampleRate = 44100;
constexpr int Channels = 2;
// Samples per channel in each AAC frame; encodeAudio drains the FIFOs in chunks of this many
// stereo sample frames.
constexpr int AacFrame = 1024;
constexpr int AudioBitrate = 96000;
// With no new picture, the last one is sent again this often, so the video never goes silent for
// longer.
constexpr int RepeatPictureMs = 1000;
// Players join at a key frame: one at least this often, however few
// pictures come.
constexpr int KeyFrameMs = 2000;
// Longest single wait of the send loop, also the microphone read timeout.
constexpr int LoopWaitMs = 5;
// Spare bytes kept past the last plane of every Picture.
constexpr size_t Padding = 64;
// The system sound waits at most this long for the microphone to mix with.
constexpr size_t MonitorBacklog = SampleRate / 2 * Channels;

// Milliseconds on the steady clock, so changes to the wall clock do not shift timestamps.
int64_t msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One I420 picture with its planes back to back: Y of strides[0]*height bytes, then U and V of
// strides[1] and strides[2] times (height+1)/2 rows.
struct Picture {
    std::vector<uint8_t> bytes; // Y, U, V at the strides, padded
    int width = 0;
    int height = 0;
    int strides[3] = {0, 0, 0};
};

} // namespace

// State shared by the publisher object and its worker, whose lambda holds its own shared_ptr.
// pending, fresh and stop are guarded by mutex; frames and bytes are atomics read by framesSent
// and bytesSent.
struct RtmpPublisher::Shared {
    PublishSettings settings;
    std::shared_ptr<PublishControls> controls;
    Events events;
    std::shared_ptr<RtmpPublisher> previous;

    std::mutex mutex;
    std::condition_variable wake;
    // Newest delivered picture; the loop swaps it with its own last, so the two buffers trade
    // places rather than being copied.
    Picture pending; // under mutex
    // Set when pending holds a picture the loop has not taken yet.
    bool fresh = false;
    bool stop = false;

    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> bytes{0};
};

namespace {

// The FFmpeg objects of one publish, released together.
struct Output {
    AVFormatContext *format = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    AVStream *videoStream = nullptr;
    AVStream *audioStream = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *scaler = nullptr;
    SwrContext *monitorResampler = nullptr;
    qxaudio::MonitorFormat monitorFormat;
    bool headerWritten = false;

    // The connection is closed before the format context is freed. The free calls accept null
    // members, so a partly failed open is released the same way.
    ~Output()
    {
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        swr_free(&monitorResampler);
    }
};

// Lives wholly on the worker thread: open once, loop while it succeeds, then close. The Output it
// owns is freed with it.
class Sender
{
public:
    Sender(RtmpPublisher::Shared &shared, IoDeadline &deadline)
        : s(shared)
        , d(deadline)
    {
    }

    // 0 when connected and the header is out, else the failure state.
    int open();
    // Runs until a stop is asked (0) or sending fails (the state).
    int loop();
    void close();

private:
    bool openVideo();
    bool openAudio();
    bool writePackets(AVCodecContext *codec, AVStream *stream);
    bool encodePicture(const Picture &picture);
    bool encodeAudio();
    void pumpMicrophone();
    void pumpMonitor();
    void padSilence(int64_t upTo);
    void waitForWork(int ms);

    RtmpPublisher::Shared &s;
    IoDeadline &d;
    Output out;
    Clock::time_point start;
    // Output size, fixed by open and used for every encoded picture.
    int width = 640;
    int height = 480;

    Picture last;
    bool haveLast = false;
    // Time of the last encoded picture, -1 before the first.
    int64_t lastVideoMs = -1;
    int64_t lastVideoPts = -1;
    // Starts one key interval in the past, so the first picture (pts 0) is forced key: 0 - (-2000)
    // >= 2000.
    int64_t lastKeyPts = -KeyFrameMs;

    std::vector<int16_t> fifo;        // interleaved stereo
    std::vector<int16_t> monitorFifo; // the system sound, same form
    // Stereo sample frames put into fifo since start, silence included. encodedSamples is the pts
    // of the next AAC frame, in 1/44100 s.
    int64_t producedSamples = 0;
    int64_t encodedSamples = 0;
    std::unique_ptr<qxaudio::CaptureStream> mic;
    std::unique_ptr<qxaudio::MonitorStream> monitor;
    // Earliest time to retry opening a device; each attempt pushes it 2 s ahead.
    Clock::time_point nextMicTry;
    Clock::time_point nextMonitorTry;
};

bool Sender::openVideo()
{
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return false;
    out.video = avcodec_alloc_context3(codec);
    if (!out.video)
        return false;
    const int fps = std::clamp(s.settings.fps, 1, 60);
    out.video->width = width;
    out.video->height = height;
    out.video->pix_fmt = AV_PIX_FMT_YUV420P;
    out.video->time_base = AVRational{1, 1000};
    out.video->framerate = AVRational{fps, 1};
    out.video->gop_size = 2 * fps;
    out.video->max_b_frames = 0;
    // Bitrate is kept between 50 kbit/s and 20 Mbit/s.
    out.video->bit_rate = std::clamp(s.settings.bitrate, 50000, 20000000);
    // Needed before avcodec_open2, which is why the format context must exist before the encoders.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        out.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "preset", "veryfast", 0);
    av_dict_set(&opts, "tune", "zerolatency", 0);
    av_dict_set(&opts, "forced-idr", "1", 0);
    const int ret = avcodec_open2(out.video, codec, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return false;
    out.videoStream = avformat_new_stream(out.format, nullptr);
    if (!out.videoStream || avcodec_parameters_from_context(out.videoStream->codecpar, out.video) < 0)
        return false;
    out.videoStream->time_base = AVRational{1, 1000};
    return true;
}

// AAC at 44100 Hz stereo, float planar. The codec counts in samples while the stream counts in ms,
// so writePackets rescales: pts 44100 becomes 1000.
bool Sender::openAudio()
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return false;
    out.audio = avcodec_alloc_context3(codec);
    if (!out.audio)
        return false;
    out.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    out.audio->sample_rate = SampleRate;
    av_channel_layout_default(&out.audio->ch_layout, Channels);
    out.audio->bit_rate = AudioBitrate;
    out.audio->time_base = AVRational{1, SampleRate};
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        out.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(out.audio, codec, nullptr) < 0)
        return false;
    out.audioStream = avformat_new_stream(out.format, nullptr);
    if (!out.audioStream || avcodec_parameters_from_context(out.audioStream->codecpar, out.audio) < 0)
        return false;
    out.audioStream->time_base = AVRational{1, 1000};
    return true;
}

// Sizes are clamped to 16..4096 and made even for 4:2:0 chroma, e.g. 1281 becomes 1280. Local
// setup failures give FATAL_ERROR, while connect or header failures give
// MEDIA_SERVER_NETWORK_ERROR.
int Sender::open()
{
    width = std::clamp(s.settings.width, 16, MaxSide) & ~1;
    height = std::clamp(s.settings.height, 16, MaxSide) & ~1;
    if (!qxcodecs::load())
        return ZEGO::AV::ZegoAVAPIState_FATAL_ERROR;
    if (avformat_alloc_output_context2(&out.format, nullptr, "flv", s.settings.url.c_str()) < 0 || !out.format)
        return ZEGO::AV::ZegoAVAPIState_FATAL_ERROR;
    out.packet = av_packet_alloc();
    if (!out.packet || !openVideo() || !openAudio())
        return ZEGO::AV::ZegoAVAPIState_FATAL_ERROR;

    // Blocking FFmpeg I/O polls d, so a stop request or an expired bound aborts it. Each blocking
    // step re-arms d with its own bound.
    out.format->interrupt_callback.callback = &IoDeadline::interrupt;
    out.format->interrupt_callback.opaque = &d;
    d.arm(ConnectTimeoutMs);
    if (avio_open2(&out.format->pb, s.settings.url.c_str(), AVIO_FLAG_WRITE, &out.format->interrupt_callback,
                   nullptr)
        < 0)
        return ZEGO::AV::ZegoAVAPIState_MEDIA_SERVER_NETWORK_ERROR;
    AVDictionary *opts = nullptr;
    // The output cannot seek: no sizes written back at the end.
    av_dict_set(&opts, "flvflags", "no_duration_filesize", 0);
    d.arm(ConnectTimeoutMs);
    const int ret = avformat_write_header(out.format, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return ZEGO::AV::ZegoAVAPIState_MEDIA_SERVER_NETWORK_ERROR;
    out.headerWritten = true;
    // Time zero for both streams' timestamps.
    start = Clock::now();
    nextMicTry = nextMonitorTry = start;
    return 0;
}

// Drains every packet the encoder has ready. EAGAIN or EOF means it needs more input and counts as
// success; any other error or a failed write returns false.
bool Sender::writePackets(AVCodecContext *codec, AVStream *stream)
{
    for (;;) {
        const int ret = avcodec_receive_packet(codec, out.packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return false;
        if (codec == out.audio) {
            // The encoder's priming makes the first packets start before 0,
            // which FLV cannot carry: the sound starts that much later.
            if (out.packet->pts != AV_NOPTS_VALUE)
                out.packet->pts += codec->initial_padding;
            if (out.packet->dts != AV_NOPTS_VALUE)
                out.packet->dts += codec->initial_padding;
        }
        av_packet_rescale_ts(out.packet, codec->time_base, stream->time_base);
        out.packet->stream_index = stream->index;
        // The size is read before unref clears the packet.
        const int size = out.packet->size;
        d.arm(ReadTimeoutMs);
        const int written = av_write_frame(out.format, out.packet);
        av_packet_unref(out.packet);
        if (written < 0) {
            // A write aborted by a stop request is expected and not logged.
            if (!d.stopRequested()) {
                char text[AV_ERROR_MAX_STRING_SIZE] = {};
                av_strerror(written, text, sizeof text);
                qWarning("live kit: sending to the stream server failed: %s", text);
            }
            return false;
        }
        s.bytes.fetch_add(uint64_t(size));
    }
}

// Copies the picture as is when its size matches the output, otherwise scales it bilinearly. The
// cached scaler is reused while the sizes stay the same.
bool Sender::encodePicture(const Picture &p)
{
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return false;
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    bool ok = av_frame_get_buffer(frame, 32) >= 0;
    if (ok) {
        const int chromaHeight = (p.height + 1) / 2;
        // Plane starts per Picture's layout: for 640x481 with strides 640/320/320, U begins at
        // 640*481 and V 320*241 bytes later.
        const uint8_t *src[4] = {p.bytes.data(), p.bytes.data() + size_t(p.strides[0]) * p.height,
                                 p.bytes.data() + size_t(p.strides[0]) * p.height
                                     + size_t(p.strides[1]) * chromaHeight,
                                 nullptr};
        const int srcStrides[4] = {p.strides[0], p.strides[1], p.strides[2], 0};
        if (p.width == width && p.height == height) {
            av_image_copy(frame->data, frame->linesize, src, srcStrides, AV_PIX_FMT_YUV420P, width, height);
        } else {
            out.scaler = sws_getCachedContext(out.scaler, p.width, p.height, AV_PIX_FMT_YUV420P, width, height,
                                              AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
            ok = out.scaler && sws_scale(out.scaler, src, srcStrides, 0, p.height, frame->data, frame->linesize) > 0;
        }
    }
    if (ok) {
        // FLV wants no packet before the first one: both streams start at 0.
        int64_t pts = lastVideoPts < 0 ? 0 : msSince(start);
        // Timestamps must rise strictly: a second picture in the same ms gets the previous pts +
        // 1.
        if (pts <= lastVideoPts)
            pts = lastVideoPts + 1;
        lastVideoPts = pts;
        frame->pts = pts;
        // Pictures at 0, 1000 and 2000 ms give key frames at 0 and 2000.
        if (pts - lastKeyPts >= KeyFrameMs) {
            frame->pict_type = AV_PICTURE_TYPE_I;
            lastKeyPts = pts;
        }
        ok = avcodec_send_frame(out.video, frame) >= 0 && writePackets(out.video, out.videoStream);
        if (ok)
            s.frames.fetch_add(1);
    }
    av_frame_free(&frame);
    return ok;
}

// Appends zero stereo frames until producedSamples reaches upTo; does nothing if it is already
// there.
void Sender::padSilence(int64_t upTo)
{
    if (upTo <= producedSamples)
        return;
    fifo.insert(fifo.end(), size_t(upTo - producedSamples) * Channels, int16_t(0));
    producedSamples = upTo;
}

// Opens the microphone while it is wanted, retrying at most every 2 s, and drops it when it is
// turned off or a read fails. Each read takes up to one AAC frame (4096 bytes) and waits up to
// LoopWaitMs.
void Sender::pumpMicrophone()
{
    const bool wanted = s.controls->mic.load();
    if (!wanted) {
        mic.reset();
    } else if (!mic && Clock::now() >= nextMicTry) {
        nextMicTry = Clock::now() + std::chrono::seconds(2);
        mic = qxaudio::AudioBackend::instance()->openCapture("");
        if (mic && !mic->start())
            mic.reset();
    }
    if (mic) {
        int16_t buf[AacFrame * Channels];
        const int n = mic->read(reinterpret_cast<char *>(buf), int(sizeof buf), LoopWaitMs);
        if (n < 0) {
            mic.reset();
        } else if (n > 0) {
            const int samples = n / int(sizeof(int16_t) * Channels);
            fifo.insert(fifo.end(), buf, buf + samples * Channels);
            producedSamples += samples;
        }
    }
    // Silence stands in for what the microphone did not give (off, missing
    // or stalled), so the stream's sound keeps time.
    const int64_t wall = msSince(start) * SampleRate / 1000;
    const int64_t slack = mic ? SampleRate / 5 : 0;
    if (wall - producedSamples > slack)
        padSilence(wall - (mic ? AacFrame : 0));
}

// Captures the system sound while osAux is on. Turning it off drops the device and its backlog.
void Sender::pumpMonitor()
{
    if (!s.controls->osAux.load()) {
        monitor.reset();
        monitorFifo.clear();
        return;
    }
    if (!monitor && Clock::now() >= nextMonitorTry) {
        nextMonitorTry = Clock::now() + std::chrono::seconds(2);
        monitor = qxaudio::AudioBackend::instance()->openMonitor();
        if (!monitor)
            return;
        out.monitorFormat = monitor->format();
        const qxaudio::MonitorFormat &f = out.monitorFormat;
        // Only 16-bit PCM or 32-bit float with 1..8 channels at 8000..192000 Hz is accepted. The
        // resampler turns it into 44100 Hz stereo S16 like the microphone FIFO. Any other form
        // drops the device until the next 2 s retry.
        const uint16_t tag = f.formatTag == qxaudio::MonitorFormat::TagExtensible ? f.subFormat : f.formatTag;
        AVSampleFormat in = AV_SAMPLE_FMT_NONE;
        if (tag == qxaudio::MonitorFormat::TagPcm && f.bitsPerSample == 16)
            in = AV_SAMPLE_FMT_S16;
        else if (tag == qxaudio::MonitorFormat::TagFloat && f.bitsPerSample == 32)
            in = AV_SAMPLE_FMT_FLT;
        swr_free(&out.monitorResampler);
        AVChannelLayout inLayout, outLayout;
        av_channel_layout_default(&inLayout, std::max<int>(1, f.channels));
        av_channel_layout_default(&outLayout, Channels);
        if (in == AV_SAMPLE_FMT_NONE || f.channels < 1 || f.channels > 8 || f.samplesPerSec < 8000
            || f.samplesPerSec > 192000
            || swr_alloc_set_opts2(&out.monitorResampler, &outLayout, AV_SAMPLE_FMT_S16, SampleRate, &inLayout, in,
                                   int(f.samplesPerSec), 0, nullptr)
                   < 0
            || swr_init(out.monitorResampler) < 0) {
            swr_free(&out.monitorResampler);
            monitor.reset(); // a form this sender cannot read
        }
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
    }
    if (!monitor)
        return;
    // Reads up to 8 packets without waiting and stops at the first call that brings no data.
    // Silent or short packets add nothing, since mixing nothing leaves the microphone as it is.
    for (int i = 0; i < 8; ++i) {
        qxaudio::MonitorPacket packet = monitor->readPacket(0);
        if (packet.result == qxaudio::MonitorPacket::Failed) {
            monitor.reset();
            return;
        }
        if (packet.result != qxaudio::MonitorPacket::Data || packet.frames <= 0)
            return;
        const int block = out.monitorFormat.blockAlign();
        if (packet.silent || block <= 0 || packet.data.size() < size_t(packet.frames) * size_t(block))
            continue;
        // Upper bound on output samples, counting what the resampler still holds.
        const int room = swr_get_out_samples(out.monitorResampler, packet.frames);
        if (room <= 0)
            continue;
        std::vector<int16_t> converted(size_t(room) * Channels);
        uint8_t *dst[1] = {reinterpret_cast<uint8_t *>(converted.data())};
        const uint8_t *src[1] = {reinterpret_cast<const uint8_t *>(packet.data.data())};
        const int n = swr_convert(out.monitorResampler, dst, room, src, packet.frames);
        if (n > 0)
            monitorFifo.insert(monitorFifo.end(), converted.begin(), converted.begin() + n * Channels);
    }
    // Keeps only the newest MonitorBacklog values and drops the oldest.
    if (monitorFifo.size() > MonitorBacklog)
        monitorFifo.erase(monitorFifo.begin(), monitorFifo.end() - MonitorBacklog);
}

// The microphone FIFO sets the pace. Each 1024 of its stereo frames is summed with as much system
// sound as is there, clamped to 16 bits and scaled: 30000 + 10000 clamps to 32767, which gives
// 0.99997. The pts counts samples, so the third frame gets 2048.
bool Sender::encodeAudio()
{
    while (fifo.size() >= size_t(AacFrame * Channels)) {
        AVFrame *frame = av_frame_alloc();
        if (!frame)
            return false;
        frame->nb_samples = AacFrame;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = SampleRate;
        av_channel_layout_default(&frame->ch_layout, Channels);
        if (av_frame_get_buffer(frame, 0) < 0) {
            av_frame_free(&frame);
            return false;
        }
        const size_t mixed = std::min(monitorFifo.size(), size_t(AacFrame * Channels));
        auto *left = reinterpret_cast<float *>(frame->data[0]);
        auto *right = reinterpret_cast<float *>(frame->data[1]);
        for (int i = 0; i < AacFrame; ++i) {
            int l = fifo[size_t(i) * 2];
            int r = fifo[size_t(i) * 2 + 1];
            // System sound shorter than a frame mixes into its start only.
            if (size_t(i) * 2 + 1 < mixed) {
                l += monitorFifo[size_t(i) * 2];
                r += monitorFifo[size_t(i) * 2 + 1];
            }
            left[i] = float(std::clamp(l, -32768, 32767)) / 32768.0f;
            right[i] = float(std::clamp(r, -32768, 32767)) / 32768.0f;
        }
        fifo.erase(fifo.begin(), fifo.begin() + AacFrame * Channels);
        monitorFifo.erase(monitorFifo.begin(), monitorFifo.begin() + std::ptrdiff_t(mixed));
        frame->pts = encodedSamples;
        encodedSamples += AacFrame;
        const bool ok = avcodec_send_frame(out.audio, frame) >= 0 && writePackets(out.audio, out.audioStream);
        av_frame_free(&frame);
        if (!ok)
            return false;
    }
    return true;
}

// Returns early when a stop is asked or a new picture arrives.
void Sender::waitForWork(int ms)
{
    std::unique_lock<std::mutex> lock(s.mutex);
    s.wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return s.stop || s.fresh; });
}

// Each pass checks for a stop, takes in and encodes the sound, then sends a picture if one is due.
// A failed send ends the loop with a network error.
int Sender::loop()
{
    const int fps = std::clamp(s.settings.fps, 1, 60);
    const int64_t interval = 1000 / fps;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.stop)
                return 0;
        }
        pumpMicrophone();
        pumpMonitor();
        if (!encodeAudio())
            return ZEGO::AV::ZegoAVAPIState_MEDIA_SERVER_NETWORK_ERROR;

        const int64_t now = msSince(start);
        // Due 2 ms early to absorb timing jitter: at 30 fps the interval is 33 ms, so a picture is
        // taken after 31. Pictures that arrive faster than this overwrite pending, and only the
        // newest is sent.
        const bool due = lastVideoMs < 0 || now - lastVideoMs >= interval - 2;
        bool took = false;
        if (due) {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.fresh) {
                std::swap(last, s.pending);
                s.fresh = false;
                haveLast = took = true;
            }
        }
        if (!took && (lastVideoMs < 0 || now - lastVideoMs >= RepeatPictureMs)) {
            if (!haveLast) {
                // Black until the first picture comes, so that players start.
                last.width = width;
                last.height = height;
                last.strides[0] = width;
                last.strides[1] = last.strides[2] = width / 2;
                const size_t luma = size_t(width) * size_t(height);
                last.bytes.assign(luma + luma / 2 + Padding, uint8_t(128));
                std::memset(last.bytes.data(), 16, luma);
                haveLast = true;
            }
            took = true;
        }
        if (took) {
            // Repeats count too, so the next repeat is measured from this send.
            lastVideoMs = now;
            if (!encodePicture(last))
                return ZEGO::AV::ZegoAVAPIState_MEDIA_SERVER_NETWORK_ERROR;
        }
        // An open microphone's blocking read paces the loop. Otherwise it waits until the next
        // picture is due, between 1 and LoopWaitMs ms.
        if (!mic) {
            const int64_t wait = std::max<int64_t>(1, std::min<int64_t>(LoopWaitMs, interval - (msSince(start) - lastVideoMs)));
            waitForWork(int(wait));
        }
    }
}

void Sender::close()
{
    // Nothing is sent unless the header went out.
    if (!out.format || !out.headerWritten)
        return;
    // A short goodbye; the server notices a closed connection anyway.
    d.closing(1000);
    av_write_trailer(out.format);
}

} // namespace

// Null controls are replaced by a default set. The worker lambda captures only shared, not this.
RtmpPublisher::RtmpPublisher(PublishSettings settings, std::shared_ptr<PublishControls> controls, Events events,
                             std::shared_ptr<RtmpPublisher> previous)
    : m_shared(std::make_shared<Shared>())
{
    quietFfmpegLog();
    m_shared->settings = std::move(settings);
    m_shared->controls = controls ? std::move(controls) : std::make_shared<PublishControls>();
    m_shared->events = std::move(events);
    m_shared->previous = std::move(previous);
    std::shared_ptr<Shared> shared = m_shared;
    m_worker = std::make_unique<RtmpWorker>([shared](IoDeadline &deadline) {
        // The previous publisher is moved out, waited for up to JoinBoundMs, then released before
        // this one connects.
        if (std::shared_ptr<RtmpPublisher> previous = std::move(shared->previous)) {
            previous->waitFinished(RtmpWorker::JoinBoundMs);
            previous.reset();
        }
        int state = 0;
        {
            // Scoped so the Sender's connection and encoders are freed before finished is called.
            Sender sender(*shared, deadline);
            if (!deadline.stopRequested())
                state = sender.open();
            if (state == 0 && !deadline.stopRequested()) {
                if (shared->events.begun)
                    shared->events.begun();
                state = sender.loop();
                sender.close();
            }
        }
        // After a stop request, every outcome, open failures included, is reported as END.
        if (deadline.stopRequested())
            state = ZEGO::AV::ZegoAVAPIState_END;
        if (shared->events.finished)
            shared->events.finished(state);
    });
}

RtmpPublisher::~RtmpPublisher()
{
    // The stop is asked before the worker is released.
    requestStop();
    m_worker.reset();
}

// Accepts only I420 with sides up to 4096 and each stride between its plane width and MaxSide. For
// 640x480 with strides 640/320/320, need = 307200 + 640*240 = 460800. A rejected picture returns
// false and stores nothing. An accepted one replaces any untaken picture and wakes the worker.
bool RtmpPublisher::deliverFrame(const char *data, int length, const AVE::VideoCaptureFormat &f)
{
    if (!data || f.pixel_format != AVE::PIXEL_FORMAT_I420 || f.width <= 0 || f.height <= 0 || f.width > MaxSide
        || f.height > MaxSide)
        return false;
    const int chromaWidth = f.width / 2;
    if (f.strides[0] < f.width || f.strides[1] < chromaWidth || f.strides[2] < chromaWidth || f.strides[1] > MaxSide
        || f.strides[0] > MaxSide || f.strides[2] > MaxSide)
        return false;
    const int chromaHeight = (f.height + 1) / 2;
    const int64_t need = int64_t(f.strides[0]) * f.height + int64_t(f.strides[1] + f.strides[2]) * chromaHeight;
    if (length < need)
        return false;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    Picture &p = m_shared->pending;
    p.bytes.resize(size_t(need) + Padding);
    std::memcpy(p.bytes.data(), data, size_t(need));
    p.width = f.width;
    p.height = f.height;
    p.strides[0] = f.strides[0];
    p.strides[1] = f.strides[1];
    p.strides[2] = f.strides[2];
    m_shared->fresh = true;
    m_shared->wake.notify_all();
    return true;
}

void RtmpPublisher::requestStop()
{
    // The thread's deadline first: once the loop sees the stop, its end
    // must count as asked.
    if (m_worker)
        m_worker->requestStop();
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // The stop flag also ends a waitForWork in progress.
    m_shared->stop = true;
    m_shared->wake.notify_all();
}

bool RtmpPublisher::waitFinished(int ms)
{
    // With no worker there is nothing to wait for, so this is true.
    return !m_worker || m_worker->waitFinished(ms);
}

uint64_t RtmpPublisher::framesSent() const
{
    // Counts encoded pictures, repeats and black ones included.
    return m_shared->frames.load();
}

uint64_t RtmpPublisher::bytesSent() const
{
    // Sums encoded packet sizes handed to the muxer; FLV framing is not counted.
    return m_shared->bytes.load();
}

} // namespace zegoavkit
