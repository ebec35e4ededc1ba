/*
 * Tests the fake audio backend that the program's audio code runs against, along with the global
 * instance and scalar clamping of AudioBackend. Each test builds its own FakeAudioBackend and sets
 * device lists before opening anything, because opens are checked against the lists as they stand
 * at that moment. Capture streams hand out queued blocks first, then generated audio, paced by a
 * clock unless real time is switched off. Render streams record every byte and buffer up to ten
 * chunks, and monitors hand out injected packets. Volume changes reach the registered callback on
 * the backend's own dispatch thread.
 */
#include "platform/audio/fake/FakeAudioBackend.h"

#include <gtest/gtest.h>

#include "support/EventDeadline.h"

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

using namespace qxaudio;
using Clock = std::chrono::steady_clock;

namespace {
const std::vector<AudioDevice> Mics = {{"alsa_input.a", "Mic A"}, {"alsa_input.b", "Mic B"}};
const std::vector<AudioDevice> Speakers = {{"alsa_output.a", "Speaker A"}};
} // namespace

TEST(FakeAudioBackend, ListsChangeBetweenLookupsAndOpensFollowThem)
{
    FakeAudioBackend fake;
    EXPECT_TRUE(fake.sources().empty());
    // With no sources set, even the default key opens nothing, yet the attempt is still recorded
    // as the first entry of openedCaptures.
    EXPECT_EQ(fake.openCapture(""), nullptr); // nothing to open at all
    fake.setSources(Mics);
    fake.setSinks(Speakers);
    EXPECT_EQ(fake.sources(), Mics);
    EXPECT_EQ(fake.sinks(), Speakers);
    EXPECT_NE(fake.openCapture("alsa_input.b"), nullptr);
    EXPECT_EQ(fake.openCapture("unplugged"), nullptr);
    EXPECT_EQ(fake.openRender("unplugged"), nullptr);
    fake.setSources({Mics[0]});
    EXPECT_EQ(fake.openCapture("alsa_input.b"), nullptr);
    // Every attempt is recorded in call order, failed ones included: "alsa_input.b" appears twice
    // because it was tried again after it left the list.
    EXPECT_EQ(fake.openedCaptures(), (std::vector<std::string>{"", "alsa_input.b", "unplugged", "alsa_input.b"}));
    EXPECT_EQ(fake.openCaptureStreams(), 0); // the one opened was closed at once
}

TEST(FakeAudioBackend, CaptureGivesQueuedBlocksThenTheGeneratorThenFails)
{
    struct Case {
        FakeAudioBackend::Generator gen;
        int byte0, byte1; // first two bytes of a generated block
    };
    const Case cases[] = {
        {FakeAudioBackend::Generator::Constant7F7F, 0x7F, 0x7F},
        {FakeAudioBackend::Generator::Silence, 0, 0},
        {FakeAudioBackend::Generator::Tone, 0, 0}, // a sine starts at 0
    };
    for (const Case &c : cases) {
        FakeAudioBackend fake;
        // Without real time, blocks are handed out as soon as they are read, so the byte counts
        // below do not depend on the clock.
        fake.setRealTime(false);
        fake.setSources(Mics);
        fake.setGenerator(c.gen);
        fake.queueCaptureBlock(std::vector<char>(100, char(5)));
        // Traced below: after the start, three reads return data (100, 4096 and 4092 bytes), and
        // the fourth and every later read return -1.
        fake.failReadAfter(3);
        auto cap = fake.openCapture("alsa_input.a");
        ASSERT_NE(cap, nullptr);
        std::vector<char> buf(4096);
        EXPECT_EQ(cap->read(buf.data(), 4096, 1), 0); // opened stopped: records nothing
        ASSERT_TRUE(cap->start());
        // The queued block comes back whole and alone, 100 bytes, although the buffer has room for
        // 4096.
        EXPECT_EQ(cap->read(buf.data(), 4096, 50), 100);
        EXPECT_EQ(buf[0], 5);
        EXPECT_EQ(cap->read(buf.data(), 4096, 50), 4096);
        EXPECT_EQ(uint8_t(buf[0]), c.byte0);
        EXPECT_EQ(uint8_t(buf[1]), c.byte1);
        if (c.gen == FakeAudioBackend::Generator::Tone) {
            int peak = 0;
            // Reads little-endian signed 16-bit samples two bytes at a time, across both channels,
            // to find the tone's amplitude.
            for (int i = 0; i + 1 < 4096; i += 2)
                peak = std::max(peak, std::abs(int(int16_t(uint8_t(buf[i]) | (uint8_t(buf[i + 1]) << 8)))));
            EXPECT_NEAR(peak, 8000, 50);
        }
        // 4095 bytes is rounded down to whole 4-byte frames (16-bit stereo): 4095 / 4 = 1023
        // frames, which is 4092 bytes.
        EXPECT_EQ(cap->read(buf.data(), 4095, 50), 4092); // whole frames only
        EXPECT_EQ(cap->read(buf.data(), 4096, 50), -1);
        EXPECT_EQ(cap->read(buf.data(), 4096, 50), -1); // stays failed
    }
}

