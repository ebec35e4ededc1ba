/*
 * Tests the audio engine singleton against the fake sound backend that the AudioTest fixture
 * provides, run here in real time so capture threads actually deliver blocks. Each test installs
 * fake microphones and speakers, drives AudioFunction, AudioOutput or GetSystemAudio, and checks
 * the fake's recorded calls, opened streams and sink bytes, the signals caught by spies, and the
 * captured log lines. Signals that arrive from other threads are awaited with eventually or
 * eventuallyEquals. TearDown stops both tests, unmutes, releases the capture and drains the event
 * queue, so the singletons start each test idle.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <mutex>
#include <optional>

#include "AudioTestEnv.h"
#include "AudioVideoFunction/AudioFunction.h"
#include "AudioVideoFunction/AudioOutput.h"
#include "AudioVideoFunction/AudioPlay.h"
#include "AudioVideoFunction/GetSystemAudio.h"
#include "AudioVideoFunction/MediaDevice.h"
#include "support/LogCapture.h"
#include "support/QxTestEnv.h"

using qxaudio::AudioDevice;
using qxaudio::VolumeKind;

namespace {

// Device id and display name; the tests identify devices in the fake's records by id.
const std::vector<AudioDevice> TwoMics = {{"in.a", "Mic A"}, {"in.b", "Mic B"}};
const std::vector<AudioDevice> OneSpeaker = {{"out.a", "Speaker A"}};

class AudioFunctionTest : public AudioTest
{
protected:
    // The log lines so far, leaving none.
    QStringList takeLog() { return m_log->take(); }
    void SetUp() override
    {
        AudioTest::SetUp();
        // Real time makes the fake deliver blocks as a live device would, which the threaded tests
        // wait on.
        fake->setRealTime(true);
        // A fresh capture each test, so takeLog sees only that test's lines.
        m_log.emplace();
    }
    void TearDown() override
    {
        // Stops everything a test could leave running before the fixture tears the fake down;
        // processEvents delivers stop requests still queued.
        AudioFunction *engine = AudioFunction::Instance();
        engine->micTestStop();
        engine->speakerTestStop();
        engine->setMicMuted(false);
        engine->releaseCapture();
        QCoreApplication::processEvents();
        m_log.reset();
        AudioTest::TearDown();
    }
    // The engine's log lines are wrapped in 24 asterisks on each side.
    static QString stars(const QString &text)
    {
        return QStringLiteral("************************") + text + QStringLiteral("************************");
    }
    // Optional, so the capture can start after the base SetUp and end before the base TearDown.
    std::optional<LogCapture> m_log;
};

} // namespace

TEST_F(AudioFunctionTest, MicrophoneVolumeKeepsTheHalfScaleAndReadsBackAsSet)
{
    setMicrophones(TwoMics);
    AudioFunction *engine = AudioFunction::Instance();
    // Index 1 binds the capture to the second microphone, so every volume call is expected on
    // "in.b".
    ASSERT_TRUE(engine->initCapture(1));

    struct Case {
        int set;
        float scalar;
        int asIs;
        int asSet;
    };
    // The device gets half the set value, clamped to 0–100 first: 150 becomes 100, so 0.5, and 61
    // gives 0.305. micVolume reads the device back and truncates (0.305 gives 30); micVolumeAsSet
    // returns the clamped value.
    const Case cases[] = {
        {150, 0.5f, 50, 100}, {-1, 0.0f, 0, 0}, {0, 0.0f, 0, 0},
        {60, 0.3f, 30, 60},   {61, 0.305f, 30, 61}, {100, 0.5f, 50, 100},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(engine->setMicVolume(c.set));
        const auto calls = fake->volumeCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().first, "in.b") << c.set;
        EXPECT_FLOAT_EQ(calls.back().second, c.scalar) << c.set;
        EXPECT_EQ(engine->micVolume(), c.asIs) << c.set;
        EXPECT_EQ(engine->micVolumeAsSet(), c.asSet) << c.set;
    }
}

TEST_F(AudioFunctionTest, TheSystemsVolumeChangeReachesTheGuiThread)
{
    setMicrophones(TwoMics);
    AudioFunction *engine = AudioFunction::Instance();
    ASSERT_TRUE(engine->initCapture(0));
    QSignalSpy spy(engine, &AudioFunction::signal_volumeChanged);
    // Another microphone's change is not this one's.
    fake->injectVolumeChange(VolumeKind::Source, "in.b", 0.9f, false);
    fake->injectVolumeChange(VolumeKind::Source, "in.a", 0.333f, true);
    fake->flushDispatch();
    ASSERT_TRUE(eventuallyEquals([&] { return spy.count(); }, 1));
    // The first argument 3 is the microphone's level kind, as in the meter tests below.
    EXPECT_EQ(spy.at(0).at(0).toInt(), 3);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 33);
    EXPECT_TRUE(spy.at(0).at(2).toBool());
    EXPECT_EQ(engine->micVolume(), 33);
}

TEST_F(AudioFunctionTest, NoMicrophoneFailsTheTestWithBothLogLines)
{
    AudioFunction *engine = AudioFunction::Instance();
    QSignalSpy state(engine, &AudioFunction::signal_CaptureState);
    // No microphones: the start fails, reports capture state 1 and logs both the search and the
    // init failure.
    EXPECT_FALSE(engine->micTestStart(0));
    ASSERT_EQ(state.count(), 1);
    EXPECT_EQ(state.at(0).at(0).toUInt(), 1u);
    const QStringList log = takeLog();
    EXPECT_TRUE(log.contains(stars(QStringLiteral("未找到合适的录音设备")))) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(stars(QStringLiteral("录音设备初始化失败")))) << log.join('\n').toStdString();
    EXPECT_FALSE(engine->isMicTestRunning());
}

TEST_F(AudioFunctionTest, MeterAveragesSignedBytesScalesHoldsAndDecays)
{
    setMicrophones(TwoMics);
    AudioFunction *engine = AudioFunction::Instance();
    ASSERT_TRUE(engine->initCapture(0));
    ASSERT_TRUE(engine->setMicVolume(100)); // reads back as 50
    ASSERT_EQ(engine->micVolume(), 50);
    const std::vector<char> block(4096, char(0x7F));
    EXPECT_EQ(LevelMeter::averageAbs(block.data(), int(block.size())), 127);
    const std::vector<char> negative(4096, char(0x80)); // -128 each
    // Averages absolute values: 0x7F gives 127, and 0x80 as a signed char is -128, giving 128.
    EXPECT_EQ(LevelMeter::averageAbs(negative.data(), int(negative.size())), 128);

    QSignalSpy spy(engine, &AudioFunction::signal_volumeLevel);
    engine->meterLevel(block.data(), 0, AudioFunction::MicrophoneBlock);
    engine->meterLevel(nullptr, 4096, AudioFunction::MicrophoneBlock);
    for (int kind : {0, 2, 3, 5})
        engine->meterLevel(block.data(), 4096, kind);
    // No level is emitted for an empty block, a null block or any kind other than the microphone
    // and speaker ones.
    EXPECT_EQ(spy.count(), 0);

    engine->meterLevel(block.data(), 4096, AudioFunction::MicrophoneBlock);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 3);
    // 127 at the read-back volume of 50 gives 63 (63.5 truncated).
    EXPECT_EQ(spy.at(0).at(1).toInt(), 63);

    // Muted: the peak falls by one per block, then the level is 0.
    spy.clear();
    engine->setMicMuted(true);
    for (int i = 0; i < 70; ++i)
        engine->meterLevel(block.data(), 4096, AudioFunction::MicrophoneBlock);
    ASSERT_EQ(spy.count(), 70);
    for (int i = 0; i < 62; ++i)
        EXPECT_EQ(spy.at(i).at(1).toInt(), 63 - i) << i;
    for (int i = 62; i < 70; ++i)
        EXPECT_EQ(spy.at(i).at(1).toInt(), 0) << i;
    engine->setMicMuted(false);

    // The speaker's level follows the output's volume and mute.
    spy.clear();
    AudioOutput *output = AudioOutput::Instance();
    output->setMuted(true);
    for (int i = 0; i < 140; ++i)
        engine->meterLevel(block.data(), 4096, AudioFunction::SpeakerLevel);
    ASSERT_EQ(spy.count(), 140);
    // The speaker level carries kind 4; with the output muted it is 0 after 140 blocks.
    EXPECT_EQ(spy.last().at(0).toInt(), 4);
    EXPECT_EQ(spy.last().at(1).toInt(), 0);
    output->setMuted(false);
    output->setVolume(100);
    engine->meterLevel(block.data(), 4096, AudioFunction::SpeakerLevel);
    EXPECT_EQ(spy.last().at(1).toInt(), 127);
    // Leaves the output's volume at 99 again for later tests.
    output->setVolume(99);
}

TEST_F(AudioFunctionTest, MicrophoneTestLevelsReachTheGuiThreadAndTheMonitorTheSpeaker)
{
    setMicrophones(TwoMics);
    setSpeakers(OneSpeaker);
    // The volume is read when the test binds to "in.b", so the first level is 63, as in the meter
    // test.
    fake->setSourceVolume("in.b", 0.5f); // read when the test binds to it
    // The monitor plays on the speaker the output has open.
    ASSERT_TRUE(AudioOutput::Instance()->renderInit(0));
    AudioOutput::Instance()->setVolume(100); // the monitor's bytes reach the sink as they are
    AudioFunction *engine = AudioFunction::Instance();
    QObject receiver;
    std::vector<std::pair<int, int>> levels;
    bool offThread = false;
    // The receiver lives on this thread, so each level from the capture thread arrives queued and
    // is recorded only while the event loop runs.
    QObject::connect(engine, &AudioFunction::signal_volumeLevel, &receiver, [&](int kind, int level) {
        offThread = offThread || QThread::currentThread() != receiver.thread();
        levels.emplace_back(kind, level);
    });
    QSignalSpy state(engine, &AudioFunction::signal_CaptureState);
    ASSERT_TRUE(engine->micTestStart(1));
    EXPECT_EQ(fake->openedCaptures().back(), "in.b");
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(state.at(0).at(0).toUInt(), 0u);
    ASSERT_TRUE(eventually([&] { return levels.size() >= 3; }));
    EXPECT_FALSE(offThread);
    EXPECT_EQ(levels.front(), std::make_pair(3, 63));

    auto loudBytes = [&] {
        const std::vector<char> bytes = fake->sinkBytes("out.a");
        return std::count(bytes.begin(), bytes.end(), char(0x7F));
    };
    // At least four blocks of 0x7F reach the speaker's sink unchanged, since the output's volume
    // is 100.
    ASSERT_TRUE(eventually([&] { return loudBytes() >= 4 * 4096; }));

    // Muted: once what was queued has played, the monitor plays silence.
    engine->setMicMuted(true);
    const size_t total = fake->sinkBytes("out.a").size();
    // Waits for 24 more blocks to play, enough for the blocks queued before the mute to drain,
    // then requires the last four to be silence.
    ASSERT_TRUE(eventually([&] { return fake->sinkBytes("out.a").size() >= total + 24 * 4096; }));
    const std::vector<char> bytes = fake->sinkBytes("out.a");
    EXPECT_TRUE(std::all_of(bytes.end() - 4 * 4096, bytes.end(), [](char c) { return c == 0; }));

    EXPECT_TRUE(engine->micTestStop());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(engine->isMicTestRunning());
    AudioOutput::Instance()->setVolume(99);
}

TEST_F(AudioFunctionTest, AMissingIndexFallsBackToTheFirstMicrophone)
{
    setMicrophones(TwoMics);
    setSpeakers(OneSpeaker);
    AudioFunction *engine = AudioFunction::Instance();
    takeLog();
    // Index 5 is out of range, so the engine opens the first microphone, records index 0 and logs
    // the switch.
    ASSERT_TRUE(engine->micTestStart(5));
    EXPECT_EQ(fake->openedCaptures().back(), "in.a");
    EXPECT_EQ(engine->captureDeviceIndex(), 0);
    const QStringList log = takeLog();
    EXPECT_TRUE(log.contains(stars(QStringLiteral("录音设备：5不存在， 已经切换为默认设备")))) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(stars(QStringLiteral("录音设备初始化成功， 设备ID：0")))) << log.join('\n').toStdString();
}

TEST_F(AudioFunctionTest, ARestartEndsTheRunningLoopBeforeItsMicrophoneCloses)
{
    setMicrophones(TwoMics);
    setSpeakers(OneSpeaker);
    AudioFunction *engine = AudioFunction::Instance();
    QObject receiver; // levels come from the capture thread, queued
    int levels = 0;
    QObject::connect(engine, &AudioFunction::signal_volumeLevel, &receiver, [&levels] { ++levels; });
    for (unsigned index : {0u, 1u, 0u}) {
        ASSERT_TRUE(engine->micTestStart(index));
        // Exactly one capture stream is open after each restart: the previous one closes after its
        // loop ends.
        EXPECT_EQ(fake->openCaptureStreams(), 1); // the old one is closed, after its loop ended
        EXPECT_TRUE(engine->isRunning());
        const int seen = levels;
        ASSERT_TRUE(eventually([&] { return levels > seen; }));
    }
    EXPECT_EQ(fake->openedCaptures().back(), "in.a");
    engine->micTestStop();
    engine->releaseCapture();
    EXPECT_EQ(fake->openCaptureStreams(), 0);
}

TEST_F(AudioFunctionTest, AReadFailureEndsTheCaptureWithoutHanging)
{
    setMicrophones(TwoMics);
    setSpeakers(OneSpeaker);
    fake->failReadAfter(3);
    AudioFunction *engine = AudioFunction::Instance();
    QObject receiver; // the failure is reported on the capture thread
    std::vector<unsigned> states;
    QObject::connect(engine, &AudioFunction::signal_CaptureState, &receiver,
                     [&states](unsigned int s) { states.push_back(s); });
    ASSERT_TRUE(engine->micTestStart(0));
    // A read fails after three blocks: state 0 at the start, then state 2 when the device fails.
    ASSERT_TRUE(eventuallyEquals([&] { return states.size(); }, size_t(2)));
    EXPECT_EQ(states, (std::vector<unsigned>{0, 2}));
    // The stop and the release follow on this thread.
    ASSERT_TRUE(eventuallyEquals([&] { return fake->openCaptureStreams(); }, 0));
    EXPECT_FALSE(engine->isMicTestRunning());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(AudioOutput::Instance()->activeTest(), AudioOutput::NoTest);
    EXPECT_TRUE(takeLog().contains(stars(QStringLiteral("录音设备异常，录音终止"))));
}

TEST_F(AudioFunctionTest, AFailureReportedLateDoesNotStopTheNextCapture)
{
    setMicrophones(TwoMics);
    setSpeakers(OneSpeaker);
    fake->failReadAfter(1);
    AudioFunction *engine = AudioFunction::Instance();
    ASSERT_TRUE(engine->micTestStart(0));
    // The loop ends by itself; its stop request waits in the event queue
    // (so no events are delivered while waiting).
    QElapsedTimer clock;
    clock.start();
    // Sleeps instead of processing events, so the stop request queued by the failure is still
    // waiting when the next capture starts.
    while (engine->isRunning() && clock.elapsed() < kEventDeadlineMs)
        QThread::msleep(5);
    ASSERT_FALSE(engine->isRunning());
    fake->failReadAfter(-1);
    ASSERT_TRUE(engine->micTestStart(1));
    // The stale stop request now runs, and the new capture must still be running with its one
    // stream.
    QTest::qWait(100); // the old request runs now
    EXPECT_TRUE(engine->isMicTestRunning());
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(fake->openCaptureStreams(), 1);
}

TEST_F(AudioFunctionTest, TheCaptureSoundSwitchRunsTheLoopbackWhoseChunksGoNowhere)
{
    setSpeakers(OneSpeaker);
    AudioFunction *engine = AudioFunction::Instance();
    GetSystemAudio *loopback = GetSystemAudio::Instance();
    engine->setSystemSoundCapture(true);
    EXPECT_TRUE(engine->isSystemSoundCapture());
    EXPECT_TRUE(loopback->isRunning());
    // The engine takes nothing in.
    std::vector<char> bytes(4096, char(0x40));
    AudioChunk chunk;
    chunk.data = bytes.data();
    chunk.length = 4096;
    // The engine takes the chunk and does nothing with it; there is no result to check.
    engine->pushSystemSound(chunk);
    // Stopping the microphone capture also stops the computer's sound.
    engine->captureStop();
    EXPECT_FALSE(loopback->isRunning());
    engine->setSystemSoundCapture(true);
    EXPECT_TRUE(loopback->isRunning());
    engine->setSystemSoundCapture(false);
    EXPECT_FALSE(engine->isSystemSoundCapture());
    EXPECT_FALSE(loopback->isRunning());
}

TEST_F(AudioFunctionTest, AtExitEveryRunningSoundThreadEnds)
{
    setMicrophones(TwoMics);
    setSpeakers(OneSpeaker);
    AudioFunction *engine = AudioFunction::Instance();
    ASSERT_TRUE(engine->micTestStart(0));
    engine->setSystemSoundCapture(true);
    AudioPlay *testPlayer = nullptr;
    // Looks among the output's first three players for the one the microphone test started.
    for (int i = 0; i < 3; ++i)
        if (AudioPlay *p = AudioOutput::Instance()->player(i); p && p->isRunning())
            testPlayer = p;
    ASSERT_NE(testPlayer, nullptr);

    // A single call must end the capture loop, the microphone test, the loopback and the test
    // player.
    AudioFunction::stopAllAtExit();

    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(engine->isMicTestRunning());
    EXPECT_FALSE(engine->isSystemSoundCapture());
    EXPECT_EQ(fake->openCaptureStreams(), 0);
    EXPECT_FALSE(testPlayer->isRunning());
}
