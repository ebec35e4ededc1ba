#pragma once

#include <QObject>
#include <QString>

#include <atomic>

// Microphone volume and recording source for systems without per-device
// endpoint volumes, where the sound card's mixer lines are all there is.
// Every system this client runs on has endpoint volumes
// (AudioFunction::isVistaOrLater() is true), so nothing reaches this object:
// it keeps the interface, opens no mixer and changes nothing.
class ControlVolumeForXP : public QObject
{
    Q_OBJECT
public:
    // Created on first use, never deleted.
    static ControlVolumeForXP *Instance();

    // Binds the mixer lines of the capture device with that key.
    void openDevice(const QString &deviceKey);
    // Writes percent of the line's range; false without an open mixer.
    bool setVolume(unsigned int percent);
    // The level cached from the mixer's last change message (0 to 100).
    int volume() const { return m_level.load(); }
    // Records from the stereo mix (on) or the microphone (off).
    bool setStereoMix(bool on);

signals:
    // kind (always 3), level, muted (always false).
    void signal_volumeChanged(int kind, int level, bool muted);

private:
    ControlVolumeForXP() = default;

    std::atomic<bool> m_mixerOpen{false};
    std::atomic<int> m_level{0};
};
