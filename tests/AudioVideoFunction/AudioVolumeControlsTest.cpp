/*
 * Checks that the volume popup's controls, once installed as the process-wide VolumeControls,
 * reach each engine: speaker volume and mute land in AudioOutput, microphone mute and volume in
 * AudioFunction, and play volume in the recording kit. The wrapper is initialised and installed,
 * and capture opened, before any control is used; everything is uninstalled again before the
 * controls go out of scope.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

#include "AudioTestEnv.h"
#include "AudioVideoFunction/AudioFunction.h"
#include "AudioVideoFunction/AudioOutput.h"
#include "AudioVideoFunction/AudioVolumeControls.h"
#include "ZEGO-SDK/src/CZegoSDKCallBackSignal.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "support/QxTestEnv.h"

// The volume popup's controls reach the sound output, the microphone engine
// and the live kit.
TEST_F(AudioTest, VolumeControlsDriveTheEngines)
{
    setSpeakers({{"out.a", "Speaker A"}});
    setMicrophones({{"in.a", "Mic A"}});
    CZegoSDKCallBackSignal relay;
    auto wrapper = std::make_unique<CZegoSDKInterface>();
    wrapper->SetRelay(&relay);
    ASSERT_TRUE(wrapper->Init());
    CZegoSDKInterface::InstallInstance(wrapper.get());

    AudioVolumeControls controls;
    VolumeControls::install(&controls);
    VolumeControls *c = VolumeControls::instance();
    ASSERT_EQ(c, &controls);

    AudioOutput *output = AudioOutput::Instance();
    AudioFunction *engine = AudioFunction::Instance();
    // The microphone engine needs an open capture on device 0, the one microphone given above,
    // before it takes mute or volume.
    ASSERT_TRUE(engine->initCapture(0));

    c->setSpeakerVolume(40);
    EXPECT_EQ(output->volume(), 40);
    EXPECT_EQ(c->speakerVolume(), 40);
    // A negative volume is clamped to 0.
    c->setSpeakerVolume(-3);
    EXPECT_EQ(c->speakerVolume(), 0);

    c->setSpeakerMuted(true);
    EXPECT_TRUE(output->isMuted());
    c->setSpeakerMuted(false);
    EXPECT_FALSE(output->isMuted());

    c->setMicMuted(true);
    EXPECT_TRUE(engine->isMicMuted());
    c->setMicMuted(false);

    // The microphone at the engine's half scale: 60 set reads back 30.
    c->setMicVolume(60);
    EXPECT_EQ(c->micVolume(), 30);

    kit->clearCalls();
    // 150 reaches the kit as "100", so the play volume is capped at 100 on its way there; kit
    // calls run asynchronously, hence the wait for idle before reading them.
    c->setPlayVolume(150);
    ASSERT_TRUE(eventually([&] { return kit->idle(); }));
    const auto calls = kit->calls();
    const auto it = std::find_if(calls.begin(), calls.end(), [](const zegoavkit::KitCall &k) { return k.name == "SetPlayVolume"; });
    ASSERT_NE(it, calls.end());
    EXPECT_EQ(it->args, std::vector<std::string>{"100"});

    c->setSpeakerVolume(99);
    // Uninstalled while the controls still exist, so no installed pointer outlives them.
    VolumeControls::install(nullptr);
    CZegoSDKInterface::InstallInstance(nullptr);
    engine->releaseCapture();
}
