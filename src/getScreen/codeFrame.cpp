/*
 * Runs a frame pump thread that takes raw bottom-up frames off a ring and converts them to I420
 * with libswscale. Before it converts frames of a new size, it checks that an H.264 encoder opens
 * at that size. It delivers each converted picture to a sink while the publishing check holds.
 * startEncode sets Work and starts the thread, whose loop handles one frame per 10 ms pass;
 * stopEncode and releaseEncode set states that end the loop. The converter, output buffer and
 * applied format are touched only by the loop while it runs, and otherwise by the caller after
 * loopEnded.
 */
#include "getScreen/codeFrame.h"

#include "platform/codecs/CodecLibraries.h"

#include <algorithm>
#include <thread>

#include <QtGlobal>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "ZEGO-SDK/src/VideoCaptureImageDevice.h"

namespace {

// At 20 frames per second, a GOP of 80 puts a keyframe every 4 seconds.
constexpr int Crf = 28;
constexpr int FrameRate = 20;
constexpr int GopSize = 80;

class H264Gate : public EncoderGate
{
public:
    ~H264Gate() override { close(); }

    bool open(int width, int height) override
    {
        // Closing first means a second open never leaves the earlier context allocated.
        close();
        // When the codec libraries cannot be loaded, the gate refuses, and frames of that size are
        // dropped.
        if (!qxcodecs::load())
            return false;
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec)
            return false;
        m_ctx = avcodec_alloc_context3(codec);
        if (!m_ctx)
            return false;
        m_ctx->width = width;
        m_ctx->height = height;
        m_ctx->time_base = AVRational{1, FrameRate};
        m_ctx->framerate = AVRational{FrameRate, 1};
        m_ctx->gop_size = GopSize;
        m_ctx->max_b_frames = 0;
        m_ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        // With 4 hardware threads this gives int(6.0) = 6. When the count is reported as 0, max
        // makes it 1, and int(1.5) = 1.
        m_ctx->thread_count = int(std::max(1u, std::thread::hardware_concurrency()) * 1.5);
        if (m_ctx->priv_data) {
            av_opt_set(m_ctx->priv_data, "preset", "superfast", 0);
            av_opt_set(m_ctx->priv_data, "tune", "stillimage,zerolatency", 0);
            // This builds the option string "crf=" followed by Crf, which is 28.
            const QByteArray crf = QByteArrayLiteral("crf=") + QByteArray::number(Crf);
            av_opt_set(m_ctx->priv_data, "x264opts", crf.constData(), 0);
        }
        if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
            close();
            return false;
        }
        return true;
    }

    void close() override { avcodec_free_context(&m_ctx); }

private:
    AVCodecContext *m_ctx = nullptr;
};

} // namespace

std::unique_ptr<EncoderGate> makeH264Gate()
{
    return std::make_unique<H264Gate>();
}

// Any mode other than CameraRGB24 falls back to ScreenBGRA. The default check and sink go to the
// kit wrapper and the current capture device.
codeFrame::codeFrame(int mode, QObject *parent)
    : QThread(parent)
    , m_mode(mode == CameraRGB24 ? CameraRGB24 : ScreenBGRA)
    , m_gate(makeH264Gate())
    , m_publishing([] { return CZegoSDKInterface::GetInstance()->IsPublishing(); })
    , m_sink([](const unsigned char *data, int length, int width, int height) {
        VideoCaptureImageDevice::DeliverToCurrent(data, length, width, height);
    })
{
}

codeFrame::~codeFrame()
{
    // Stop must be stored before the wait, or the loop would never end. loopEnded must run before
    // the converter that the loop used is freed.
    m_runState.store(Stop);
    wait();
    loopEnded();
    freeConverter();
}

void codeFrame::loopEnded() const
{
    // Pairs with the release at the end of run(): Qt's end of a thread is
    // invisible to ThreadSanitizer, this hand-over is not.
    (void)m_loopDone.load(std::memory_order_acquire);
}

void codeFrame::startEncode()
{
    // A pump that is leaving its loop would miss the new state: join it.
    if (isRunning() && (m_runState.load() == Stop || m_runState.load() == Release))
        wait();
    m_runState.store(Work);
    if (!isRunning()) {
        loopEnded();
        start(QThread::HighPriority);
    }
}

void codeFrame::stopEncode()
{
    m_runState.store(Stop);
}

void codeFrame::releaseEncode()
{
    // While the thread runs, only the loop may touch the converter, so the release is deferred to
    // the end of run().
    if (isRunning()) {
        m_runState.store(Release);
        return;
    }
    loopEnded();
    freeConverter();
}

void codeFrame::pushFrame(const unsigned char *data, int length, int width, int height, int extra)
{
    if (!data || length <= 0)
        return;
    m_ring.push(FrameRecord{const_cast<unsigned char *>(data), length, width, height, extra});
}

void codeFrame::setEncoderGate(std::unique_ptr<EncoderGate> gate)
{
    // freeConverter zeroes the applied format, so the next frame of any size goes through rebuild
    // and the new gate.
    freeConverter();
    m_gate = std::move(gate);
}

