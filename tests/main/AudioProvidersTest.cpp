/*
 * Checks that the kit's audio device lists come from the fake sound backend, read afresh on each
 * call. The fake is installed as the backend instance and the providers are registered before any
 * listing.
 */
#include <gtest/gtest.h>

#include "Startup.h"
#include "platform/audio/fake/FakeAudioBackend.h"
#include "platform/zegoavkit/DeviceProviders.h"

using zegoavkit::DeviceKind;

TEST(AudioDeviceProviders, TheKitListsTheSoundBackendsDevicesAsTheyAreNow)
{
    qxaudio::FakeAudioBackend fake;
    qxaudio::AudioBackend::setInstance(&fake);
    registerAudioDeviceProviders();
    // Sources become AudioInput devices and sinks become AudioOutput devices, kept in the order
    // given, so index 1 is the second source.
    fake.setSources({{"in.a", "Mic A"}, {"in.b", "Mic B"}});
    fake.setSinks({{"out.a", "Speaker A"}});
    auto mics = zegoavkit::listDevices(DeviceKind::AudioInput);
    ASSERT_EQ(mics.size(), 2u);
    EXPECT_EQ(mics[1].id, "in.b");
    EXPECT_EQ(mics[1].name, "Mic B");
    const auto speakers = zegoavkit::listDevices(DeviceKind::AudioOutput);
    ASSERT_EQ(speakers.size(), 1u);
    EXPECT_EQ(speakers[0].id, "out.a");
    EXPECT_EQ(speakers[0].name, "Speaker A");
    fake.setSources({});
    EXPECT_TRUE(zegoavkit::listDevices(DeviceKind::AudioInput).empty()); // asked again each time

    // The fake lives on this test's stack, so clearing both providers and the instance keeps later
    // tests from reaching it after it is destroyed.
    zegoavkit::setDeviceProvider(DeviceKind::AudioInput, {});
    zegoavkit::setDeviceProvider(DeviceKind::AudioOutput, {});
    qxaudio::AudioBackend::setInstance(nullptr);
}
