/*
 * Checks the process-wide MediaDevice against a fake audio backend and a recording kit.
 * Microphones are the devices both list by name, in the kit's order and keyed by the backend; an
 * index past the end falls back to entry 0, and an empty list gives -1. Lookups such as
 * captureDevice refresh the lists and post a change announcement that is delivered only once
 * events run, while the name getters read the cached lists. Cameras come from a settable lister,
 * which is cleared around every test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "AudioTestEnv.h"
#include "AudioVideoFunction/MediaDevice.h"
#include "support/QxTestEnv.h"

using qxaudio::AudioDevice;
using Kit = zegoavkit::RecordingKit;

namespace {

class MediaDeviceTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        MediaDevice::setCameraLister({});
        // Leaves the fixture's lists cached and their announcements delivered, so a spy made in a
        // test sees only what that test causes.
        settle();
    }
    void TearDown() override
    {
        MediaDevice::setCameraLister({});
        // Refreshing after the reset leaves the next test an empty backend with its announcements
        // already spent.
        fake->reset();
        settle();
        AudioTest::TearDown();
    }
    // Refreshes and lets the announcements of that refresh go by.
    static void settle()
    {
        MediaDevice::Instance()->getMediaDeviceList();
        QCoreApplication::processEvents();
    }
    static QStringList qs(std::initializer_list<const char *> items)
    {
        QStringList l;
        for (const char *i : items)
            l << QString::fromUtf8(i);
        return l;
    }
};

} // namespace

TEST_F(MediaDeviceTest, MicrophonesAreWhatBothKnowInTheKitsOrder)
{
    // The backend lists A, B and a second device named like A; the kit
    // lists B, A and one the backend does not know.
    fake->setSources({{"key.a", "Mic A"}, {"key.b", "Mic B"}, {"key.a2", "Mic A"}});
    // Only Mic B and Mic A are on both sides, so two entries remain in the kit's order, B then A;
    // Kit only is dropped and the second Mic A adds nothing.
    kit->setAudioDevices(ZEGO::AV::AudioDevice_Input, {{"k1", "Mic B"}, {"k2", "Mic A"}, {"k3", "Kit only"}});
    MediaDevice *devices = MediaDevice::Instance();
    const DeviceChoice first = devices->captureDevice(0);
    EXPECT_EQ(devices->captureDeviceNames(), qs({"Mic B", "Mic A"}));
    EXPECT_EQ(devices->captureDeviceKeys(), qs({"key.b", "key.a"})); // the first of one name
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(first.key, QStringLiteral("key.b"));

    struct Case {
        unsigned index;
        int found;
        const char *key;
    };
    // With two entries, index 1 is key.a, while 2 and 99 are past the end and fall back to entry
    // 0, key.b.
    const Case cases[] = {{1, 1, "key.a"}, {2, 0, "key.b"}, {99, 0, "key.b"}};
    for (const Case &c : cases) {
        const DeviceChoice d = devices->captureDevice(c.index);
        EXPECT_EQ(d.index, c.found) << c.index;
        EXPECT_EQ(d.key, QString::fromUtf8(c.key)) << c.index;
        EXPECT_TRUE(d.cameraPath.isEmpty());
    }

    // An empty backend leaves nothing in common: the next lookup gives -1, an empty key and no
    // names.
    fake->setSources({});
    const DeviceChoice none = devices->captureDevice(0);
    EXPECT_EQ(none.index, -1);
    EXPECT_TRUE(none.key.isEmpty());
    EXPECT_TRUE(devices->captureDeviceNames().isEmpty());
}

TEST_F(MediaDeviceTest, AChangeIsAnnouncedAfterTheLookupAndGettersNeverAnnounce)
{
    setMicrophones({{"key.a", "Mic A"}, {"key.b", "Mic B"}});
    setSpeakers({{"out.a", "Speaker A"}});
    MediaDevice *devices = MediaDevice::Instance();
    QSignalSpy spy(devices, &MediaDevice::signal_mediaDeviceChange);
    devices->captureDevice(1);
    devices->renderDevice(0);
    EXPECT_EQ(spy.count(), 0); // posted, not yet delivered
    // Each lookup posted one announcement, in call order: 3 with the microphone names, then 4 with
    // the speaker names.
    ASSERT_TRUE(eventuallyEquals([&] { return spy.count(); }, 2));
    EXPECT_EQ(spy.at(0).at(0).toUInt(), 3u);
    EXPECT_EQ(spy.at(0).at(1).toStringList(), qs({"Mic A", "Mic B"}));
    EXPECT_EQ(spy.at(1).at(0).toUInt(), 4u);
    EXPECT_EQ(spy.at(1).at(1).toStringList(), qs({"Speaker A"}));

    // Unplugging B: the old index is past the end now.
    spy.clear();
    setMicrophones({{"key.a", "Mic A"}});
    const DeviceChoice d = devices->captureDevice(1);
    // Index 1 went with Mic B, so the lookup falls back to entry 0 and announces the shorter list.
    EXPECT_EQ(d.index, 0);
    EXPECT_EQ(d.key, QStringLiteral("key.a"));
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(eventuallyEquals([&] { return spy.count(); }, 1));
    EXPECT_EQ(spy.at(0).at(0).toUInt(), 3u);
    EXPECT_EQ(spy.at(0).at(1).toStringList(), qs({"Mic A"}));

    // The getters neither refresh nor announce.
    spy.clear();
    setMicrophones({{"key.c", "Mic C"}});
    // Still Mic A: the getter reads what the last lookup cached, not the backend's Mic C.
    EXPECT_EQ(devices->captureDeviceNames(), qs({"Mic A"}));
    devices->renderDeviceNames();
    devices->videoDeviceNames();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);

    // An unchanged list is not announced again.
    devices->captureDevice(0);
    // That lookup found Mic C, a change, hence one announcement; the repeat finds the same list
    // and posts none.
    ASSERT_TRUE(eventuallyEquals([&] { return spy.count(); }, 1));
    devices->captureDevice(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(MediaDeviceTest, CamerasComeThroughTheListerAndAreNotLimitedToTen)
{
    MediaDevice *devices = MediaDevice::Instance();
    EXPECT_EQ(devices->videoDevice(0).index, -1); // nothing until a lister is set
    QSignalSpy spy(devices, &MediaDevice::signal_mediaDeviceChange);
    std::vector<std::pair<QString, QString>> cameras;
    for (int i = 0; i < 11; ++i)
        cameras.emplace_back(QStringLiteral("/dev/video%1").arg(i), QStringLiteral("Camera %1").arg(i));
    MediaDevice::setCameraLister([cameras] { return cameras; });
    // Index 10 is the eleventh camera and gives its path with an empty key; index 11 is past the
    // end and gives the first camera.
    const DeviceChoice eleventh = devices->videoDevice(10);
    EXPECT_EQ(eleventh.index, 10);
    EXPECT_EQ(eleventh.cameraPath, QStringLiteral("/dev/video10"));
    EXPECT_TRUE(eleventh.key.isEmpty());
    EXPECT_EQ(devices->videoDeviceNames().size(), 11);
    EXPECT_EQ(devices->videoDevice(11).cameraPath, QStringLiteral("/dev/video0"));
    ASSERT_TRUE(eventuallyEquals([&] { return spy.count(); }, 1));
    EXPECT_EQ(spy.at(0).at(0).toUInt(), 2u);
    EXPECT_EQ(spy.at(0).at(1).toStringList().size(), 11);
}

TEST_F(MediaDeviceTest, AReceiverMayLookUpAgainFromTheAnnouncement)
{
    MediaDevice *devices = MediaDevice::Instance();
    int lookups = 0;
    QMetaObject::Connection c = QObject::connect(devices, &MediaDevice::signal_mediaDeviceChange, [&] {
        ++lookups;
        devices->captureDevice(0); // what a device test restarting itself does
    });
    setMicrophones({{"key.a", "Mic A"}});
    devices->captureDevice(0);
    ASSERT_TRUE(eventuallyEquals([&] { return lookups; }, 1));
    // A further pass of events shows that the receiver's own lookup, finding an unchanged list,
    // posted nothing more, so no loop arises.
    QCoreApplication::processEvents();
    EXPECT_EQ(lookups, 1);
    QObject::disconnect(c);
}
