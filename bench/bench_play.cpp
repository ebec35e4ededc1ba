// The student's view: a 1280 x 720 H.264 stream at 25 pictures a second
// played by the network kit's player into its view surface (offscreen), in a
// view of 800 x 450 and of 1920 x 1080, against a bare loop over the same
// stream in the same run: libavformat reads it, libavcodec decodes it (one
// thread), sws_scale converts each picture (bilinear, BGRA) to the view's
// size and one QPainter::drawImage puts it 1:1 into a QImage of that size.
//
// Both sides read the same FLV bytes from a pipe that a feeder thread fills
// at the stream's own pace, so both meet every picture at the same moment;
// the figure is the process's CPU time over two plays, ours against the
// bare loop's, repetition by repetition (each plays ours, bare, bare, ours
// or the reverse), median of the ratios against the target:
//   ratio play_800x450_cpu: 1.04 (min 1.01, max 1.07 over 5; target <= 1.10) MET
// The stream is encoded at start-up with libavcodec; no network is used.
// Options: --frames=N (pictures a play, 250: ten seconds, long enough for a
// steady median), --benchmark_repetitions=N (5).

#include <QApplication>
#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "BareDecoder.h"
#include "platform/audio/fake/FakeAudioBackend.h"
#include "platform/codecs/CodecLibraries.h"
#include "platform/os/QueuedCall.h"
#include "platform/zegoavkit/RtmpPlayer.h"
#include "platform/zegoavkit/RtmpWorker.h"
#include "platform/zegoavkit/StreamHub.h"
#include "platform/zegoavkit/ViewSurface.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int W = 1280, H = 720, Fps = 25;
constexpr double Target = 1.10; // ours' CPU time over the bare loop's, at most

double cpuMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A moving test picture, as a shared screen with moving content shows it:
// a gradient that scrolls, fine stripes, a box that crosses the picture and
// colour that drifts.
void drawPicture(AVFrame *f, int i)
{
    for (int y = 0; y < H; ++y) {
        uint8_t *row = f->data[0] + size_t(y) * size_t(f->linesize[0]);
        for (int x = 0; x < W; ++x) {
            int v = 16 + ((x + 2 * y + 6 * i) & 255) * 219 / 255;
            if (y > H / 2 && y < H / 2 + 120)
                v = ((x / 3 + i) & 1) ? 200 : 40; // fine stripes
            if (x > (i * 17) % W && x < (i * 17) % W + 160 && y > 80 && y < 240)
                v = 235;
            row[x] = uint8_t(v);
        }
    }
    for (int y = 0; y < H / 2; ++y) {
        uint8_t *u = f->data[1] + size_t(y) * size_t(f->linesize[1]);
        uint8_t *v = f->data[2] + size_t(y) * size_t(f->linesize[2]);
        for (int x = 0; x < W / 2; ++x) {
            u[x] = uint8_t(128 + ((x / 40 + i) % 8) * 12 - 48);
            v[x] = uint8_t(128 + ((y / 30 + i / 5) % 8) * 12 - 48);
        }
    }
}

// Encodes the frames with the publisher's settings into an FLV file and
// returns its bytes; empty when no H.264 encoder is there.
QByteArray makeStream(int frames, const QString &path)
{
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return {};
    AVFormatContext *out = nullptr;
    const std::string file = path.toStdString();
    if (avformat_alloc_output_context2(&out, nullptr, "flv", file.c_str()) < 0)
        return {};
    AVCodecContext *enc = avcodec_alloc_context3(codec);
    enc->width = W;
    enc->height = H;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, Fps};
    enc->framerate = AVRational{Fps, 1};
    enc->gop_size = 2 * Fps;
    enc->max_b_frames = 0;
    enc->bit_rate = 1500000;
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "preset", "veryfast", 0);
    av_dict_set(&opts, "tune", "zerolatency", 0);
    const int opened = avcodec_open2(enc, codec, &opts);
    av_dict_free(&opts);
    AVStream *st = avformat_new_stream(out, nullptr);
    QByteArray bytes;
    if (opened >= 0 && st && avcodec_parameters_from_context(st->codecpar, enc) >= 0
        && avio_open2(&out->pb, file.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr) >= 0
        && avformat_write_header(out, nullptr) >= 0) {
        st->time_base = AVRational{1, 1000};
        AVFrame *frame = av_frame_alloc();
        frame->width = W;
        frame->height = H;
        frame->format = AV_PIX_FMT_YUV420P;
        av_frame_get_buffer(frame, 0);
        AVPacket *pkt = av_packet_alloc();
        auto drain = [&] {
            while (avcodec_receive_packet(enc, pkt) >= 0) {
                av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
                pkt->stream_index = st->index;
                av_write_frame(out, pkt);
                av_packet_unref(pkt);
            }
        };
        for (int i = 0; i < frames; ++i) {
            av_frame_make_writable(frame);
            drawPicture(frame, i);
            frame->pts = i;
            avcodec_send_frame(enc, frame);
            drain();
        }
        avcodec_send_frame(enc, nullptr);
        drain();
        av_write_trailer(out);
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avio_closep(&out->pb);
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    }
    avcodec_free_context(&enc);
    avformat_free_context(out);
    return bytes;
}

