// Glass-to-glass delay of the network live kit on loopback: 640 x 480
// pictures at 15 per second carry a frame counter drawn as black and white
// blocks; the time from handing a picture to the publishing kit to seeing
// its counter in a picture the playing kit decoded, as median and 95th
// percentile. Beside it, in the same run, the bare FFmpeg pipeline with the
// same stream settings: the same pictures piped into `ffmpeg ... -f flv
// rtmp://...` and read back with libavformat's low-latency options. And the
// CPU time of publishing against the `ffmpeg` encode of the same pictures.
//
// Needs nginx with its RTMP module and the ffmpeg program; says so and ends
// when they are missing. Prints "target" lines as the other benchmarks do.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "BareDecoder.h"
#include "platform/audio/fake/FakeAudioBackend.h"
#include "platform/zegoavkit/RtmpKit.h"
#include "platform/zegoavkit/VideoCapture.h"
#include "platform/zegoavkit/ZegoLiveCallback.h"
#include "tests/platform_rtmpkit/RtmpTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int W = 640, H = 480, Fps = 15;
constexpr int Bits = 16;
constexpr int Block = 40; // 16 blocks of 40 px across the top rows

double nowMs()
{
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

double cpuMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// A grey I420 picture whose top band holds the counter, one block per bit.
std::vector<uint8_t> picture(unsigned counter)
{
    std::vector<uint8_t> p(size_t(W) * H * 3 / 2, 128);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            p[size_t(y) * W + x] = uint8_t(60 + (x + y) % 80); // some texture to encode
    for (int bit = 0; bit < Bits; ++bit) {
        const uint8_t v = (counter >> bit) & 1 ? 235 : 16;
        for (int y = 0; y < Block; ++y)
            std::fill_n(p.begin() + y * W + bit * Block, Block, v);
    }
    return p;
}

// Reads the counter from block centres of a luma value source.
template <typename Luma> int readCounter(Luma luma)
{
    unsigned counter = 0;
    for (int bit = 0; bit < Bits; ++bit) {
        const int v = luma(bit * Block + Block / 2, Block / 2);
        if (v > 170)
            counter |= 1u << bit;
        else if (v > 80)
            return -1; // no marker here
    }
    return int(counter);
}

struct Delays {
    std::mutex mutex;
    std::map<unsigned, double> sent;
    std::map<unsigned, double> seen;
    void send(unsigned c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent[c] = nowMs();
    }
    void see(int c)
    {
        if (c < 0)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        if (!seen.count(unsigned(c)))
            seen[unsigned(c)] = nowMs();
    }
    std::vector<double> values()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<double> out;
        for (const auto &s : seen) {
            auto it = sent.find(s.first);
            if (it != sent.end() && s.second >= it->second)
                out.push_back(s.second - it->second);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

double percentile(const std::vector<double> &v, double p)
{
    if (v.empty())
        return -1;
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// The capture device the publishing kit starts: pictures come from the
// benchmark's own pacing thread.
class PacedFactory : public AVE::VideoCaptureFactory
{
public:
    class Device : public AVE::NullVideoCaptureDevice
    {
    public:
        void AllocateAndStart(Client *client) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            this->client = client;
        }
        void StopCapture() override
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (client)
                client->Release();
            client = nullptr;
        }
        bool deliver(const std::vector<uint8_t> &p)
        {
            AVE::VideoCaptureFormat f;
            f.width = W;
            f.height = H;
            f.strides[0] = W;
            f.strides[1] = f.strides[2] = W / 2;
            f.pixel_format = AVE::PIXEL_FORMAT_I420;
            std::lock_guard<std::mutex> lock(mutex);
            if (!client)
                return false;
            client->OnFrame(reinterpret_cast<const char *>(p.data()), int(p.size()), f, 0, 1000);
            return true;
        }
        std::mutex mutex;
        Client *client = nullptr;
    };
    AVE::VideoCaptureDevice *Create(const char *) override
    {
        device = new Device;
        return device;
    }
    void Destroy(AVE::VideoCaptureDevice *d) override
    {
        device = nullptr;
        delete d;
    }
    std::atomic<Device *> device{nullptr};
};

class Begun : public ZEGO::AV::IZegoLiveCallback
{
public:
    void OnPublishStateUpdate(const char *, const char *, ZEGO::AV::ZegoAVAPIState state, const char *,
                              const ZEGO::AV::ZegoStreamInfo &) override
    {
        if (state == 0)
            published = true;
    }
    void OnPlayStateUpdate(const char *, const char *, ZEGO::AV::ZegoAVAPIState state, const char *) override
    {
        if (state == 0)
            playing = true;
    }
    std::atomic<bool> published{false};
    std::atomic<bool> playing{false};
};

template <typename F> bool waitFor(F condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < ms)
        QThread::msleep(10);
    return condition();
}

// Ours: publish with one kit, play with another, read counters from the
// played pictures. Returns the CPU ms of the publish-only first window.
std::vector<double> measureKit(const QString &url, int seconds, double &publishCpuMs)
{
    Delays delays;
    PacedFactory factory;
    Begun pubState, playState;
    zegoavkit::RtmpKit publisher(url.toStdString());
    publisher.SetCallback(&pubState);
    publisher.SetVideoCaptureFactory(&factory);
    publisher.SetVideoFPS(Fps);
    publisher.EnableMic(false);
    publisher.LoginChannel("1", "t", "1", 1);
    publisher.StartPublish("test", "release-bench", nullptr, 0, 0, 0);

    std::atomic<bool> run{true};
    std::atomic<unsigned> counter{0};
    std::thread pacer([&] {
        auto due = Clock::now();
        while (run) {
            const unsigned c = counter++;
            const std::vector<uint8_t> p = picture(c);
            if (PacedFactory::Device *d = factory.device.load()) {
                delays.send(c);
                d->deliver(p);
            }
            due += std::chrono::microseconds(1000000 / Fps);
            std::this_thread::sleep_until(due);
        }
    });
    waitFor([&] { return pubState.published.load(); }, 10000);

    // CPU of publishing alone (the pacer's drawing is measured apart).
    const double drawStart = cpuMs();
    for (int i = 0; i < Fps; ++i)
        picture(unsigned(i));
    const double drawPerFrame = (cpuMs() - drawStart) / Fps;
    const double cpu0 = cpuMs();
    QThread::msleep(unsigned(seconds) * 1000);
    publishCpuMs = cpuMs() - cpu0 - drawPerFrame * Fps * seconds;

    zegoavkit::RtmpKit player(url.toStdString());
    player.SetCallback(&playState);
    player.LoginChannel("2", "s", "1", 1);
    player.PlayStream("release-bench", 0);
    waitFor([&] { return playState.playing.load(); }, 10000);
    QElapsedTimer t;
    t.start();
    QImage last;
    while (t.elapsed() < seconds * 1000) {
        const QImage img = player.picture(0);
        if (!img.isNull() && img.cacheKey() != last.cacheKey()) {
            last = img;
            delays.see(readCounter([&](int x, int y) { return qGreen(img.pixel(x, y)); }));
        }
        QThread::msleep(1);
    }
    run = false;
    pacer.join();
    return delays.values();
}

// The bare pipeline: the same pictures into ffmpeg, read back with
// libavformat and libavcodec directly.
std::vector<double> measureBare(const QString &ffmpeg, const QString &url, int seconds, double &encodeCpuMs)
{
    Delays delays;
    QProcess encoder;
    // Low-latency input and output as the kit has them, and the same sound
    // (silent stereo AAC at 96 kbit/s, paced like the pictures).
    encoder.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-fflags"), QStringLiteral("nobuffer"),
                           QStringLiteral("-probesize"), QStringLiteral("32"), QStringLiteral("-analyzeduration"),
                           QStringLiteral("0"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-s"),
                           QStringLiteral("%1x%2").arg(W).arg(H), QStringLiteral("-r"), QString::number(Fps),
                           QStringLiteral("-i"), QStringLiteral("-"), QStringLiteral("-re"), QStringLiteral("-f"),
                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("anullsrc=r=44100:cl=stereo"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                           QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-tune"),
                           QStringLiteral("zerolatency"), QStringLiteral("-b:v"), QStringLiteral("1024k"),
                           QStringLiteral("-g"), QString::number(2 * Fps), QStringLiteral("-c:a"), QStringLiteral("aac"),
                           QStringLiteral("-b:a"), QStringLiteral("96k"), QStringLiteral("-shortest"),
                           QStringLiteral("-flush_packets"), QStringLiteral("1"), QStringLiteral("-max_interleave_delta"),
                           QStringLiteral("100000"), QStringLiteral("-f"), QStringLiteral("flv"),
                           url + QStringLiteral("/release-bare")});
    if (!encoder.waitForStarted(5000))
        return {};
    std::atomic<bool> run{true};
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        AVFormatContext *fmt = nullptr;
        AVDictionary *opts = nullptr;
        av_dict_set(&opts, "fflags", "nobuffer", 0);
        av_dict_set(&opts, "probesize", "32768", 0);
        av_dict_set(&opts, "analyzeduration", "0", 0);
        av_dict_set(&opts, "rtmp_live", "live", 0);
        av_dict_set(&opts, "rtmp_buffer", "100", 0);
        av_dict_set(&opts, "rw_timeout", "10000000", 0);
        const std::string u = (url + QStringLiteral("/release-bare")).toStdString();
        for (int attempt = 0; attempt < 20 && run; ++attempt) {
            AVDictionary *o = nullptr;
            av_dict_copy(&o, opts, 0);
            const int ret = avformat_open_input(&fmt, u.c_str(), av_find_input_format("flv"), &o);
            av_dict_free(&o);
            if (ret >= 0)
                break;
            fmt = nullptr;
            QThread::msleep(300);
        }
        av_dict_free(&opts);
        if (!fmt)
            return;
        reading = true;
        std::map<int, AVCodecContext *> decoders;
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        while (run && av_read_frame(fmt, pkt) >= 0) {
            AVStream *st = fmt->streams[pkt->stream_index];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                AVCodecContext *&dec = decoders[pkt->stream_index];
                if (!dec)
                    dec = openBareDecoder(st->codecpar);
                if (dec && avcodec_send_packet(dec, pkt) >= 0)
                    while (avcodec_receive_frame(dec, frame) >= 0) {
                        delays.see(readCounter([&](int x, int y) { return int(frame->data[0][y * frame->linesize[0] + x]); }));
                        av_frame_unref(frame);
                    }
            }
            av_packet_unref(pkt);
        }
        for (auto &d : decoders)
            avcodec_free_context(&d.second);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avformat_close_input(&fmt);
    });

    // The encoder's input is paced like the camera; the reader joins once
    // the stream is there.
    auto due = Clock::now();
    const auto end = Clock::now() + std::chrono::seconds(2 * seconds + 3);
    unsigned c = 0;
    while (Clock::now() < end) {
        const std::vector<uint8_t> p = picture(c);
        delays.send(c++);
        encoder.write(reinterpret_cast<const char *>(p.data()), qint64(p.size()));
        // The whole picture goes into the pipe now, as a camera hands it on.
        while (encoder.bytesToWrite() > 0 && encoder.state() == QProcess::Running)
            encoder.waitForBytesWritten(100);
        due += std::chrono::microseconds(1000000 / Fps);
        std::this_thread::sleep_until(due);
    }
    run = false;
    encoder.closeWriteChannel();
    encoder.waitForFinished(10000);
    reader.join();
    // The encoder's own CPU (it runs for the whole window).
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const double total = usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0
                         + usage.ru_stime.tv_usec / 1000.0;
    encodeCpuMs = total * double(seconds) / double(2 * seconds + 3);
    return delays.values();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = 10;
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::printf("bench_rtmp_latency: ffmpeg is missing (scripts/setup.sh installs it)\n");
        return 0;
    }
    QTemporaryDir dir;
    RtmpTestServer server;
    const QString why = server.start(dir.filePath(QStringLiteral("nginx")));
    if (!why.isEmpty()) {
        std::printf("bench_rtmp_latency: %s\n", qPrintable(why));
        return 0;
    }
    qxaudio::FakeAudioBackend audio; // no sound devices needed
    audio.setSinks({{"spk", "Speaker"}});
    qxaudio::AudioBackend::setInstance(&audio);

    double oursCpu = 0, bareCpu = 0;
    const std::vector<double> ours = measureKit(server.url(), seconds, oursCpu);
    const std::vector<double> bare = measureBare(ffmpeg, server.url(), seconds, bareCpu);
    qxaudio::AudioBackend::setInstance(nullptr);

    const double oursMedian = percentile(ours, 0.5), bareMedian = percentile(bare, 0.5);
    std::printf("network kit: %zu pictures, delay median %.0f ms, p95 %.0f ms\n", ours.size(), oursMedian,
                percentile(ours, 0.95));
    std::printf("bare ffmpeg: %zu pictures, delay median %.0f ms, p95 %.0f ms\n", bare.size(), bareMedian,
                percentile(bare, 0.95));
    std::printf("publish CPU over %d s: network kit %.0f ms, ffmpeg encode %.0f ms\n", seconds, oursCpu, bareCpu);
    const bool medianOk = oursMedian >= 0 && oursMedian <= 500;
    const bool ratioOk = oursMedian >= 0 && bareMedian > 0 && oursMedian <= 1.2 * bareMedian;
    const bool cpuOk = bareCpu > 0 && oursCpu <= 1.2 * bareCpu;
    std::printf("target delay median: %.0f ms (target <= 500) %s\n", oursMedian, medianOk ? "ok" : "MISSED");
    std::printf("target delay vs bare ffmpeg: %.2f (target <= 1.20) %s\n", bareMedian > 0 ? oursMedian / bareMedian : -1.0,
                ratioOk ? "ok" : "MISSED");
    std::printf("target publish CPU vs ffmpeg encode: %.2f (target <= 1.20) %s\n", bareCpu > 0 ? oursCpu / bareCpu : -1.0,
                cpuOk ? "ok" : "MISSED");
    return 0;
}