TEST(FakeAudioBackend, CaptureRunsAtTheRealRateAndTimesOut)
{
    FakeAudioBackend fake;
    fake.setSources(Mics);
    auto cap = fake.openCapture("");
    ASSERT_NE(cap, nullptr);
    std::vector<char> buf(4096);
    // Taken before the start, from which the blocks fall due.
    const auto t0 = Clock::now();
    ASSERT_TRUE(cap->start());
    int got = 0;
    while (got < 10 * 4096) {
        const int n = cap->read(buf.data(), 4096, 50);
        ASSERT_GE(n, 0);
        got += n;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    // 176400 bytes per second is 44100 frames of 4 bytes. One 4096-byte chunk lasts about 23.2 ms,
    // and nine chunks come to 9*4096*1000/176400 = 208 ms, minus 5 ms of slack.
    EXPECT_GE(ms, 9 * 4096 * 1000 / 176400 - 5); // nine chunk times at least, the first is due at once
    // The eleventh block falls due ten chunk times after the start. A read
    // that was over before then must find nothing; one that a slow machine
    // held up past that time proves nothing either way.
    const int early = cap->read(buf.data(), 4096, 0);
    // Ten chunk times is 10*4096*1000000/176400, about 232199 µs after t0.
    if (Clock::now() - t0 < std::chrono::microseconds(10LL * 4096 * 1000000 / 176400)) {
        EXPECT_EQ(early, 0) << "the next block is not due yet";
    }
    cap->stop();
    // 40 ms is more than one 23 ms chunk time, so a running stream would have a block due by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(cap->read(buf.data(), 4096, 0), 0); // stopped: nothing, even when due

    fake.failCaptureStart(true);
    // The switch makes start fail on a freshly opened stream, which then returns false.
    EXPECT_FALSE(fake.openCapture("")->start());
}

TEST(FakeAudioBackend, RenderRecordsEveryByteAndBuffersTenChunks)
{
    FakeAudioBackend fake;
    fake.setSinks(Speakers);
    auto out = fake.openRender("alsa_output.a");
    ASSERT_NE(out, nullptr);
    std::vector<char> chunk(4096, char(3));
    int written = 0;
    // While the stream is not started nothing drains, so the loop stops once ten 4096-byte chunks
    // are queued.
    while (out->waitWritable(0)) // paused: fills up and stays full
        written += out->write(chunk.data(), 4096);
    EXPECT_EQ(written, 10 * 4096);
    EXPECT_FALSE(out->waitWritable(30));
    out->start();
    EXPECT_TRUE(out->waitWritable(kEventDeadlineMs)); // a chunk plays in about 23 ms
    written += out->write(chunk.data(), 4096);
    // sinkBytes keeps every byte written, whether or not it has drained: 11 chunks here, which is
    // 45056 bytes.
    EXPECT_EQ(fake.sinkBytes("alsa_output.a").size(), size_t(written));
    // maxQueuedBytes is the highest fill the queue reached, which the ten-chunk limit keeps at or
    // below 40960.
    EXPECT_LE(fake.maxQueuedBytes("alsa_output.a"), 10 * 4096);
    out->stop();
    EXPECT_TRUE(out->waitWritable(0)); // the queue was dropped
    EXPECT_TRUE(fake.sinkBytes("nothing").empty());
}

TEST(FakeAudioBackend, MonitorReportsItsFormatAndHandsOutPackets)
{
    FakeAudioBackend fake;
    EXPECT_EQ(fake.openMonitor(), nullptr); // no speaker, nothing to monitor
    fake.setSinks(Speakers);
    MonitorFormat f;
    f.formatTag = MonitorFormat::TagFloat;
    f.samplesPerSec = 48000;
    f.bitsPerSample = 32;
    fake.setMonitorFormat(f);
    auto mon = fake.openMonitor();
    ASSERT_NE(mon, nullptr);
    EXPECT_EQ(mon->format().samplesPerSec, 48000u);
    // A blockAlign of 8 with 32-bit samples means two 4-byte channels per frame, so the 480-frame
    // packet below is 3840 bytes.
    EXPECT_EQ(mon->format().blockAlign(), 8);

    EXPECT_EQ(mon->readPacket(10).result, MonitorPacket::Timeout);
    fake.injectMonitorPacket(std::vector<char>(480 * 8, 1), 480, false);
    // A silent packet carries no bytes but still reports its frame count, as the second read
    // checks.
    fake.injectMonitorPacket({}, 480, true);
    MonitorPacket p = mon->readPacket(10);
    EXPECT_EQ(p.result, MonitorPacket::Data);
    EXPECT_EQ(p.frames, 480);
    EXPECT_EQ(p.data.size(), 480u * 8);
    EXPECT_FALSE(p.silent);
    p = mon->readPacket(10);
    EXPECT_TRUE(p.silent);
    EXPECT_EQ(p.frames, 480);

    // The failure arrives from another thread 20 ms later; the read must be woken by it rather
    // than wait out its long deadline.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fake.failMonitor();
    });
    EXPECT_EQ(mon->readPacket(kEventDeadlineMs).result, MonitorPacket::Failed); // woken, not timed out
    later.join();
}

