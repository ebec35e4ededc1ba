#include "platform/zegoavkit/RtmpPlayer.h"

#include "platform/codecs/CodecLibraries.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/zegoavkit/RtmpWorker.h"
#include "platform/zegoavkit/StreamHub.h"
#include "platform/zegoavkit/ZegoAVDefines.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace zegoavkit {

namespace {

using Clock = std::chrono::steady_clock;

// A picture wider or taller than this, by the stream's parameters or by a decoded frame, ends the
// play with FETCH_STREAM_ERROR.
constexpr int MaxSide = 4096;
// No packet of a live class stream comes near this; a bigger one is a
// broken or hostile stream.
constexpr int MaxPacketBytes = 8 * 1024 * 1024;
// Broken packets in a row that end a play.
constexpr int MaxDecodeErrors = 8;
// Every sound frame is converted to this rate and channel count as signed 16-bit samples before it
// reaches the speaker.
constexpr int SampleRate = 44100;
constexpr int Channels = 2;

// One budget shared by the connect wait and both handshake waits; the name lookup is not bounded
// by it.
constexpr int ProbeTimeoutMs = 1000;

// Whether the server of an rtmp:// address is there: it takes a TCP
// connection and starts the RTMP handshake within the probe time. The server
// closes a play when its stream ends and when it goes away; only in the first
// case does it still answer. A connection alone does not tell them apart: a
// server killed has its connections closed by the system a moment before its
// listening socket, which until then still takes connections that nobody
// will read.
bool serverAnswers(const std::string &url)
{
    // Milliseconds left until the deadline, never below 0, so a poll made after the deadline
    // returns at once.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ProbeTimeoutMs);
    auto left = [&] {
        return int(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    const std::string scheme = "rtmp://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return false;
    const std::string authority = url.substr(scheme.size(), url.find('/', scheme.size()) - scheme.size());
    const size_t colon = authority.find(':');
    const std::string host = authority.substr(0, colon);
    const std::string port = colon == std::string::npos ? "1935" : authority.substr(colon + 1);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // Only the first address the lookup returns is tried.
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return false;
    // Non-blocking, so every wait below goes through poll and stays inside the probe time.
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
    bool connected = false;
    if (fd >= 0) {
        if (connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, left()) == 1) {
                int error = 0;
                socklen_t len = sizeof error;
                // Once the socket is writable, SO_ERROR holds the outcome of the pending connect.
                connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
            }
        }
    }
    freeaddrinfo(found);
    // C0 (the version, 3) and C1 (time, zero, random bytes: zeros will do);
    // a server that is there answers with S0, the same version.
    auto wait = [&](short event) {
        pollfd p{fd, event, 0};
        // Polls only when the last call would have blocked or was interrupted; any other error
        // gives up.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? poll(&p, 1, left()) == 1 : false;
    };
    // 1537 bytes: one version byte and a 1536-byte C1, all zero except the version.
    std::vector<char> hello(1 + 1536, 0);
    hello[0] = 3;
    size_t sent = 0;
    while (connected && sent < hello.size()) {
        const ssize_t n = send(fd, hello.data() + sent, hello.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += size_t(n);
        else if (!wait(POLLOUT))
            break;
    }
    bool answered = false;
    // Runs only once the whole hello went out. A byte read, or a closed connection (0), ends the
    // loop; a would-block error polls and reads again.
    while (sent == hello.size()) {
        char version = 0;
        const ssize_t n = recv(fd, &version, 1, 0);
        // Any first byte other than version 3 leaves the probe false.
        if (n == 1)
            answered = version == 3;
        if (n >= 0 || !wait(POLLIN))
            break;
    }
    if (fd >= 0)
        close(fd);
    return answered;
}

} // namespace

// Owned jointly by the RtmpPlayer and its worker's body, so the thread can use it to the end.
// bytes and delay are written by the thread and read by the kit's thread.
struct RtmpPlayer::Shared {
    std::string url;
    std::shared_ptr<HubStream> pictures;
    std::shared_ptr<std::atomic<int>> volume;
    Events events;
    // How long a play waits for its first packet before it reports NO_STREAM_ERROR.
    int noStreamWaitMs = NoStreamWaitMs;
    std::atomic<uint64_t> bytes{0};
    std::atomic<int> delay{0};
};

namespace {

// A state no report is made for: the play was stopped.
constexpr int Stopped = -1;

// errors counts consecutive failed sends and receives; a decoded frame resets it.
struct Decoder {
    AVCodecContext *codec = nullptr;
    int errors = 0;
    ~Decoder() { avcodec_free_context(&codec); }
};

class Receiver
{
public:
    Receiver(RtmpPlayer::Shared &shared, IoDeadline &deadline)
        : s(shared)
        , d(deadline)
    {
    }
    ~Receiver()
    {
        for (auto &entry : decoders)
            delete entry.second;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avformat_close_input(&format);
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerLayout);
    }

