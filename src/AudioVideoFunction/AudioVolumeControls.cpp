/*
 * Forwards each volume call to an engine singleton: speaker level and microphone settings go to
 * AudioFunction, speaker mute goes to AudioOutput, and the play volume goes to the live kit if one
 * exists.
 */
#include "AudioVideoFunction/AudioVolumeControls.h"

#include <QtGlobal>

#include "AudioVideoFunction/AudioFunction.h"
#include "AudioVideoFunction/AudioOutput.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"

int AudioVolumeControls::speakerVolume() const
{
    return AudioFunction::Instance()->speakerVolume();
}

void AudioVolumeControls::setSpeakerVolume(int volume)
{
    AudioFunction::Instance()->setSpeakerVolume(volume);
}

void AudioVolumeControls::setSpeakerMuted(bool muted)
{
    AudioOutput::Instance()->setMuted(muted);
}

int AudioVolumeControls::micVolume() const
{
    return AudioFunction::Instance()->micVolume();
}

void AudioVolumeControls::setMicVolume(int volume)
{
    AudioFunction::Instance()->setMicVolume(volume);
}

void AudioVolumeControls::setMicMuted(bool muted)
{
    AudioFunction::Instance()->setMicMuted(muted);
}

void AudioVolumeControls::setPlayVolume(int volume)
{
    // The volume is clamped to 0..100 before it reaches the kit, so 130 becomes 100 and -5 becomes
    // 0. With no kit instance the call does nothing.
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->SetPlayVolume(qBound(0, volume, 100));
}
