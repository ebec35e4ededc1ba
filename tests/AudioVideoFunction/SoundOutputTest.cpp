/*
 * Tests AudioOutput, the process-wide speaker output with three players, against a fake backend
 * whose sink keeps every byte a speaker is sent. A pushed chunk plays only while its channel's
 * test is the active one. The volume maps to millibels set on all players, and mute or a missing
 * file still leaves the player writing zeros. The speaker-test cases run AudioFunction on a
 * test.mp3 in a temporary working directory and judge the result by the non-zero samples at the
 * sink.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "AudioTestEnv.h"
#include "AudioVideoFunction/AudioFunction.h"
#include "AudioVideoFunction/AudioOutput.h"
#include "AudioVideoFunction/AudioPlay.h"
#include "AudioVideoFunction/DataSynchronization.h"
#include "support/LogCapture.h"
#include "support/QxTestEnv.h"

using qxaudio::AudioDevice;

namespace {

const std::vector<AudioDevice> Speakers = {{"out.a", "Speaker A"}};

// Waits, delivering events, until pred holds or the event deadline passes.
template <typename Pred>
bool waitFor(Pred pred, int ms = kEventDeadlineMs)
{
    return eventually(pred, ms);
}

// memcpy avoids a misaligned cast; an odd last byte is dropped, and an empty buffer gives no
// samples without touching its data.
std::vector<int16_t> samplesOf(const std::vector<char> &bytes)
{
    std::vector<int16_t> s(bytes.size() / 2);
    if (!s.empty())
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// The bytes of sound: samples that are not silence. (Under load the player
// may play silence between chunks, so a span from first to last would be
// too long.)
size_t soundBytes(const std::vector<char> &bytes)
{
    size_t n = 0;
    for (int16_t s : samplesOf(bytes))
        n += s != 0;
    // Each non-zero sample counts two bytes, so 100 loud samples amid silence give 200.
    return n * 2;
}

// Bytes of silence at the end of what the sink received.
size_t trailingSilence(const std::vector<char> &bytes)
{
    const std::vector<int16_t> s = samplesOf(bytes);
    size_t n = 0;
    // Counts zero samples back from the end; an all-zero buffer counts whole.
    while (n < s.size() && s[s.size() - 1 - n] == 0)
        ++n;
    return n * 2;
}

AudioChunk chunkOf(std::vector<char> &bytes, int channel)
{
    AudioChunk c;
    // The chunk points into bytes, so bytes must stay alive while the chunk is used.
    c.data = bytes.data();
    c.length = uint32_t(bytes.size());
    c.channel = channel;
    return c;
}

class SoundOutputTest : public AudioTest
{
protected:
    // The log lines so far, leaving none.
    QStringList takeOutputLog() { return m_log->take(); }
    void SetUp() override
    {
        AudioTest::SetUp();
        fake->setRealTime(true);
        setSpeakers(Speakers);
        output = AudioOutput::Instance();
        m_log.emplace();
    }
    void TearDown() override
    {
        // Puts the shared output back, with no test running, unmuted and at volume 99, so the next
        // test starts alike.
        output->stopTest(output->activeTest());
        output->setMuted(false);
        output->setVolume(99);
        QCoreApplication::processEvents();
        m_log.reset();
        AudioTest::TearDown();
    }

    AudioOutput *output = nullptr;
    std::optional<LogCapture> m_log;
};

} // namespace

TEST(SpeakerVolume, MillibelMapping)
{
    const struct {
        int volume;
        int millibel;
    } cases[] = {{0, -10000}, {1, -4000}, {10, -2000}, {50, -602}, {99, -8},
                 {100, 0},    {150, 0},   {-5, -10000}, {-1, -10000}};
    // The table follows 2000·log10(volume/100) cut toward zero: 50 gives -602.06, so -602, and 99
    // gives -8.73, so -8. Volumes of 0 and below floor at -10000, and those above 100 give 0.
    for (const auto &c : cases)
        EXPECT_EQ(AudioOutput::volumeToMillibel(c.volume), c.millibel) << "volume " << c.volume;
}

TEST(SpeakerVolume, GainOfMillibel)
{
    // Gain is 10 to the power millibel/2000: -602 is about 0.5 and -2000 is 0.1, while -10000 must
    // be exactly 0, not 0.00001.
    EXPECT_EQ(AudioOutput::millibelToGain(-10000), 0.0f);
    EXPECT_EQ(AudioOutput::millibelToGain(0), 1.0f);
    EXPECT_NEAR(AudioOutput::millibelToGain(-602), 0.5f, 0.001f);
    EXPECT_NEAR(AudioOutput::millibelToGain(-2000), 0.1f, 0.0001f);
}

TEST_F(SoundOutputTest, VolumeIsClampedAndStored)
{
    const struct {
        int set;
        int stored;
        int millibel;
    } cases[] = {{150, 100, 0}, {-5, 0, -10000}, {100, 100, 0}, {50, 50, -602}, {1, 1, -4000}};
    // Settings outside 0 to 100 are clamped before storing, and all three players take the clamped
    // level's millibels.
    ASSERT_TRUE(output->renderInit(0));
    for (const auto &c : cases) {
        EXPECT_TRUE(output->setVolume(c.set));
        EXPECT_EQ(output->volume(), c.stored) << "set " << c.set;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(output->player(i)->millibel(), c.millibel) << "set " << c.set << " player " << i;
    }
}

// An index past the end of the speaker list opens the first speaker and
// says so; the stream is the test player's alone.
TEST_F(SoundOutputTest, MissingIndexFallsBackToTheFirstSpeaker)
{
    setSpeakers({{"out.a", "Speaker A"}, {"out.b", "Speaker B"}});
    // Index 1 exists, so speaker B opens; its log is dropped so the checks below see only the
    // fallback's lines.
    ASSERT_TRUE(output->renderInit(1));
    EXPECT_EQ(output->deviceIndex(), 1);
    EXPECT_EQ(output->player(1)->key(), "out.b");
    takeOutputLog();
    ASSERT_TRUE(output->renderInit(5));
    EXPECT_EQ(output->deviceIndex(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(output->player(i)->key(), "out.a") << i;
    // All three players name the fallback speaker, but only player 1 has an open stream.
    EXPECT_FALSE(output->player(0)->hasStream());
    EXPECT_TRUE(output->player(1)->hasStream());
    EXPECT_FALSE(output->player(2)->hasStream());
    const QStringList log = takeOutputLog();
    EXPECT_TRUE(log.contains(
        QStringLiteral("************************播放设备：5不存在， 已经切换为默认设备************************")))
        << qPrintable(log.join('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("************************音频播放设备初始化成功， 设备ID：************************")));
}

// No speaker: the failure path. A volume set meanwhile is kept and applied
// when a speaker opens; at 50 the sink gets halved samples.
TEST_F(SoundOutputTest, FailedOpenThenVolumeAppliedAtOpen)
{
    setSpeakers({});
    QSignalSpy state(output, &AudioOutput::signal_AudioOutputState);
    DataSynchronization::Instance()->set(0);
    // With no speaker, the open fails, emits state 1 once and sets the synchronisation value to
    // all ones.
    EXPECT_FALSE(output->renderInit(0));
    ASSERT_EQ(state.count(), 1);
    EXPECT_EQ(state.at(0).at(0).toUInt(), 1u);
    EXPECT_EQ(DataSynchronization::Instance()->get(), 0xFFFFFFFFu);
    const QStringList log = takeOutputLog();
    EXPECT_TRUE(log.contains(QStringLiteral("************************未找到合适的播放设备************************")));
    EXPECT_TRUE(log.contains(QStringLiteral("************************音频播放设备初始化失败************************")));
    EXPECT_FALSE(output->isOpen());

    // The volume is stored though nothing is open, and it is applied at the next open.
    EXPECT_TRUE(output->setVolume(50));
    EXPECT_EQ(output->volume(), 50);

    setSpeakers(Speakers);
    ASSERT_TRUE(output->renderInit(0));
    EXPECT_EQ(output->player(1)->millibel(), -602);
    ASSERT_TRUE(output->startTest(AudioOutput::MicrophoneTest));
    // Each 4096-byte chunk is 2048 samples of 32639; at volume 50 the gain of -602 mB is about
    // 0.5, so about 16319 should arrive.
    std::vector<char> block(4096, 0x7F); // samples 0x7F7F = 32639
    for (int i = 0; i < 3; ++i)
        output->push(chunkOf(block, AudioChunk::MicrophoneMonitor));
    int sound = 0;
    ASSERT_TRUE(waitFor([&] {
        sound = 0;
        for (int16_t s : samplesOf(fake->sinkBytes("out.a")))
            sound += s != 0;
        // Silence may fall between chunks, so the wait counts non-zero samples: three chunks give
        // 6144.
        return sound >= 3 * 2048;
    }));
    for (int16_t s : samplesOf(fake->sinkBytes("out.a")))
        if (s != 0) {
            ASSERT_NEAR(s, 32639 / 2, 1);
        }
}

TEST_F(SoundOutputTest, RoutingByActiveTest)
{
    ASSERT_TRUE(output->renderInit(0));
    ASSERT_TRUE(output->setVolume(100));
    ASSERT_TRUE(output->startTest(AudioOutput::MicrophoneTest));
    // The test started last becomes the active one.
    ASSERT_TRUE(output->startTest(AudioOutput::SpeakerTest));
    EXPECT_EQ(output->activeTest(), AudioOutput::SpeakerTest);

    std::vector<char> mic(4096, 0x11), speaker(4096, 0x22);
    // Both channels are pushed in turn; only the 0x22 speaker-test bytes may reach the sink, none
    // of the 0x11 microphone bytes, and each of the four chunks exactly once.
    for (int i = 0; i < 4; ++i) {
        output->push(chunkOf(mic, AudioChunk::MicrophoneMonitor));
        output->push(chunkOf(speaker, AudioChunk::SpeakerTest));
    }
    int played = 0;
    ASSERT_TRUE(waitFor([&] {
        const std::vector<char> bytes = fake->sinkBytes("out.a");
        played = int(std::count(bytes.begin(), bytes.end(), char(0x22)));
        return played >= 4 * 4096;
    }));
    const std::vector<char> bytes = fake->sinkBytes("out.a");
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), char(0x11)), 0);
    EXPECT_EQ(played, 4 * 4096);

    // Stopping a test that is not active, or one already stopped, returns false; the real stop
    // halts player 1.
    EXPECT_FALSE(output->stopTest(AudioOutput::MicrophoneTest));
    EXPECT_TRUE(output->stopTest(AudioOutput::SpeakerTest));
    EXPECT_FALSE(output->stopTest(AudioOutput::SpeakerTest));
    EXPECT_FALSE(output->player(1)->isRunning());
}

TEST_F(SoundOutputTest, MutedOutputPlaysSilence)
{
    ASSERT_TRUE(output->renderInit(0));
    output->setMuted(true);
    ASSERT_TRUE(output->startTest(AudioOutput::MicrophoneTest));
    std::vector<char> block(4096, 0x33);
    for (int i = 0; i < 3; ++i)
        output->push(chunkOf(block, AudioChunk::MicrophoneMonitor));
    // Waiting for an empty queue and for more bytes than the three chunks held shows the player
    // kept writing; every byte must still be zero.
    ASSERT_TRUE(waitFor([&] { return output->player(1)->queued() == 0 && fake->sinkBytes("out.a").size() >= 5 * 4096; }));
    const std::vector<char> bytes = fake->sinkBytes("out.a");
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), char(0)), long(bytes.size()));
}

// --- the speaker test

namespace {

// A tone as a plain 16-bit WAV file.
void writeWav(const QString &path, int rate, int channels, double seconds)
{
    // A 440 Hz sine at amplitude 12000, the same on every channel.
    const int frames = int(rate * seconds);
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<int16_t *>(pcm.data());
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = int16_t(12000 * std::sin(2 * M_PI * 440.0 * i / rate));
    auto le32 = [](QByteArray &b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    auto le16 = [](QByteArray &b, uint16_t v) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    };
    // The RIFF size counts the 36 header bytes after it plus the data. The fmt chunk is 16 bytes:
    // format 1 (PCM), byte rate rate·channels·2, block align channels·2 and 16 bits a sample.
    QByteArray h("RIFF");
    le32(h, uint32_t(36 + pcm.size()));
    h.append("WAVEfmt ");
    le32(h, 16);
    le16(h, 1);
    le16(h, uint16_t(channels));
    le32(h, uint32_t(rate));
    le32(h, uint32_t(rate * channels * 2));
    le16(h, uint16_t(channels * 2));
    le16(h, 16);
    h.append("data");
    le32(h, uint32_t(pcm.size()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(h + pcm);
}

class SpeakerTest : public SoundOutputTest
{
protected:
    void SetUp() override
    {
        SoundOutputTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        oldCwd = QDir::currentPath();
        // The speaker test plays test.mp3 from the working directory, so each test gets an empty
        // temporary one, restored after the test is stopped.
        QDir::setCurrent(dir.path());
    }
    void TearDown() override
    {
        AudioFunction::Instance()->speakerTestStop();
        QDir::setCurrent(oldCwd);
        SoundOutputTest::TearDown();
    }

    QTemporaryDir dir;
    QString oldCwd;
};

} // namespace

// The file reaches the sink as PCM of its duration, with speaker levels,
// while the decoder stays within about ten chunks of the player.
TEST_F(SpeakerTest, PlaysFileToTheSink)
{
    const struct {
        const char *name;
        double seconds;
    } cases[] = {
        {"wav 44.1 kHz stereo", 1.0},
        {"wav 22.05 kHz mono", 1.0},
        {"generated mp3", 2.0},
    };
    const QString mp3 = builtProgram(QStringLiteral("src/test.mp3"));
    ASSERT_TRUE(QFile::exists(mp3)) << qPrintable(mp3);

    AudioFunction *engine = AudioFunction::Instance();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake->reset();
        setSpeakers(Speakers);
        QFile::remove(QStringLiteral("test.mp3"));
        // The WAV cases are written under the name test.mp3, the file the speaker test plays.
        if (QByteArray(c.name).startsWith("wav 44"))
            writeWav(QStringLiteral("test.mp3"), 44100, 2, c.seconds);
        else if (QByteArray(c.name).startsWith("wav 22"))
            writeWav(QStringLiteral("test.mp3"), 22050, 1, c.seconds);
        else
            ASSERT_TRUE(QFile::copy(mp3, QStringLiteral("test.mp3")));
        ASSERT_TRUE(output->setVolume(100));

        QObject receiver;
        int levels = 0, loud = 0;
        // Counts the level reports of kind 4, and those above zero.
        QObject::connect(engine, &AudioFunction::signal_volumeLevel, &receiver, [&](int kind, int level) {
            if (kind == 4) {
                ++levels;
                loud += level > 0;
            }
        });
        ASSERT_TRUE(engine->speakerTestStart(0));
        // 176400 bytes are one second of 44100 frames of two 16-bit channels; the 22.05 kHz mono
        // case is held to the same count, so the sink must receive converted audio.
        const size_t expected = size_t(c.seconds * 176400);
        int maxQueued = 0;
        size_t played = 0;
        // Until the sound has been followed by a second of silence. A busy
        // machine lets the player run dry now and then, so silence inside the
        // sound does not count: only silence after its last sample. The
        // amount waited for is the least the check below accepts, so a long
        // run-dry near the end cannot end the wait too soon.
        ASSERT_TRUE(waitFor([&] {
            maxQueued = std::max(maxQueued, output->player(1)->queued());
            const std::vector<char> bytes = fake->sinkBytes("out.a");
            played = soundBytes(bytes);
            return double(played) >= expected * 0.95 && trailingSilence(bytes) >= 176400;
        }));
        EXPECT_NEAR(double(played), double(expected), expected * 0.05);
        // The decoder may run at most ten chunks ahead, both in the player's queue and, at 4096
        // bytes a chunk, at the sink.
        EXPECT_LE(maxQueued, 10);
        EXPECT_LE(fake->maxQueuedBytes("out.a"), 10 * 4096);
        EXPECT_GT(loud, 10);
        EXPECT_GE(levels, loud);
        engine->speakerTestStop();
    }
}

TEST_F(SpeakerTest, MissingFileFailsWhileThePlayerPlaysSilence)
{
    AudioFunction *engine = AudioFunction::Instance();
    // The fresh directory has no test.mp3, so the start fails, yet the speaker test stays active
    // and player 1 keeps writing zeros.
    EXPECT_FALSE(engine->speakerTestStart(0));
    EXPECT_TRUE(output->player(1)->isRunning());
    EXPECT_EQ(output->activeTest(), AudioOutput::SpeakerTest);
    ASSERT_TRUE(waitFor([&] { return fake->sinkBytes("out.a").size() >= 4 * 4096; }));
    const std::vector<char> bytes = fake->sinkBytes("out.a");
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), char(0)), long(bytes.size()));
}