    int run();

private:
    // Once a stop was asked for, every failure becomes Stopped, which the worker never reports.
    int failure(int state) const { return d.stopRequested() ? Stopped : state; }
    Decoder *decoderFor(const AVStream *stream);
    int handle(AVStream *stream);
    int showPicture();
    void playSound();

    RtmpPlayer::Shared &s;
    IoDeadline &d;
    AVFormatContext *format = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    // Keyed by stream index and owned here. A null entry marks a stream that is ignored, so it is
    // not looked up again.
    std::map<int, Decoder *> decoders;
    SwrContext *resampler = nullptr;
    int resamplerRate = 0;
    int resamplerFormat = -1;
    AVChannelLayout resamplerLayout{};
    std::unique_ptr<qxaudio::RenderStream> render;
    bool renderTried = false;
    Clock::time_point start;
    // The smallest arrival-minus-timestamp seen; it is taken as the lag of an undelayed packet.
    int64_t bestLag = INT64_MAX;
    uint64_t bytesSincePicture = 0;
};

Decoder *Receiver::decoderFor(const AVStream *stream)
{
    auto it = decoders.find(stream->index);
    if (it != decoders.end())
        return it->second;
    Decoder *decoder = nullptr;
    const AVCodecParameters *par = stream->codecpar;
    // Only audio and video get a decoder. An unknown codec or a context that fails to set up or
    // open leaves the entry null.
    const bool media = par->codec_type == AVMEDIA_TYPE_VIDEO || par->codec_type == AVMEDIA_TYPE_AUDIO;
    if (media) {
        if (const AVCodec *codec = avcodec_find_decoder(par->codec_id)) {
            decoder = new Decoder;
            decoder->codec = avcodec_alloc_context3(codec);
            if (!decoder->codec || avcodec_parameters_to_context(decoder->codec, par) < 0) {
                delete decoder;
                decoder = nullptr;
            } else {
                // Frame threads would hold pictures back.
                decoder->codec->thread_count = 1;
                // Frames are handed out as soon as they are decoded, without reorder buffering.
                decoder->codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
                decoder->codec->pkt_timebase = stream->time_base;
                if (avcodec_open2(decoder->codec, codec, nullptr) < 0) {
                    delete decoder;
                    decoder = nullptr;
                }
            }
        }
    }
    decoders[stream->index] = decoder; // null: a stream this player ignores
    return decoder;
}

int Receiver::showPicture()
{
    const int w = frame->width, h = frame->height;
    // Checks the decoded frame too, since its size can differ from the stream's parameters.
    if (w <= 0 || h <= 0 || w > MaxSide || h > MaxSide)
        return ZEGO::AV::ZegoAVAPIState_FETCH_STREAM_ERROR;
    // The holder keeps a reference to the frame and converts it for each
    // view, to the size the view shows it at, here on this thread.
    s.pictures->deliverFrame(frame, bytesSincePicture);
    bytesSincePicture = 0;
    return 0;
}

void Receiver::playSound()
{
    // Empty or malformed sound frames are skipped without ending the play.
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0)
        return;
    // The resampler is rebuilt whenever the rate, sample format or channel layout differs from the
    // frame it was built for, so a stream may change its sound format mid-play.
    if (!resampler || resamplerRate != frame->sample_rate || resamplerFormat != frame->format
        || av_channel_layout_compare(&resamplerLayout, &frame->ch_layout) != 0) {
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerLayout);
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, Channels);
        const int ret = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_S16, SampleRate, &frame->ch_layout,
                                            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        if (ret < 0 || swr_init(resampler) < 0) {
            swr_free(&resampler);
            return;
        }
        resamplerRate = frame->sample_rate;
        resamplerFormat = frame->format;
        av_channel_layout_copy(&resamplerLayout, &frame->ch_layout);
    }
    // An upper bound on the output samples, counting what the resampler still holds back from
    // earlier frames.
    const int room = swr_get_out_samples(resampler, frame->nb_samples);
    if (room <= 0)
        return;
    std::vector<int16_t> pcm(size_t(room) * Channels);
    uint8_t *dst[1] = {reinterpret_cast<uint8_t *>(pcm.data())};
    const int n = swr_convert(resampler, dst, room, const_cast<const uint8_t **>(frame->extended_data),
                              frame->nb_samples);
    if (n <= 0)
        return;
    // A null volume plays at 100. Otherwise each sample is scaled: at volume 50 a sample of 1000
    // becomes 500.
    const int volume = std::clamp(s.volume ? s.volume->load() : 100, 0, 100);
    if (volume != 100)
        for (int i = 0; i < n * Channels; ++i)
            pcm[size_t(i)] = int16_t(int(pcm[size_t(i)]) * volume / 100);

    // The speaker is opened once per play. If the open fails, or a write fails later, renderTried
    // stays set, so this play stays silent and no reopen is tried.
    if (!render && !renderTried) {
        renderTried = true;
        render = qxaudio::AudioBackend::instance()->openRender("");
        if (render)
            render->start();
    }
    if (!render)
        return;
    // Never wait for the speaker: sound that finds no room is dropped, the
    // pictures must not fall behind.
    const char *bytes = reinterpret_cast<const char *>(pcm.data());
    int left = n * Channels * int(sizeof(int16_t));
    // waitWritable(0) never blocks. Sound goes out in chunks of at most ChunkBytes, and whatever
    // finds no room is dropped.
    while (left > 0 && render->waitWritable(0)) {
        const int chunk = std::min(left, qxaudio::RenderStream::ChunkBytes);
        if (render->write(bytes, chunk) < 0) {
            render.reset();
            return;
        }
        bytes += chunk;
        left -= chunk;
    }
}