// Where each FLV tag ends and when it is due (its time stamp).
struct Tag {
    int end;
    int ms;
};

std::vector<Tag> flvTags(const QByteArray &flv)
{
    std::vector<Tag> tags;
    const auto *b = reinterpret_cast<const uint8_t *>(flv.constData());
    int at = 9 + 4; // header, first previous-tag size
    while (at + 11 <= flv.size()) {
        const int size = (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
        const int ms = (b[at + 7] << 24) | (b[at + 4] << 16) | (b[at + 5] << 8) | b[at + 6];
        at += 11 + size + 4;
        if (at > flv.size())
            break;
        tags.push_back({at, ms});
    }
    return tags;
}

// Writes the stream into a pipe, each tag at its time from the start; the
// reader opens "pipe:<fd>". Closing the read end ends a feed whose reader
// gave up.
class Feeder
{
public:
    Feeder(const QByteArray &flv, const std::vector<Tag> &tags, int untilMs)
    {
        if (pipe2(m_fds, O_CLOEXEC) != 0)
            m_fds[0] = m_fds[1] = -1;
        m_thread = std::thread([this, &flv, &tags, untilMs] {
            const Clock::time_point start = Clock::now();
            int written = 0;
            for (const Tag &t : tags) {
                if (t.ms > untilMs)
                    break;
                std::this_thread::sleep_until(start + std::chrono::milliseconds(t.ms));
                while (written < t.end) {
                    const ssize_t n = write(m_fds[1], flv.constData() + written, size_t(t.end - written));
                    if (n <= 0) {
                        closeWriteEnd();
                        return;
                    }
                    written += int(n);
                }
            }
            closeWriteEnd();
        });
    }
    ~Feeder()
    {
        closeReadEnd();
        m_thread.join();
    }
    std::string url() const { return "pipe:" + std::to_string(m_fds[0]); }
    void closeReadEnd()
    {
        if (m_fds[0] >= 0)
            close(m_fds[0]);
        m_fds[0] = -1;
    }

private:
    void closeWriteEnd()
    {
        close(m_fds[1]);
        m_fds[1] = -1;
    }
    int m_fds[2];
    std::thread m_thread;
};

class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Play {
    double cpuMs = 0;
    int pictures = 0; // decoded (bare) or painted (ours)
};

// Ours: the kit's player and the view surface on a shown widget.
Play playOurs(const QByteArray &flv, const std::vector<Tag> &tags, int untilMs, QSize view)
{
    Play result;
    QWidget host;
    host.resize(view);
    host.show();
    QCoreApplication::processEvents();
    auto stream = std::make_shared<zegoavkit::HubStream>("bench");
    auto *surface = new zegoavkit::ViewSurface(&host, stream, 0);
    PaintCounter counter;
    surface->installEventFilter(&counter);
    QCoreApplication::processEvents();
    counter.paints = 0;

    QEventLoop loop;
    zegoavkit::RtmpPlayer::Events events;
    events.finished = [&loop](int) { queueCall(&loop, [&loop] { loop.quit(); }); };
    const double start = cpuMs();
    {
        Feeder feeder(flv, tags, untilMs);
        zegoavkit::RtmpPlayer player(feeder.url(), stream, std::make_shared<std::atomic<int>>(100), events);
        loop.exec();
        // The view shows the last picture a moment after it came.
        QTimer::singleShot(80, &loop, &QEventLoop::quit);
        loop.exec();
    }
    result.cpuMs = cpuMs() - start;
    result.pictures = counter.paints;
    return result;
}

// The bare loop, on this thread.
Play playBare(const QByteArray &flv, const std::vector<Tag> &tags, int untilMs, QSize view)
{
    Play result;
    // The view is there before the play, as ours is.
    QImage canvas(view, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    const double start = cpuMs();
    Feeder feeder(flv, tags, untilMs);
    AVFormatContext *format = avformat_alloc_context();
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "fflags", "nobuffer", 0);
    av_dict_set(&opts, "probesize", "32768", 0);
    av_dict_set(&opts, "analyzeduration", "0", 0);
    const int opened = avformat_open_input(&format, feeder.url().c_str(), av_find_input_format("flv"), &opts);
    av_dict_free(&opts);
    if (opened < 0)
        return result;
    AVCodecContext *decoder = nullptr;
    SwsContext *sws = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    QImage picture(view, QImage::Format_RGB32);
    while (av_read_frame(format, packet) >= 0) {
        const AVStream *st = format->streams[packet->stream_index];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (!decoder)
                decoder = openBareDecoder(st->codecpar);
            if (decoder && avcodec_send_packet(decoder, packet) >= 0) {
                while (avcodec_receive_frame(decoder, frame) >= 0) {
                    sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                               view.width(), view.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                               nullptr, nullptr);
                    uint8_t *dst[4] = {picture.bits(), nullptr, nullptr, nullptr};
                    const int dstStride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
                    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                    QPainter painter(&canvas);
                    painter.drawImage(0, 0, picture);
                    painter.end();
                    ++result.pictures;
                    av_frame_unref(frame);
                }
            }
        }
        av_packet_unref(packet);
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    result.cpuMs = cpuMs() - start;
    return result;
}

