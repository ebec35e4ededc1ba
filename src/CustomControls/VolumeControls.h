#pragma once

// What the volume popup needs of the audio devices and the live kit, behind
// one seam: the popup lives in the base layer, the audio engine and the kit
// wrapper in the media layer above it. The media layer installs its own
// implementation at start-up; until then the in-memory one below answers.
//
// Volumes are 0..100.
class VolumeControls
{
public:
    virtual ~VolumeControls();

    virtual int speakerVolume() const = 0;
    virtual void setSpeakerVolume(int volume) = 0;
    virtual void setSpeakerMuted(bool muted) = 0;
    virtual int micVolume() const = 0;
    virtual void setMicVolume(int volume) = 0;
    virtual void setMicMuted(bool muted) = 0;
    // The playback volume of the streams played from the live kit.
    virtual void setPlayVolume(int volume) = 0;

    // The installed implementation, or the process-wide in-memory one.
    static VolumeControls *instance();
    // Installs controls (not owned; null puts the in-memory one back).
    static void install(VolumeControls *controls);
};

// Keeps the values in memory: speaker 99, microphone 0 at first. Like the
// audio engine it stands for, it sets the microphone at half scale.
class MemoryVolumeControls : public VolumeControls
{
public:
    int speakerVolume() const override { return m_speaker; }
    void setSpeakerVolume(int volume) override;
    void setSpeakerMuted(bool muted) override { m_speakerMuted = muted; }
    int micVolume() const override { return m_mic; }
    void setMicVolume(int volume) override;
    void setMicMuted(bool muted) override { m_micMuted = muted; }
    void setPlayVolume(int volume) override;

    bool speakerMuted() const { return m_speakerMuted; }
    bool micMuted() const { return m_micMuted; }
    int playVolume() const { return m_play; }

private:
    int m_speaker = 99;
    int m_mic = 0;
    int m_play = 100;
    bool m_speakerMuted = false;
    bool m_micMuted = false;
};