int Receiver::handle(AVStream *stream)
{
    const AVCodecParameters *par = stream->codecpar;
    // Checked before any decoding, so an oversized stream costs no decoder.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width > MaxSide || par->height > MaxSide))
        return ZEGO::AV::ZegoAVAPIState_FETCH_STREAM_ERROR;
    Decoder *decoder = decoderFor(stream);
    if (!decoder)
        return 0;
    const int sent = avcodec_send_packet(decoder->codec, packet);
    // EAGAIN from the send is not counted. Any other failure skips the packet, and the eighth
    // failure in a row ends the play with FETCH_STREAM_ERROR.
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
        if (++decoder->errors >= MaxDecodeErrors)
            return ZEGO::AV::ZegoAVAPIState_FETCH_STREAM_ERROR;
        return 0;
    }
    for (;;) {
        const int ret = avcodec_receive_frame(decoder->codec, frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            if (++decoder->errors >= MaxDecodeErrors)
                return ZEGO::AV::ZegoAVAPIState_FETCH_STREAM_ERROR;
            break;
        }
        decoder->errors = 0;
        int state = 0;
        if (decoder->codec->codec_type == AVMEDIA_TYPE_VIDEO)
            state = showPicture();
        else
            playSound();
        // The frame is released before a failing state returns, so it holds no reference past this
        // packet.
        av_frame_unref(frame);
        if (state)
            return state;
    }
    return 0;
}