void codeFrame::setPublishingCheck(std::function<bool()> check)
{
    m_publishing = std::move(check);
}

void codeFrame::setSink(Sink sink)
{
    m_sink = std::move(sink);
}

int codeFrame::frameBytes(int width, int height) const
{
    // A 1920 x 1080 frame is 8,294,400 bytes in BGRA mode and 6,220,800 in RGB24 mode.
    return width * height * (m_mode == ScreenBGRA ? 4 : 3);
}

void codeFrame::run()
{
    for (;;) {
        // The state is polled on every pass. At most one frame is handled per pass, and the loop
        // sleeps 10 ms each time, even in Idle.
        const int state = m_runState.load();
        if (state == Stop || state == Release)
            break;
        if (state == Work)
            processFrontFrame();
        msleep(10);
    }
    // Release frees the converter and goes back to Idle. Stop keeps the converter but drops every
    // frame still queued.
    if (m_runState.load() == Release) {
        freeConverter();
        m_runState.store(Idle);
    } else {
        qWarning("Stop CodeFrame, Check StartRunFlag is Stopped!");
        m_ring.clear();
    }
    // This is the loop's last store. Its release ordering pairs with the acquire in loopEnded.
    m_loopDone.store(true, std::memory_order_release);
}

bool codeFrame::processFrontFrame()
{
    const FrameRecord *frame = m_ring.front();
    if (!frame)
        return false;
    const int w = frame->width, h = frame->height, length = frame->length;
    // sws_scale reads the full picture whatever the record says: a frame
    // shorter than its size claims is dropped, as is a senseless size.
    if (w <= 0 || h <= 0 || length < frameBytes(w, h)) {
        m_ring.pop();
        return true;
    }
    // A change in width, height or length rebuilds. After a failed rebuild m_applied already holds
    // the new format and m_built is false, so later frames of that format are dropped without
    // asking the gate again.
    if (w != m_applied.width || h != m_applied.height || length != m_applied.length)
        rebuild(w, h, length);
    if (m_built && m_publishing && m_publishing()) {
        // Bottom-up rows: start at the last row and walk up.
        const int rowBytes = m_mode == ScreenBGRA ? w * 4 : w * 3;
        // The source pointer starts at the last row with a negative stride, so the bottom-up input
        // comes out top-down.
        const uint8_t *src[4] = {frame->data + size_t(h - 1) * rowBytes, nullptr, nullptr, nullptr};
        const int srcStride[4] = {-rowBytes, 0, 0, 0};
        // The Y plane is m_stride x h, followed by U and V planes of chroma x ceil(h/2) each. For
        // w = 101 and h = 51: the stride is 102, chroma is 51, U starts at byte 5202, V at 6528,
        // and the total is 7854.
        const int chroma = m_stride / 2;
        uint8_t *y = m_out.data();
        uint8_t *u = y + size_t(m_stride) * h;
        uint8_t *v = u + size_t(chroma) * ((h + 1) / 2);
        uint8_t *dst[4] = {y, u, v, nullptr};
        const int dstStride[4] = {m_stride, chroma, chroma, 0};
        sws_scale(m_sws, src, srcStride, 0, h, dst, dstStride);
        // sws_scale has finished reading the record before the pop. The sink receives m_out, which
        // belongs to the pump, not the ring.
        m_ring.pop();
        if (m_sink)
            m_sink(m_out.data(), int(m_out.size()), m_stride, h);
        return true;
    }
    // Frames are discarded when nothing is built or the kit is not publishing, so the ring drains
    // either way.
    m_ring.pop();
    return true;
}

bool codeFrame::rebuild(int width, int height, int length)
{
    freeConverter();
    m_applied = Format{width, height, length};
    // The format is recorded before the gate is asked, so a refused size is not retried on every
    // frame.
    if (!m_gate || !m_gate->open(width, height))
        return false;
    // Nothing is encoded with it: an encoder held open keeps its threads and
    // several megabytes of pictures for nothing.
    m_gate->close();
    // The input and output sizes are the same; only the pixel format changes, chosen by the mode.
    const AVPixelFormat srcFormat = m_mode == ScreenBGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGB24;
    m_sws = sws_getContext(width, height, srcFormat, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                           nullptr, nullptr);
    if (!m_sws)
        return false;
    // The luma stride is delivered as the width, and the chroma strides are
    // half of it: keep it even so an odd width still has room for its last
    // chroma sample.
    m_stride = (width + 1) & ~1;
    const size_t chromaRows = size_t(height + 1) / 2;
    m_out.assign(size_t(m_stride) * height + 2 * size_t(m_stride / 2) * chromaRows, 0);
    m_built = true;
    // This counter is atomic, so other threads may read it through converterBuilds().
    m_builds.fetch_add(1);
    return true;
}

void codeFrame::freeConverter()
{
    if (m_sws) {
        sws_freeContext(m_sws);
        m_sws = nullptr;
    }
    m_built = false;
    m_applied = Format{};
}
