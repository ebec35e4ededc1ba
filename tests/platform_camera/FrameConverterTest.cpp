/*
 * Tests FrameConverter and the V4L2 helpers around it. It checks how fourccs map to libav pixel
 * formats and which ones convert, and which capability bits make a capture node. Raw layouts, with
 * and without padded rows, must convert to packed bottom-up 24-bit output matching a direct
 * libswscale scale. MJPEG must decode to the encoded colours in BGR or RGB order. Short or broken
 * input is refused without touching the output, and raw formats must never load libavcodec, which
 * a death test checks in a fresh child process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <linux/videodev2.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/camera/FrameConverter.h"
#include "platform/codecs/CodecLibraries.h"
#include "platform/camera/V4L2Backend.h"

using qxcamera::FrameConverter;

TEST(FrameConverter, FourccsMapToTheirPixelFormats)
{
    const struct {
        uint32_t fourcc;
        int format;
        bool convertible;
    } table[] = {
        {V4L2_PIX_FMT_YUYV, AV_PIX_FMT_YUYV422, true},   {V4L2_PIX_FMT_UYVY, AV_PIX_FMT_UYVY422, true},
        {V4L2_PIX_FMT_NV12, AV_PIX_FMT_NV12, true},      {V4L2_PIX_FMT_YUV420, AV_PIX_FMT_YUV420P, true},
        {V4L2_PIX_FMT_RGB24, AV_PIX_FMT_RGB24, true},    {V4L2_PIX_FMT_BGR24, AV_PIX_FMT_BGR24, true},
        {V4L2_PIX_FMT_MJPEG, AV_PIX_FMT_NONE, true},     {V4L2_PIX_FMT_H264, AV_PIX_FMT_NONE, false},
        {V4L2_PIX_FMT_YVYU, AV_PIX_FMT_NONE, false},     {V4L2_PIX_FMT_GREY, AV_PIX_FMT_NONE, false},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.fourcc);
        EXPECT_EQ(qxcamera::rawPixelFormat(row.fourcc), row.format);
        EXPECT_EQ(qxcamera::convertible(row.fourcc), row.convertible);
        FrameConverter c;
        // setup succeeds for exactly the convertible fourccs; MJPEG has no raw pixel format but
        // converts by decoding.
        EXPECT_EQ(c.setup(row.fourcc, 16, 8), row.convertible);
    }
}

TEST(FrameConverter, OnlyCapturingStreamingNodesAreCameras)
{
    const uint32_t cam = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    const struct {
        uint32_t caps, deviceCaps;
        bool camera;
    } table[] = {
        {cam, 0, true},
        {V4L2_CAP_VIDEO_CAPTURE, 0, false},                         // read() only
        {V4L2_CAP_STREAMING | V4L2_CAP_VIDEO_OUTPUT, 0, false},     // an output node
        {cam | V4L2_CAP_DEVICE_CAPS, V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING, false}, // metadata node
        {cam | V4L2_CAP_DEVICE_CAPS, cam, true},
        {V4L2_CAP_DEVICE_CAPS, cam, true}, // the device's own caps count
        {V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_STREAMING, 0, false},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.caps << " " << row.deviceCaps);
        // When V4L2_CAP_DEVICE_CAPS is set, deviceCaps alone decides; otherwise caps does. Either
        // way both capture and streaming are needed.
        EXPECT_EQ(qxcamera::isCaptureNode(row.caps, row.deviceCaps), row.camera);
    }
}

TEST(FrameConverter, YuyvMatchesABareScaleWrittenBottomUp)
{
    // A width converted straight into the buffer, and one that goes through
    // the padded picture.
    for (const auto &size : {std::pair<int, int>{64, 6}, std::pair<int, int>{10, 5}}) {
        const int w = size.first, h = size.second;
        SCOPED_TRACE(w);
        std::vector<uint8_t> yuyv(size_t(w) * h * 2);
        // A pattern in which neighbouring bytes and rows differ, so a swapped or shifted row would
        // not match.
        for (size_t i = 0; i < yuyv.size(); ++i)
            yuyv[i] = uint8_t((i * 37 + (i / 16) * 11) & 0xFF);

        // The same conversion with a plain top-down destination (with room
        // for libswscale's block writes).
        SwsContext *sws = sws_getContext(w, h, AV_PIX_FMT_YUYV422, w, h, AV_PIX_FMT_BGR24,
                                         FrameConverter::SwsFlags, nullptr, nullptr, nullptr);
        ASSERT_NE(sws, nullptr);
        // A stride of whole 64-pixel blocks: 192 bytes for both widths here. The spare row below
        // gives libswscale room for block writes.
        const int stride = 64 * 3 * ((w + 63) / 64);
        std::vector<uint8_t> topDown(size_t(stride) * (h + 1));
        const uint8_t *src[4] = {yuyv.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {w * 2, 0, 0, 0};
        uint8_t *dst[4] = {topDown.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {stride, 0, 0, 0};
        // The reference is written top-down, row 0 first.
        sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
        sws_freeContext(sws);

        FrameConverter c;
        ASSERT_TRUE(c.setup(V4L2_PIX_FMT_YUYV, w, h));
        // Guard bytes after the picture: nothing is written past its end.
        std::vector<uint8_t> out(size_t(c.outputBytes()) + 64, 0xEE);
        ASSERT_TRUE(c.convert(yuyv.data(), yuyv.size(), out.data()));
        // Output row r is packed (w*3 bytes, no padding) and matches reference row h-1-r: for h =
        // 6, output row 0 is reference row 5.
        for (int r = 0; r < h; ++r)
            EXPECT_EQ(0, std::memcmp(&out[size_t(r) * w * 3], &topDown[size_t(h - 1 - r) * stride], size_t(w) * 3))
                << "row " << r;
        for (size_t i = size_t(c.outputBytes()); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << "written past the picture at " << i;

        // A buffer shorter than one picture is refused and out stays as it was.
        std::vector<uint8_t> before = out;
        // One byte short of a full picture is enough for a refusal.
        EXPECT_FALSE(c.convert(yuyv.data(), yuyv.size() - 1, out.data()));
        EXPECT_EQ(out, before);
    }
}

TEST(FrameConverter, PaddedRowsAndPlanarFormatsConvert)
{
    // A grey picture in every raw layout, rows padded to 32 bytes: every
    // output pixel is the same grey.
    const int w = 10, h = 4, bpl = 32;
    const struct {
        uint32_t fourcc;
        size_t bytes;
    } table[] = {
        {V4L2_PIX_FMT_YUYV, size_t(bpl) * h},
        {V4L2_PIX_FMT_NV12, size_t(bpl) * h * 3 / 2},
        {V4L2_PIX_FMT_YUV420, size_t(bpl) * h * 3 / 2},
        {V4L2_PIX_FMT_RGB24, size_t(bpl) * h},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.fourcc);
        // 128 everywhere is mid grey: neutral chroma in the YUV layouts, and equal channels in
        // RGB24.
        std::vector<uint8_t> in(row.bytes, 128);
        FrameConverter c;
        // 32 bytes per line is more than any row needs (20 for YUYV, 30 for RGB24), so every row
        // carries padding that must be skipped.
        ASSERT_TRUE(c.setup(row.fourcc, w, h, bpl));
        std::vector<uint8_t> out(size_t(c.outputBytes()), 0);
        ASSERT_TRUE(c.convert(in.data(), in.size(), out.data()));
        for (uint8_t v : out)
            EXPECT_NEAR(v, out[0], 2);
        // The tolerance of 12 allows for rounding and range conversion between YUV and RGB.
        EXPECT_NEAR(out[0], 128, 12);
        EXPECT_FALSE(c.convert(in.data(), in.size() - 1, out.data()));
    }
}

namespace {

// A JPEG of an upright picture, red upper half and blue lower half,
// encoded with libavcodec.
std::vector<uint8_t> encodeJpeg(int w, int h)
{
    std::vector<uint8_t> jpeg;
    // Without an MJPEG encoder the result is empty, and the test then fails its assert.
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return jpeg;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->width = w;
    ctx->height = h;
    ctx->time_base = AVRational{1, 25};
    // A full-range (J) format, so the full-range BT.601 values below apply.
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    // A fixed quantiser of 2 keeps quality high, so the decoded colours stay close to the encoded
    // ones.
    ctx->global_quality = FF_QP2LAMBDA * 2;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return jpeg;
    }
    AVFrame *frame = av_frame_alloc();
    frame->width = w;
    frame->height = h;
    frame->format = ctx->pix_fmt;
    av_frame_get_buffer(frame, 0);
    // Full-range BT.601: red Y 76 U 85 V 255; blue Y 29 U 255 V 107.
    for (int y = 0; y < h; ++y)
        std::memset(frame->data[0] + y * frame->linesize[0], y < h / 2 ? 76 : 29, size_t(w));
    // The chroma planes have half the height and width; the first quarter of chroma rows covers
    // the top half of the picture.
    for (int y = 0; y < h / 2; ++y) {
        const bool top = y < h / 4;
        std::memset(frame->data[1] + y * frame->linesize[1], top ? 85 : 255, size_t(w / 2));
        std::memset(frame->data[2] + y * frame->linesize[2], top ? 255 : 107, size_t(w / 2));
    }
    AVPacket *pkt = av_packet_alloc();
    // One frame in and one packet out; on any failure `jpeg` stays empty.
    if (avcodec_send_frame(ctx, frame) >= 0 && avcodec_receive_packet(ctx, pkt) >= 0)
        jpeg.assign(pkt->data, pkt->data + pkt->size);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return jpeg;
}

} // namespace

TEST(FrameConverter, MjpegDecodesToTheEncodedColoursInEitherOrder)
{
    const int w = 32, h = 32;
    const std::vector<uint8_t> jpeg = encodeJpeg(w, h);
    ASSERT_FALSE(jpeg.empty());
    for (bool rgb : {false, true}) {
        SCOPED_TRACE(rgb ? "RGB" : "BGR");
        FrameConverter c;
        c.setRgbOutput(rgb);
        ASSERT_TRUE(c.setup(V4L2_PIX_FMT_MJPEG, w, h));
        // Setting up for MJPEG is what opens the codec libraries.
        EXPECT_TRUE(qxcodecs::loaded()) << "MJPEG opens the codec libraries";
        std::vector<uint8_t> out(size_t(c.outputBytes()), 0);
        ASSERT_TRUE(c.convert(jpeg.data(), jpeg.size(), out.data()));
        // Bottom-up: the first rows are the picture's bottom (blue), the last
        // rows its top (red).
        const int blue = rgb ? 2 : 0, red = rgb ? 0 : 2;
        // The byte index of blue and red depends on the chosen output order.
        auto at = [&](int row, int x) { return &out[(size_t(row) * w + x) * 3]; };
        // Rows 4 and h-5 stay away from the middle, where chroma subsampling and compression blur
        // the two colours. Because rows are stored bottom-up, row 4 is blue and row h-5 is red.
        const uint8_t *bottom = at(4, w / 2), *top = at(h - 5, w / 2);
        EXPECT_NEAR(bottom[blue], 255, 12);
        EXPECT_NEAR(bottom[1], 0, 12);
        EXPECT_NEAR(bottom[red], 0, 12);
        EXPECT_NEAR(top[blue], 0, 12);
        EXPECT_NEAR(top[1], 0, 12);
        EXPECT_NEAR(top[red], 255, 12);

        // Garbage is refused without touching out.
        std::vector<uint8_t> before = out;
        std::vector<uint8_t> junk(200, 0x5A);
        EXPECT_FALSE(c.convert(junk.data(), junk.size(), out.data()));
        // A valid JPEG cut to a third of its length must be refused too.
        EXPECT_FALSE(c.convert(jpeg.data(), jpeg.size() / 3, out.data()));
        EXPECT_EQ(out, before);
    }
}

// Raw formats need no codec library: a converter set up, used and torn down
// for YUYV leaves them unopened (checked in a fresh process, since another
// test here opens them for MJPEG).
static int convertYuyvAndTearDown()
{
    // Returns 0 only if the conversion succeeded and no libavcodec mapping is listed in
    // /proc/self/maps after the converter is destroyed.
    const int w = 16, h = 8;
    std::vector<uint8_t> yuyv(size_t(w) * h * 2, 0x80), out(size_t(w) * h * 3);
    bool ok = false;
    {
        FrameConverter c;
        ok = c.setup(V4L2_PIX_FMT_YUYV, w, h) && c.convert(yuyv.data(), yuyv.size(), out.data());
    }
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return ok && mapped.find("libavcodec") == std::string::npos ? 0 : 1;
}

TEST(FrameConverterDeathTest, RawFormatsLeaveTheCodecLibrariesUnopened)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The threadsafe style re-runs the test binary for this test alone, so the child has none of
    // the libraries that earlier tests loaded. Only exit code 0 passes, and stderr is not matched.
    EXPECT_EXIT(std::exit(convertYuyvAndTearDown()), ::testing::ExitedWithCode(0), "");
}
