/*
 * Checks loopback capture of system audio through GetSystemAudio against the fake audio
 * environment that AudioTest provides. Two table tests drive the static helpers directly: format
 * coercion and sample scaling. The LoopbackTest fixture registers a chunk tap that copies every
 * chunk it receives into a list guarded by a mutex, so the test can count chunks while a running
 * capture is adding them. useFormat sets the fake monitor format and speaker volume before
 * systemInit, and each test then uses convertPacket, chunk, or the running capture fed by injected
 * packets.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "AudioTestEnv.h"
#include "AudioVideoFunction/GetSystemAudio.h"
#include "support/EventDeadline.h"

using qxaudio::MonitorFormat;

// Each row gives an input format, whether coercion must succeed, and the expected tag, subformat,
// bit depth and block alignment. For example, 32-bit float stereo becomes 16-bit PCM with
// blockAlign 2 channels × 2 bytes = 4, and six extensible channels give 12. Extensible 24-bit PCM
// is rejected.
TEST(Loopback, MixFormatCoercion)
{
    const struct {
        const char *name;
        MonitorFormat in;
        bool ok;
        uint16_t tag, sub, bits, blockAlign;
    } cases[] = {
        {"float", {MonitorFormat::TagFloat, 2, 48000, 32, 0}, true, MonitorFormat::TagPcm, 0, 16, 4},
        {"extensible float", {MonitorFormat::TagExtensible, 6, 48000, 32, MonitorFormat::TagFloat}, true,
         MonitorFormat::TagExtensible, MonitorFormat::TagPcm, 16, 12},
        {"extensible pcm", {MonitorFormat::TagExtensible, 2, 48000, 24, MonitorFormat::TagPcm}, false, 0, 0, 0, 0},
        {"pcm unchanged", {MonitorFormat::TagPcm, 1, 32000, 16, 0}, true, MonitorFormat::TagPcm, 0, 16, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MonitorFormat f = c.in;
        ASSERT_EQ(GetSystemAudio::coerceMixFormat(f), c.ok);
        // A rejected format's fields are left unchecked.
        if (!c.ok)
            continue;
        EXPECT_EQ(f.formatTag, c.tag);
        EXPECT_EQ(f.subFormat, c.sub);
        EXPECT_EQ(f.bitsPerSample, c.bits);
        EXPECT_EQ(f.blockAlign(), c.blockAlign);
        // Coercion changes only the sample encoding; the rate and channel count stay as they were.
        EXPECT_EQ(f.samplesPerSec, c.in.samplesPerSec);
        EXPECT_EQ(f.channels, c.in.channels);
    }
}

// The expected values show truncation toward zero and clamping: 1001 × 0.5 = 500.5 gives 500,
// -1001 gives -500, 3 gives 1, and 32767 × 1.5 stays at the int16 limit.
TEST(Loopback, ScalingTruncatesAndClamps)
{
    const struct {
        int16_t in;
        float scalar;
        int16_t out;
    } cases[] = {{1000, 0.5f, 500}, {1001, 0.5f, 500}, {-1001, 0.5f, -500}, {3, 0.5f, 1},
                 {-3, 0.5f, -1},    {32767, 1.5f, 32767}, {-32768, 1.5f, -32768}, {1234, 0.0f, 0}};
    for (const auto &c : cases) {
        int16_t s = c.in;
        GetSystemAudio::scaleSamples(&s, 1, c.scalar);
        EXPECT_EQ(s, c.out) << c.in << " x " << c.scalar;
    }
}

namespace {

// Builds interleaved 16-bit samples of a 440 Hz sine at amplitude 8000, with the same value in
// every channel. The buffer is frames × channels × 2 bytes. Phase is passed by reference, so
// consecutive packets continue the wave without a jump.
std::vector<char> tone(int frames, int channels, int rate, int &phase)
{
    std::vector<char> bytes(size_t(frames * channels * 2));
    auto *s = reinterpret_cast<int16_t *>(bytes.data());
    for (int i = 0; i < frames; ++i, ++phase)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * phase / rate));
    return bytes;
}

class LoopbackTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        // The monitor is the default speaker's.
        setSpeakers({{"out.a", "Speaker A"}});
        capture = GetSystemAudio::Instance();
        // The tap copies the bytes from data to data + length, so the test keeps them after the
        // callback returns.
        capture->setChunkTap([this](const char *data, int length) {
            std::lock_guard<std::mutex> lock(mutex);
            chunks.emplace_back(data, data + length);
        });
    }
    // Instance returns the same object to every test, so the capture is stopped and the tap, which
    // captures this fixture, is cleared before the fixture goes away.
    void TearDown() override
    {
        capture->captureStop();
        capture->setChunkTap(nullptr);
        AudioTest::TearDown();
    }
    size_t chunkCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return chunks.size();
    }
    // The format and volume must be set before systemInit for it to pick them up, as the volume
    // test shows. ASSERT_EQ in a void helper ends only the helper, not the calling test.
    void useFormat(MonitorFormat f, qxaudio::AudioVolume sink = {1.0f, false})
    {
        fake->setMonitorFormat(f);
        fake->setDefaultSinkVolume(sink);
        ASSERT_EQ(capture->systemInit(), 0);
    }

    GetSystemAudio *capture = nullptr;
    std::mutex mutex;
    std::vector<std::vector<char>> chunks;
};

} // namespace

// 480 frames of 48 kHz become about 441 frames of the chunk format.
TEST_F(LoopbackTest, ResamplesTo44100)
{
    useFormat({MonitorFormat::TagFloat, 2, 48000, 32, 0});
    int phase = 0;
    int total = 0;
    for (int i = 0; i < 100; ++i) {
        const std::vector<char> packet = tone(480, 2, 48000, phase);
        // 480 frames at 48 kHz is 10 ms, which is 441 frames at 44.1 kHz, or 1764 bytes at 4 bytes
        // per stereo 16-bit frame. The first five packets are skipped while the filter fills.
        const int bytes = capture->convertPacket(packet.data(), 480);
        total += bytes;
        if (i >= 5) {
            EXPECT_NEAR(bytes / 4, 441, 2) << "packet " << i;
        }
    }
    // One second in, one second out (less what the filter still holds).
    EXPECT_NEAR(total / 4, 44100, 100);
    // Chunks are 4096 bytes, or 1024 frames, so about 176400 bytes give 43 whole chunks. The
    // partial remainder is held back and not delivered.
    EXPECT_EQ(chunkCount(), size_t(total / 4096));
}

// Mono at 32 kHz makes more output than input: the buffer grows to fit.
TEST_F(LoopbackTest, MonoLowRateGrowsTheBuffer)
{
    // Mono 16-bit input is 2 bytes per frame, while output is 4 bytes per frame at a higher rate.
    // 9000 frames at 32 kHz become about 12400 frames, roughly 49600 bytes, so the output buffer
    // has to grow.
    useFormat({MonitorFormat::TagPcm, 1, 32000, 16, 0});
    int phase = 0;
    for (int frames : {320, 3200, 9000}) {
        const std::vector<char> packet = tone(frames, 1, 32000, phase);
        const int bytes = capture->convertPacket(packet.data(), frames);
        EXPECT_GT(bytes, frames * 2 * 2) << frames; // 2 bytes a frame in, 4 out, faster rate
        EXPECT_GE(capture->outputCapacity(), bytes);
    }
}

TEST_F(LoopbackTest, ScalesByTheSpeakerVolumeAndSkipsWhenMuted)
{
    // 4096 bytes hold 2048 samples alternating ±1001. At volume 0.5 each becomes ±500, by the
    // truncation shown above.
    std::vector<char> block(4096);
    auto *s = reinterpret_cast<int16_t *>(block.data());
    for (int i = 0; i < 2048; ++i)
        s[i] = int16_t(i % 2 ? -1001 : 1001);

    useFormat({MonitorFormat::TagPcm, 2, 44100, 16, 0}, {0.5f, false});
    capture->chunk(block.data(), 4096);
    ASSERT_EQ(chunkCount(), 1u);
    std::vector<int16_t> out(2048);
    std::memcpy(out.data(), chunks[0].data(), 4096);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(out[size_t(i)], i % 2 ? -500 : 500) << i;

    // After re-initialising while muted, neither call adds a chunk, so the count stays at the one
    // from before.
    useFormat({MonitorFormat::TagPcm, 2, 44100, 16, 0}, {1.0f, true});
    capture->chunk(block.data(), 4096);
    capture->chunk(block.data(), 4000);
    EXPECT_EQ(chunkCount(), 1u);
}

// The running capture skips silent packets and hands on the rest.
TEST_F(LoopbackTest, SilentPacketsGiveNoChunk)
{
    fake->setMonitorFormat({MonitorFormat::TagPcm, 2, 44100, 16, 0});
    fake->setDefaultSinkVolume({1.0f, false});
    // Here start() is used in place of useFormat and systemInit.
    ASSERT_TRUE(capture->start());
    for (int i = 0; i < 30; ++i)
        fake->injectMonitorPacket({}, 1024, true);
    int phase = 0;
    // 3 × 1024 frames at the same rate: three whole chunks.
    for (int i = 0; i < 3; ++i)
        fake->injectMonitorPacket(tone(1024, 2, 44100, phase), 1024, false);
    QDeadlineTimer deadline(kEventDeadlineMs);
    while (chunkCount() < 3 && !deadline.hasExpired())
        QThread::msleep(5);
    // The extra wait lets any stray chunk from the silent packets arrive, so the exact count of
    // three is meaningful.
    QThread::msleep(100);
    EXPECT_EQ(chunkCount(), 3u);
    EXPECT_TRUE(capture->captureStop());
    EXPECT_FALSE(capture->isRunning());
}

// After failMonitor the capture loop stops by itself. The test polls isRunning until the deadline
// passes.
TEST_F(LoopbackTest, FailedMonitorEndsTheLoop)
{
    fake->setMonitorFormat({MonitorFormat::TagPcm, 2, 44100, 16, 0});
    ASSERT_TRUE(capture->start());
    fake->failMonitor();
    QDeadlineTimer deadline(kEventDeadlineMs);
    while (capture->isRunning() && !deadline.hasExpired())
        QThread::msleep(5);
    EXPECT_FALSE(capture->isRunning());
}

TEST_F(LoopbackTest, UnknownFormatFailsToStart)
{
    // This is the same format that coerceMixFormat rejects in the first test, so start must fail.
    fake->setMonitorFormat({MonitorFormat::TagExtensible, 2, 48000, 24, MonitorFormat::TagPcm});
    EXPECT_FALSE(capture->start());
    EXPECT_FALSE(capture->isRunning());
}