int Receiver::run()
{
    // The codec libraries are loaded at run time; without them the play fails with FATAL_ERROR.
    if (!qxcodecs::load())
        return failure(ZEGO::AV::ZegoAVAPIState_FATAL_ERROR);
    format = avformat_alloc_context();
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!format || !packet || !frame)
        return failure(ZEGO::AV::ZegoAVAPIState_FATAL_ERROR);
    // Lets IoDeadline cut short any blocking libavformat call when it expires or a stop is asked
    // for.
    format->interrupt_callback.callback = &IoDeadline::interrupt;
    format->interrupt_callback.opaque = &d;
    AVDictionary *opts = nullptr;
    // Low-latency opening: no input buffering, a 32 KiB probe and no analysis time. rw_timeout is
    // in microseconds, hence ReadTimeoutMs times 1000; rtmp_buffer asks for 100 ms.
    av_dict_set(&opts, "fflags", "nobuffer", 0);
    av_dict_set(&opts, "probesize", "32768", 0);
    av_dict_set(&opts, "analyzeduration", "0", 0);
    av_dict_set(&opts, "rw_timeout", std::to_string(int64_t(ReadTimeoutMs) * 1000).c_str(), 0);
    av_dict_set(&opts, "rtmp_live", "live", 0);
    av_dict_set(&opts, "rtmp_buffer", "100", 0);
    // The open connects and then waits for the stream's first packet. The
    // server refuses a stream nobody publishes; the play still fails only
    // once its wait is over, as it does when the server sends nothing.
    const Clock::time_point opening = Clock::now();
    // The open may take the longer of the connect timeout and the no-stream wait, because it ends
    // only with the first packet.
    d.arm(std::max(ConnectTimeoutMs, s.noStreamWaitMs));
    const AVInputFormat *flv = av_find_input_format("flv");
    const int opened = avformat_open_input(&format, s.url.c_str(), flv, &opts);
    av_dict_free(&opts);
    if (opened < 0) {
        format = nullptr; // freed by the failed open
        if (d.stopRequested())
            return Stopped;
        // The deadline ran out during the open: the server is there but sent nothing.
        if (d.expired())
            return ZEGO::AV::ZegoAVAPIState_NO_STREAM_ERROR;
        // The open failed early. A server that does not answer the probe is a network failure.
        // Otherwise the rest of the no-stream wait is slept out: with noStreamWaitMs 5000 and a
        // refusal after 300 ms, the play sleeps about 4700 ms more, so a refused stream fails no
        // sooner than a silent one.
        if (!serverAnswers(s.url))
            return failure(ZEGO::AV::ZegoAVAPIState_MEDIA_SERVER_NETWORK_ERROR);
        d.arm(s.noStreamWaitMs - int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opening).count()));
        // Sleeps in 20 ms steps, so a stop is noticed within about 20 ms.
        while (!d.stopRequested() && !d.expired())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return failure(ZEGO::AV::ZegoAVAPIState_NO_STREAM_ERROR);
    }
    start = Clock::now();

    bool begun = false;
    // The first packet must come within noStreamWaitMs; each later one re-arms the shorter
    // ReadTimeoutMs.
    d.arm(s.noStreamWaitMs);
    for (;;) {
        const int ret = av_read_frame(format, packet);
        if (ret < 0) {
            if (d.stopRequested())
                return Stopped;
            // A read failure before any packet arrived is a missing stream, not a network failure.
            if (!begun)
                return ZEGO::AV::ZegoAVAPIState_NO_STREAM_ERROR;
            // The publisher stopped when the server closed the play and
            // still answers; a silent or vanished server is a failure.
            const bool ended = !d.expired() && serverAnswers(s.url);
            return failure(ended ? ZEGO::AV::ZegoAVAPIState_END : ZEGO::AV::ZegoAVAPIState_MEDIA_SERVER_NETWORK_ERROR);
        }
        d.arm(ReadTimeoutMs);
        // A stream index outside the stream table or a packet above MaxPacketBytes ends the play
        // before the packet is used.
        if (packet->stream_index < 0 || unsigned(packet->stream_index) >= format->nb_streams
            || packet->size > MaxPacketBytes) {
            av_packet_unref(packet);
            return failure(ZEGO::AV::ZegoAVAPIState_FETCH_STREAM_ERROR);
        }
        // begun fires once, on this thread, at the first packet that passed the checks above.
        if (!begun) {
            begun = true;
            if (s.events.begun)
                s.events.begun();
        }
        AVStream *stream = format->streams[packet->stream_index];
        s.bytes.fetch_add(uint64_t(packet->size));
        bytesSincePicture += uint64_t(packet->size);
        // Delay is the lag minus the best lag. A packet with pts 0 arriving 200 ms after the open
        // gives lag 200 and delay 0; one with pts 4000 arriving at 4500 gives lag 500 and delay
        // 300.
        if (packet->pts != AV_NOPTS_VALUE) {
            const int64_t ptsMs = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000});
            const int64_t arrival =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            const int64_t lag = arrival - ptsMs;
            bestLag = std::min(bestLag, lag);
            s.delay.store(int(std::clamp<int64_t>(lag - bestLag, 0, INT_MAX)));
        }
        const int state = handle(stream);
        av_packet_unref(packet);
        if (state)
            return failure(state);
        // A stop is also checked after each packet, so a steady stream ends within one packet of
        // the request.
        if (d.stopRequested())
            return Stopped;
    }
}

} // namespace

RtmpPlayer::RtmpPlayer(std::string url, std::shared_ptr<HubStream> pictures, std::shared_ptr<std::atomic<int>> volume,
                       Events events, int noStreamWaitMs)
    : m_shared(std::make_shared<Shared>())
{
    quietFfmpegLog();
    m_shared->url = std::move(url);
    m_shared->pictures = std::move(pictures);
    m_shared->volume = std::move(volume);
    m_shared->events = std::move(events);
    m_shared->noStreamWaitMs = noStreamWaitMs;
    // The body holds its own reference, so Shared stays alive as long as the thread uses it.
    std::shared_ptr<Shared> shared = m_shared;
    m_worker = std::make_unique<RtmpWorker>([shared](IoDeadline &deadline) {
        int state;
        {
            // The Receiver is scoped so its libav state and speaker are freed before finished is
            // reported.
            Receiver receiver(*shared, deadline);
            state = receiver.run();
        }
        // No finished event follows a stop request, even when the run ended with another state.
        if (state != Stopped && !deadline.stopRequested() && shared->events.finished)
            shared->events.finished(state);
    });
}

RtmpPlayer::~RtmpPlayer()
{
    m_worker.reset();
}

void RtmpPlayer::requestStop()
{
    m_worker->requestStop();
}

bool RtmpPlayer::waitFinished(int ms)
{
    return m_worker->waitFinished(ms);
}

uint64_t RtmpPlayer::framesShown() const
{
    // 0 when the player was given no picture holder.
    return m_shared->pictures ? m_shared->pictures->frames() : 0;
}

uint64_t RtmpPlayer::bytesReceived() const
{
    return m_shared->bytes.load();
}

int RtmpPlayer::delayMs() const
{
    return m_shared->delay.load();
}

} // namespace zegoavkit
