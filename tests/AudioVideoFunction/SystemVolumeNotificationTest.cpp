/*
 * Tests SystemVolumeNotification in its speaker and microphone modes, and the ControlVolumeForXP
 * singleton. A speaker reads the default sink's volume when it binds and again on any sink report,
 * and it emits no signal. A microphone emits signal_volumeChanged with a truncated percent and
 * stores a clamped scalar. flushDispatch delivers the fake's pending reports before each check.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "AudioTestEnv.h"
#include "AudioVideoFunction/ControlVolumeForXP.h"
#include "AudioVideoFunction/SystemVolumeNotification.h"

using qxaudio::VolumeKind;

using SystemVolumeNotificationTest = AudioTest;

TEST_F(SystemVolumeNotificationTest, ASpeakerFollowsTheDefaultSinkAndAnnouncesNothing)
{
    setSpeakers({{"out.a", "Speaker A"}, {"out.b", "Speaker B"}});
    fake->setDefaultSinkVolume({0.25f, true});
    SystemVolumeNotification speaker(SystemVolumeNotification::Speaker);
    QSignalSpy spy(&speaker, &SystemVolumeNotification::signal_volumeChanged);
    // The key passed to bind is not used for a speaker, and boundKey stays empty.
    ASSERT_TRUE(speaker.bind("ignored"));
    EXPECT_FLOAT_EQ(speaker.masterVolume(), 0.25f);
    EXPECT_TRUE(speaker.isMuted());
    EXPECT_TRUE(speaker.boundKey().empty());

    // A report of any sink makes it read the default one again.
    fake->injectVolumeChange(VolumeKind::Sink, "out.b", 0.5f, false);
    fake->flushDispatch();
    EXPECT_FLOAT_EQ(speaker.masterVolume(), 0.5f);
    EXPECT_FALSE(speaker.isMuted());
    // Waiting lets any queued signal arrive, so a spy count of zero means that nothing was
    // emitted.
    QTest::qWait(20);
    EXPECT_EQ(spy.count(), 0);

    // After unbind, reports no longer reach the speaker, so it keeps 0.5.
    speaker.unbind();
    fake->injectVolumeChange(VolumeKind::Sink, "out.a", 0.75f, false);
    fake->flushDispatch();
    EXPECT_FLOAT_EQ(speaker.masterVolume(), 0.5f);
    EXPECT_FALSE(speaker.isBound());
}

TEST_F(SystemVolumeNotificationTest, AMicrophoneAnnouncesTruncatedPercentAndClampsTheScalar)
{
    setMicrophones({{"in.a", "Mic A"}});
    SystemVolumeNotification mic(SystemVolumeNotification::Microphone);
    QSignalSpy spy(&mic, &SystemVolumeNotification::signal_volumeChanged);
    struct Case {
        float scalar;
        int level;
        float stored;
    };
    // The percent is truncated, not rounded: 0.333 gives 33 and 0.999 gives 99. Out-of-range
    // scalars are clamped before storing: 1.5 gives 1.0 and 100, and -0.2 gives 0.0 and 0.
    for (const Case &c : {Case{0.333f, 33, 0.333f}, Case{0.999f, 99, 0.999f}, Case{1.5f, 100, 1.0f}, Case{-0.2f, 0, 0.0f}}) {
        mic.OnNotify(c.scalar, false);
        // The first signal argument is 3 in every case.
        EXPECT_EQ(spy.last().at(0).toInt(), 3);
        EXPECT_EQ(spy.last().at(1).toInt(), c.level) << c.scalar;
        EXPECT_FLOAT_EQ(mic.masterVolume(), c.stored);
    }
    // Unknown key: bound, but the device did not answer.
    EXPECT_FALSE(mic.bind("gone"));
    EXPECT_TRUE(mic.isBound());
}

// After openDevice, setVolume and setStereoMix return false, and volume reads 0.
TEST(ControlVolumeForXP, KeepsItsInterfaceAndChangesNothing)
{
    ControlVolumeForXP *xp = ControlVolumeForXP::Instance();
    xp->openDevice(QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    EXPECT_FALSE(xp->setVolume(50));
    EXPECT_EQ(xp->volume(), 0);
    EXPECT_FALSE(xp->setStereoMix(true));
}