int option(int argc, char **argv, const char *name, int fallback)
{
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=')
            return std::max(1, std::atoi(argv[i] + n + 1));
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::signal(SIGPIPE, SIG_IGN); // a feed whose reader is gone just ends
    QApplication app(argc, argv);
    const int frames = option(argc, argv, "--frames", 250);
    const int repetitions = option(argc, argv, "--benchmark_repetitions", 5);
    if (!qxcodecs::load()) {
        std::printf("bench_play: the codec libraries are missing\n");
        return 0;
    }
    zegoavkit::quietFfmpegLog(); // as the player has it, before the encoder talks
    qxaudio::FakeAudioBackend audio; // the stream has no sound; no device is opened
    qxaudio::AudioBackend::setInstance(&audio);

    QTemporaryDir dir;
    const QByteArray flv = makeStream(frames, dir.filePath(QStringLiteral("stream.flv")));
    const std::vector<Tag> tags = flvTags(flv);
    if (tags.empty()) {
        std::printf("bench_play: no H.264 encoder to make the stream with\n");
        return 0;
    }
    const int allMs = 1000000;
    std::printf("stream: %dx%d at %d fps, %d pictures, %.0f kB; %d repetitions of two plays a side\n", W, H,
                Fps, frames, flv.size() / 1024.0, repetitions);

    const QSize sizes[] = {{800, 450}, {1920, 1080}};
    // Libraries and caches warmed on a second of the stream, unmeasured.
    for (const QSize &s : sizes) {
        playOurs(flv, tags, 1000, s);
        playBare(flv, tags, 1000, s);
    }
    for (const QSize &s : sizes) {
        std::vector<double> ratios, ours, bare;
        for (int r = 0; r < repetitions; ++r) {
            // Ours, bare, bare, ours (or the other way round): a load that
            // changes during the repetition weighs on both alike.
            Play o, b;
            for (int i = 0; i < 4; ++i) {
                const bool oursNow = (i == 0 || i == 3) == (r % 2 == 0);
                const Play p = oursNow ? playOurs(flv, tags, allMs, s) : playBare(flv, tags, allMs, s);
                Play &sum = oursNow ? o : b;
                sum.cpuMs += p.cpuMs;
                sum.pictures += p.pictures;
            }
            std::printf("  %dx%d #%d: ours %.0f ms CPU (%d paints), bare %.0f ms CPU (%d pictures)\n", s.width(),
                        s.height(), r + 1, o.cpuMs, o.pictures, b.cpuMs, b.pictures);
            std::fflush(stdout);
            ours.push_back(o.cpuMs);
            bare.push_back(b.cpuMs);
            if (b.cpuMs > 0 && b.pictures > 0)
                ratios.push_back(o.cpuMs / b.cpuMs);
        }
        const std::string name = "play_" + std::to_string(s.width()) + "x" + std::to_string(s.height()) + "_cpu";
        if (ratios.empty()) {
            std::printf("ratio %s: not measured (target <= %.2f)\n", name.c_str(), Target);
            continue;
        }
        const double mid = median(ratios);
        std::printf("cpu per picture %dx%d: ours %.2f ms, bare %.2f ms (medians)\n", s.width(), s.height(),
                    median(ours) / (2 * frames), median(bare) / (2 * frames));
        std::printf("ratio %s: %.2f (min %.2f, max %.2f over %zu; target <= %.2f) %s\n", name.c_str(), mid,
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    ratios.size(), Target, mid <= Target ? "MET" : "SHORT");
        std::fflush(stdout);
    }
    return 0;
}
