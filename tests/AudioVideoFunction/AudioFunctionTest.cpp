#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <mutex>

#include "AudioTestEnv.h"
#include "AudioVideoFunction/AudioFunction.h"
#include "AudioVideoFunction/MediaDevice.h"
#include "support/QxTestEnv.h"

using qxaudio::AudioDevice;
using qxaudio::VolumeKind;

namespace {

std::mutex g_logMutex;
QStringList g_log;

void keepLog(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << msg;
}

QStringList takeLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    QStringList l;
    l.swap(g_log);
    return l;
}

const std::vector<AudioDevice> TwoMics = {{"in.a", "Mic A"}, {"in.b", "Mic B"}};
const std::vector<AudioDevice> OneSpeaker = {{"out.a", "Speaker A"}};

class AudioFunctionTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        fake->setRealTime(true);
        takeLog();
        qInstallMessageHandler(keepLog);
    }
    void TearDown() override
    {
        AudioFunction *engine = AudioFunction::Instance();
        engine->micTestStop();
        engine->speakerTestStop();
        engine->setMicMuted(false);
        engine->releaseCapture();
        QCoreApplication::processEvents();
        QxTestEnv::installConnectGuard();
        AudioTest::TearDown();
    }
    static QString stars(const QString &text)
    {
        return QStringLiteral("************************") + text + QStringLiteral("************************");
    }
};

} // namespace

TEST_F(AudioFunctionTest, MicrophoneVolumeKeepsTheHalfScaleAndReadsBackAsSet)
{
    setMicrophones(TwoMics);
    AudioFunction *engine = AudioFunction::Instance();
    ASSERT_TRUE(engine->initCapture(1));

    struct Case {
        int set;
        float scalar;
        int asIs;
        int asSet;
    };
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
    QTRY_COMPARE(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 3);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 33);
    EXPECT_TRUE(spy.at(0).at(2).toBool());
    EXPECT_EQ(engine->micVolume(), 33);
}

TEST_F(AudioFunctionTest, NoMicrophoneFailsTheTestWithBothLogLines)
{
    AudioFunction *engine = AudioFunction::Instance();
    QSignalSpy state(engine, &AudioFunction::signal_CaptureState);
    EXPECT_FALSE(engine->micTestStart(0));
    ASSERT_EQ(state.count(), 1);
    EXPECT_EQ(state.at(0).at(0).toUInt(), 1u);
    const QStringList log = takeLog();
    EXPECT_TRUE(log.contains(stars(QStringLiteral("未找到合适的录音设备")))) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(stars(QStringLiteral("录音设备初始化失败")))) << log.join('\n').toStdString();
    EXPECT_FALSE(engine->isMicTestRunning());
}