TEST(FakeAudioBackend, VolumesAreRecordedClampedAndChangesArriveOnItsOwnThread)
{
    FakeAudioBackend fake;
    fake.setSources(Mics);
    fake.setSinks(Speakers);
    EXPECT_TRUE(fake.setSourceVolume("alsa_input.b", 1.5f));
    // The empty key means the first source, "alsa_input.a", and -0.5 is clamped to 0, as the check
    // of that source below shows.
    EXPECT_TRUE(fake.setSourceVolume("", -0.5f)); // the default source, the first
    // volumeCalls records every call with the value as passed, unclamped, including calls for
    // unknown keys that fail.
    EXPECT_FALSE(fake.setSourceVolume("gone", 0.3f));
    EXPECT_EQ(fake.volumeCalls(),
              (std::vector<std::pair<std::string, float>>{{"alsa_input.b", 1.5f}, {"", -0.5f}, {"gone", 0.3f}}));
    EXPECT_FLOAT_EQ(fake.sourceVolume("alsa_input.b")->scalar, 1.0f);
    EXPECT_FLOAT_EQ(fake.sourceVolume("alsa_input.a")->scalar, 0.0f);
    EXPECT_FALSE(fake.sourceVolume("gone").has_value());

    std::atomic<int> calls{0};
    std::thread::id where;
    float seen = -1;
    // Captured by reference; every check inside runs on the dispatch thread, and `where` is read
    // only after flushDispatch.
    fake.onVolumeChanged([&](VolumeKind kind, const std::string &key, float scalar, bool muted) {
        where = std::this_thread::get_id();
        EXPECT_EQ(kind, VolumeKind::Source);
        EXPECT_EQ(key, "alsa_input.a");
        EXPECT_TRUE(muted);
        // No lock of the backend is held: calling back in does not deadlock.
        seen = fake.sourceVolume(key)->scalar;
        EXPECT_FLOAT_EQ(scalar, 0.333f);
        ++calls;
    });
    fake.injectVolumeChange(VolumeKind::Source, "alsa_input.a", 0.333f, true);
    // The checks below count on the callback having run by the time flushDispatch returns.
    fake.flushDispatch();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_NE(where, std::this_thread::get_id());
    EXPECT_FLOAT_EQ(seen, 0.333f);

    // An empty function removes the callback; later changes are still stored, as the default sink
    // volume shows, but nobody is told.
    fake.onVolumeChanged({});
    fake.injectVolumeChange(VolumeKind::Sink, "alsa_output.a", 0.5f, false);
    fake.flushDispatch();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FLOAT_EQ(fake.defaultSinkVolume()->scalar, 0.5f);
}

TEST(AudioBackend, InstalledBackendIsTheInstanceAndScalarsClamp)
{
    FakeAudioBackend fake;
    AudioBackend::setInstance(&fake);
    EXPECT_EQ(AudioBackend::instance(), &fake);
    // Clearing the instance falls back to a backend that is neither null nor the fake.
    AudioBackend::setInstance(nullptr);
    EXPECT_NE(AudioBackend::instance(), &fake);
    EXPECT_NE(AudioBackend::instance(), nullptr);

    // Pairs of input and expected output: values below 0 and NaN become 0, values above 1 become
    // 1, and values in between pass unchanged.
    const std::pair<float, float> table[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.25f, 0.25f},
                                             {1.0f, 1.0f},  {7.0f, 1.0f}, {std::nanf(""), 0.0f}};
    for (const auto &[in, out] : table)
        EXPECT_FLOAT_EQ(AudioBackend::clampScalar(in), out) << in;
}
