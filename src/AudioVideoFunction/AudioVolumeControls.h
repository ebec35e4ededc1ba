#pragma once

#include "CustomControls/VolumeControls.h"

// The volume popup's controls on the real devices: the speaker through the
// sound output, the microphone through the microphone engine (at its half
// scale), and the play volume of the live kit's streams. Every call belongs
// to the GUI thread; the engines are made on first use.
class AudioVolumeControls : public VolumeControls
{
public:
    int speakerVolume() const override;
    void setSpeakerVolume(int volume) override;
    void setSpeakerMuted(bool muted) override;
    int micVolume() const override;
    void setMicVolume(int volume) override;
    void setMicMuted(bool muted) override;
    void setPlayVolume(int volume) override;
};
