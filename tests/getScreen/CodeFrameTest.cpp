/*
 * Checks that codeFrame turns pushed raw frames into YUV420P pictures and hands them to the kit's
 * capture client. The bytes are compared with a direct sws_scale of the same bottom-up picture,
 * and with BT.601 limited-range values for solid colours. Each test follows one order: publish,
 * construct a pump for a pixel mode, startEncode, feed frames, wait for the delivered count, then
 * stopEncode. CountingGate stands in for the encoder to count open attempts and encoders left
 * open. FramePump::feed blocks until the pump's queue is empty.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "KitFixture.h"
#include "getScreen/codeFrame.h"
#include "support/QxTestEnv.h"

namespace {

// A bottom-up picture whose every byte differs from its neighbours.
std::vector<unsigned char> gradient(int w, int h, int bpp)
{
    // The size_t cast makes the whole product size_t rather than int; 64 × 36 × 4 gives 9216
    // bytes.
    std::vector<unsigned char> px(size_t(w) * h * bpp);
    // Values wrap modulo 256: at x = 1, y = 2, channel 1 the byte is 7 + 26 + 50 = 83, its right
    // neighbour 90 and its next channel 133.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c)
                px[(size_t(y) * w + x) * bpp + c] = (unsigned char)(x * 7 + y * 13 + c * 50);
    return px;
}

// Repeats the given bytes once per pixel in the order given, so for ScreenBGRA {0, 0, 255, 255}
// means blue 0, green 0, red 255, alpha 255.
std::vector<unsigned char> solid(int w, int h, std::vector<unsigned char> pixel)
{
    std::vector<unsigned char> px;
    px.reserve(size_t(w) * h * pixel.size());
    for (int i = 0; i < w * h; ++i)
        px.insert(px.end(), pixel.begin(), pixel.end());
    return px;
}

// What a bare sws_scale gives for the same bottom-up picture: Y, U, V
// planes of w, w/2, w/2 bytes a row (w even).
std::vector<unsigned char> reference(const std::vector<unsigned char> &px, int w, int h, AVPixelFormat fmt, int bpp)
{
    SwsContext *sws = sws_getContext(w, h, fmt, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    std::vector<unsigned char> out(size_t(w) * h * 3 / 2);
    // Starting at the last stored row with a negative stride makes sws_scale read rows upward, so
    // the output's top row is the input's last row: for 64 × 36 BGRA the start is 35 × 256 = 8960
    // bytes in.
    const uint8_t *src[4] = {px.data() + size_t(h - 1) * w * bpp};
    const int srcStride[4] = {-w * bpp};
    // Planes sit back to back: for 64 × 36 the Y plane takes 2304 bytes, U starts at 2304 and V at
    // 2304 + 576 = 2880, 3456 bytes in all.
    uint8_t *dst[4] = {out.data(), out.data() + w * h, out.data() + w * h + w * h / 4};
    const int dstStride[4] = {w, w / 2, w / 2};
    sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(sws);
    return out;
}

// Counts every open call in *opens and, when held is given, keeps *held at the number of gates
// open now: it rises only when a closed gate opens successfully and falls only when an open one
// closes, so repeated opens or closes do not skew it.
class CountingGate : public EncoderGate
{
public:
    explicit CountingGate(bool ok, std::atomic<int> *opens, std::atomic<int> *held = nullptr)
        : m_ok(ok), m_opens(opens), m_held(held)
    {
    }
    // Closing on destruction brings *held back down for a gate dropped while open.
    ~CountingGate() override { close(); }
    bool open(int, int) override
    {
        ++*m_opens;
        if (m_ok && m_held && !m_isOpen)
            ++*m_held;
        // A failed open leaves the gate closed, so a later close does not decrement *held.
        m_isOpen = m_ok;
        return m_ok;
    }
    void close() override
    {
        if (m_held && m_isOpen)
            --*m_held;
        m_isOpen = false;
    }

private:
    bool m_ok;
    std::atomic<int> *m_opens;
    std::atomic<int> *m_held; // encoders open now
    bool m_isOpen = false;
};

class FramePump : public KitFixture
{
protected:
    // Pushes a frame and waits until the pump has taken it.
    void feed(codeFrame &pump, const std::vector<unsigned char> &px, int w, int h, int length = -1)
    {
        // A negative length sends the whole buffer; a smaller one reports a short frame while w
        // and h stay the same.
        pump.pushFrame(px.data(), length < 0 ? int(px.size()) : length, w, h, 0);
        // Only an empty queue is awaited, not a delivery, so callers wait on delivered()
        // separately.
        ASSERT_TRUE(eventuallyEquals([&] { return pump.queued(); }, 0));
    }
};

} // namespace

TEST_F(FramePump, GradientsAreBitExactWithABareScale)
{
    publish();
    struct Case {
        int mode;
        AVPixelFormat fmt;
        int bpp;
    } cases[] = {{codeFrame::ScreenBGRA, AV_PIX_FMT_BGRA, 4}, {codeFrame::CameraRGB24, AV_PIX_FMT_RGB24, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        codeFrame pump(c.mode);
        const int w = 64, h = 36;
        const auto px = gradient(w, h, c.bpp);
        const int before = delivered();
        pump.startEncode();
        feed(pump, px, w, h);
        ASSERT_TRUE(eventuallyEquals([&] { return delivered(); }, before + 1));
        const auto frame = kit->captureClient().frames().back();
        EXPECT_EQ(frame.format.width, w);
        EXPECT_EQ(frame.format.height, h);
        const auto ref = reference(px, w, h, c.fmt, c.bpp);
        ASSERT_EQ(frame.bytes.size(), ref.size());
        EXPECT_EQ(std::memcmp(frame.bytes.data(), ref.data(), ref.size()), 0);
        pump.stopEncode();
        pump.wait();
    }
}

TEST_F(FramePump, SolidColoursGiveLimitedRangeBt601)
{
    publish();
    struct Case {
        const char *name;
        int mode;
        std::vector<unsigned char> pixel;
        int y, u, v;
    } cases[] = {
        {"white BGRA", codeFrame::ScreenBGRA, {255, 255, 255, 255}, 235, 128, 128},
        {"red BGRA", codeFrame::ScreenBGRA, {0, 0, 255, 255}, 81, 90, 240},
        {"red RGB", codeFrame::CameraRGB24, {255, 0, 0}, 81, 90, 240},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        codeFrame pump(c.mode);
        const int w = 32, h = 16;
        const int before = delivered();
        pump.startEncode();
        feed(pump, solid(w, h, c.pixel), w, h);
        ASSERT_TRUE(eventuallyEquals([&] { return delivered(); }, before + 1));
        const auto bytes = kit->captureClient().frames().back().bytes;
        // YUV420P of 32 × 16 is 512 bytes of Y plus 128 each of U and V, 768 in all.
        ASSERT_EQ(bytes.size(), size_t(w * h * 3 / 2));
        auto near = [](int got, int want) { return std::abs(got - want) <= 1; };
        // Y at row 3, column 5; U and V at column 3 of their first row. One unit either way is
        // allowed for rounding.
        EXPECT_PRED2(near, (unsigned char)bytes[w * 3 + 5], c.y);
        EXPECT_PRED2(near, (unsigned char)bytes[w * h + 3], c.u);
        EXPECT_PRED2(near, (unsigned char)bytes[w * h + w * h / 4 + 3], c.v);
        pump.stopEncode();
    }
}

TEST_F(FramePump, DeliversOnlyWhilePublishingAndDropsTheRest)
{
    codeFrame pump(codeFrame::ScreenBGRA);
    const auto px = gradient(16, 8, 4);
    pump.startEncode();
    feed(pump, px, 16, 8);
    feed(pump, px, 16, 8);
    // The pump runs but nothing is published yet, so both frames are dropped.
    EXPECT_EQ(delivered(), 0);

    publish();
    feed(pump, px, 16, 8);
    ASSERT_TRUE(eventuallyEquals([&] { return delivered(); }, 1));

    stopPublish();
    feed(pump, px, 16, 8);
    // A drop shows only as nothing arriving, so the test waits a fixed 30 ms before counting.
    QTest::qWait(30);
    EXPECT_EQ(delivered(), 1);
    // Without a capture device the frame is dropped quietly.
    publish();
    kit->stopCapture();
    settle();
    feed(pump, px, 16, 8);
    QTest::qWait(30);
    EXPECT_EQ(delivered(), 1);
    kit->startCapture();
    settle();
}

TEST_F(FramePump, ConverterIsBuiltOncePerSizeAndSurvivesStopAndStart)
{
    publish();
    codeFrame pump(codeFrame::ScreenBGRA);
    std::atomic<int> opens{0}, held{0};
    pump.setEncoderGate(std::make_unique<CountingGate>(true, &opens, &held));
    const auto a = gradient(16, 8, 4), b = gradient(24, 8, 4);
    pump.startEncode();
    feed(pump, a, 16, 8);
    feed(pump, a, 16, 8);
    // Two frames of one size build the converter once; the 24-wide frames below build it a second
    // time.
    EXPECT_EQ(pump.converterBuilds(), 1);
    // The encoder is only tried: none stays open while frames flow.
    EXPECT_EQ(held.load(), 0);
    feed(pump, b, 24, 8);
    feed(pump, b, 24, 8);
    EXPECT_EQ(pump.converterBuilds(), 2);
    // Stop followed at once by start: the pump delivers again, with the
    // converter of the last size.
    pump.stopEncode();
    pump.startEncode();
    const int before = delivered();
    feed(pump, b, 24, 8);
    ASSERT_TRUE(eventuallyEquals([&] { return delivered(); }, before + 1));
    EXPECT_EQ(pump.converterBuilds(), 2);
    // Two opens, one for each frame size; the stop and start added none.
    EXPECT_EQ(opens.load(), 2);
    EXPECT_EQ(kit->captureClient().frames().back().format.width, 24);

    // Released: built again at the next frame.
    pump.stopEncode();
    pump.wait();
    // Releasing drops the converter, so the next frame of the same size builds a third one.
    pump.releaseEncode();
    pump.startEncode();
    feed(pump, b, 24, 8);
    EXPECT_EQ(pump.converterBuilds(), 3);
}

TEST_F(FramePump, ShortFramesAndAClosedGateDeliverNothing)
{
    publish();
    {
        codeFrame pump(codeFrame::ScreenBGRA);
        const auto px = gradient(16, 8, 4);
        pump.startEncode();
        // One byte short, then the byte count of an RGB24 frame given to a BGRA pump: neither is
        // converted and no converter is built.
        feed(pump, px, 16, 8, int(px.size()) - 1);
        feed(pump, px, 16, 8, 16 * 8 * 3);
        QTest::qWait(30);
        EXPECT_EQ(delivered(), 0);
        EXPECT_EQ(pump.converterBuilds(), 0);
        feed(pump, px, 16, 8);
        ASSERT_TRUE(eventuallyEquals([&] { return delivered(); }, 1));
    }
    {
        codeFrame pump(codeFrame::CameraRGB24);
        std::atomic<int> opens{0};
        pump.setEncoderGate(std::make_unique<CountingGate>(false, &opens));
        const auto px = gradient(16, 8, 3);
        pump.startEncode();
        feed(pump, px, 16, 8);
        feed(pump, px, 16, 8);
        QTest::qWait(30);
        // The count is the fixture's running total, still the 1 from the first block: the pump
        // whose gate fails to open delivers nothing.
        EXPECT_EQ(delivered(), 1);
        // One try per format, not per frame.
        EXPECT_EQ(opens.load(), 1);
    }
}

TEST(FramePumpGate, TheH264EncoderOpens)
{
    auto gate = makeH264Gate();
    EXPECT_TRUE(gate->open(64, 36));
    gate->close();
}
