#pragma once

#include <QObject>
#include <QStringList>

// What the settings dialog's sound page uses of the audio engine and the
// device enumerator, behind one seam so that the page can be driven and
// observed in tests. The default implementation forwards to
// AudioFunction::Instance() and MediaDevice::Instance().
//
// Calls come from the GUI thread. signal_volumeLevel may be emitted on any
// thread; receivers connect it with the automatic type, so it is queued
// into their thread.
class SystemSettingAudio : public QObject
{
    Q_OBJECT
public:
    explicit SystemSettingAudio(QObject *parent = nullptr);
    ~SystemSettingAudio() override;

    // The microphone volume as the engine scales its levels by it.
    virtual int micVolume() = 0;
    // The microphone volume on the scale of setMicVolume, 0..100: what a
    // slider showing the volume reads back.
    virtual int micVolumeAsSet() = 0;
    virtual void setMicVolume(int volume) = 0;
    virtual int speakerVolume() = 0;
    virtual void setSpeakerVolume(int volume) = 0;

    virtual void micTestStart(int index) = 0;
    virtual void micTestStop() = 0;
    virtual void speakerTestStart(int index) = 0;
    virtual void speakerTestStop() = 0;

    virtual QStringList captureDeviceNames() = 0;
    virtual QStringList renderDeviceNames() = 0;
    virtual QStringList videoDeviceNames() = 0;

    // Mixing the computer's own sound into the microphone stream, switched
    // at once.
    virtual void setSystemSoundCapture(bool on) = 0;
    virtual bool isSystemSoundCapture() = 0;

    // The installed implementation, else the one over the audio engine
    // (made on first use, kept until the process ends).
    static SystemSettingAudio *instance();
    // Installs an implementation (not owned); null puts the engine's back.
    static void install(SystemSettingAudio *audio);

signals:
    // deviceType 3 is the microphone, 4 the speaker.
    void signal_volumeLevel(int deviceType, int level);
    // A device list that differs from the one last seen (deviceType 2
    // cameras, 3 microphones, 4 speakers). Posted by the device enumerator,
    // so it arrives after the lookup that found it has returned.
    void signal_mediaDeviceChange(unsigned int deviceType, QStringList names);
};
