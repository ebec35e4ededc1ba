/*
 * Tests of the system-setting dialog over the real audio engine, output and device-list
 * singletons. They run on an in-memory sound backend and a recording kit that list the same
 * microphones and speaker. Volumes set on the engine reach the dialog's sliders and come back
 * without any backend volume write, while moving a slider writes to the bound device. The
 * microphone test lights the meter from captured sound, and the dialog's close button stops it.
 * The speaker test plays a WAV file from the temporary directory, moves its meter, and delivers no
 * level after the close.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <QFile>

#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "AudioVideoFunction/AudioFunction.h"
#include "AudioVideoFunction/AudioOutput.h"
#include "AudioVideoFunction/MediaDevice.h"
#include "CustomControls/SoundsTestShow.h"
#include "Form/SystemSetting.h"
#include "SystemSettingTestSupport.h"
#include "platform/audio/fake/FakeAudioBackend.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/fake/RecordingKit.h"

namespace {

// A 440 Hz tone of the given length as a 44.1 kHz stereo 16-bit WAV file.
void writeToneWav(const QString &file, double seconds)
{
    // Each frame is one 16-bit sample of amplitude 12000, written low byte first for both
    // channels, so one second is 44100 frames and 176400 PCM bytes. The RIFF size is 36 plus the
    // data, 176436 here. le32 and le16 copy the value's bytes in host order, which matches the
    // little-endian WAV layout only on little-endian hosts.
    const int frames = int(44100 * seconds);
    QByteArray pcm;
    pcm.reserve(frames * 4);
    for (int i = 0; i < frames; ++i) {
        const qint16 v = qint16(12000 * std::sin(2 * M_PI * 440 * i / 44100.0));
        for (int c = 0; c < 2; ++c) {
            pcm.append(char(v & 0xff));
            pcm.append(char((v >> 8) & 0xff));
        }
    }
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    QByteArray wav = "RIFF" + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(44100)
                     + le32(44100 * 4) + le16(4) + le16(16) + "data" + le32(pcm.size()) + pcm;
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
}

// The process's sound backend for these tests: the engines are
// process-wide and keep streams of it, so it is made once and reset.
qxaudio::FakeAudioBackend &fakeBackend()
{
    // The function-local static runs the lambda once, so the backend is installed as the process's
    // instance only on the first call and is never deleted.
    static qxaudio::FakeAudioBackend *fake = [] {
        auto *f = new qxaudio::FakeAudioBackend;
        qxaudio::AudioBackend::setInstance(f);
        return f;
    }();
    return *fake;
}

// The dialog over the real audio engine and device lists, on the in-memory
// sound backend and a recording kit that lists the same devices.
class SystemSettingEngineTest : public SystemSettingFixture
{
protected:
    void SetUp() override
    {
        SystemSettingFixture::SetUp();
        SystemSettingAudio::install(nullptr);
        fake = &fakeBackend();
        fake->reset();
        kit = std::make_shared<zegoavkit::RecordingKit>();
        zegoavkit::installKit(kit);
        // The backend and the kit list the same devices in the same order. The device list is
        // refreshed from them before the engine is fetched.
        const std::vector<qxaudio::AudioDevice> mics = {{"in.a", "Mic A"}, {"in.b", "Mic B"}};
        const std::vector<qxaudio::AudioDevice> speakers = {{"out.a", "Speaker A"}};
        fake->setSources(mics);
        fake->setSinks(speakers);
        kit->setAudioDevices(ZEGO::AV::AudioDevice_Input, {{"in.a", "Mic A"}, {"in.b", "Mic B"}});
        kit->setAudioDevices(ZEGO::AV::AudioDevice_Output, {{"out.a", "Speaker A"}});
        MediaDevice::Instance()->getMediaDeviceList();
        engine = AudioFunction::Instance();
        // Bind the volume to microphone B, as a test of it would.
        engine->initCapture(1);
        // Index 1 is Mic B, so the volume checks later expect in.b; the capture itself is released
        // at once.
        engine->releaseCapture();
    }
    void TearDown() override
    {
        // Both tests and the capture are stopped, and queued events drained, before the kit is
        // removed, since the engine outlives each test.
        engine->micTestStop();
        engine->speakerTestStop();
        engine->releaseCapture();
        QCoreApplication::processEvents();
        zegoavkit::installKit(nullptr);
        SystemSettingFixture::TearDown();
    }

    qxaudio::FakeAudioBackend *fake = nullptr;
    std::shared_ptr<zegoavkit::RecordingKit> kit;
    AudioFunction *engine = nullptr;
};

// Opening and closing the dialog shows the engine's 40 and 100 and leaves the backend's
// volume-call count unchanged. Moving the mic slider to 71 writes 0.355 (71/200) to in.b, and a
// third dialog reads 71 back.
TEST_F(SystemSettingEngineTest, VolumesRoundTripUnchangedThroughTheEngine)
{
    engine->setMicVolume(40);
    engine->setSpeakerVolume(100);
    const size_t volumeCalls = fake->volumeCalls().size();
    loadIni(QStringLiteral("[General]\nMicDevice=Mic B\n"));
    {
        SystemSetting dialog;
        EXPECT_EQ(child<QComboBox>(dialog, "comboBox_mic")->currentText(), QStringLiteral("Mic B"));
        EXPECT_EQ(child<QComboBox>(dialog, "comboBox_speaker")->currentText(), QStringLiteral("Speaker A"));
        auto *mic = child<QSlider>(dialog, "horizontalSlider_mic");
        EXPECT_EQ(mic->value(), 40);
        EXPECT_EQ(child<QSlider>(dialog, "horizontalSlider_speaker")->value(), 100);
        EXPECT_EQ(fake->volumeCalls().size(), volumeCalls);
        child<QPushButton>(dialog, "pushButton_close")->click();
        EXPECT_EQ(fake->volumeCalls().size(), volumeCalls);
        EXPECT_EQ(engine->micVolumeAsSet(), 40);
        EXPECT_EQ(AudioOutput::Instance()->volume(), 100);
    }
    {
        SystemSetting dialog;
        child<QSlider>(dialog, "horizontalSlider_mic")->setValue(71);
        ASSERT_FALSE(fake->volumeCalls().empty());
        EXPECT_EQ(fake->volumeCalls().back().first, "in.b");
        EXPECT_FLOAT_EQ(fake->volumeCalls().back().second, 0.355f);
        child<QPushButton>(dialog, "pushButton_close")->click();
    }
    SystemSetting again;
    EXPECT_EQ(child<QSlider>(again, "horizontalSlider_mic")->value(), 71);
}

TEST_F(SystemSettingEngineTest, TheMicrophoneTestLightsTheMeterAndTheCloseStopsIt)
{
    engine->setMicVolume(100);
    loadIni(QStringLiteral("[General]\nMicDevice=Mic B\n"));
    SystemSetting dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kEventDeadlineMs));
    auto *meter = child<SoundsTestShow>(dialog, "widget_Microphone");
    child<QPushButton>(dialog, "pushButton_Microphone")->click();
    // The capture opens on in.b, the device the ini names as Mic B.
    ASSERT_FALSE(fake->openedCaptures().empty());
    EXPECT_EQ(fake->openedCaptures().back(), "in.b");
    EXPECT_TRUE(engine->isMicTestRunning());
    // A loud constant signal: every square lights, the fill is full.
    EXPECT_TRUE(waitFor([&] { return meter->value() == 25; }));
    // The full fill shows up as the slider style sheet's gradient end colour.
    EXPECT_TRUE(child<QSlider>(dialog, "horizontalSlider_mic")->styleSheet().contains(QStringLiteral("stop:1 #00b6f8")));

    child<QPushButton>(dialog, "pushButton_close")->click();
    EXPECT_FALSE(engine->isMicTestRunning());
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SystemSettingEngineTest, TheSpeakerTestPlaysTheFileAndItsMeterMoves)
{
    writeToneWav(path(QStringLiteral("test.mp3")), 1.0); // the decoder goes by content
    engine->setSpeakerVolume(100);
    SystemSetting dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kEventDeadlineMs));
    auto *meter = child<SoundsTestShow>(dialog, "widget_Speaker");
    child<QPushButton>(dialog, "pushButton_Speaker")->click();
    // Both the meter and the bytes written to out.a must show that playback really runs before the
    // close.
    EXPECT_TRUE(waitFor([&] { return meter->value() > 0; }));
    EXPECT_TRUE(waitFor([&] { return !fake->sinkBytes("out.a").empty(); }));
    child<QPushButton>(dialog, "pushButton_close")->click();
    EXPECT_FALSE(dialog.isVisible());

    // Levels queued before the stop are delivered; none come after it.
    QTest::qWait(50);
    // After 50 ms the value is taken as settled and must not change over the next 200 ms.
    const int shown = meter->value();
    QTest::qWait(200);
    EXPECT_EQ(meter->value(), shown);

    // Without the file nothing shows and nothing breaks.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("test.mp3"))));
    SystemSetting second;
    second.show();
    child<QPushButton>(second, "pushButton_Speaker")->click();
    QTest::qWait(200);
    EXPECT_EQ(child<SoundsTestShow>(second, "widget_Speaker")->value(), 0);
    child<QPushButton>(second, "pushButton_close")->click();
}

} // namespace
