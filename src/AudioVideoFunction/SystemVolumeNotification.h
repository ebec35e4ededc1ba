#pragma once

#include <QObject>

#include <atomic>
#include <string>

// The system's volume of one device as this program last heard it: a
// microphone (kind 3) or the default speaker (kind 4). Bound to a device it
// follows the sound backend's change reports, which arrive on the backend's
// own thread; the stored values are atomics, so any thread may read them.
// Only a microphone's changes are announced, with signal_volumeChanged
// (receivers in the GUI thread get it queued).
class SystemVolumeNotification : public QObject
{
    Q_OBJECT
public:
    enum Kind { Microphone = 3, Speaker = 4 };

    explicit SystemVolumeNotification(int kind, QObject *parent = nullptr);
    ~SystemVolumeNotification() override;

    int kind() const { return m_kind; }
    float masterVolume() const { return m_scalar.load(); }
    bool isMuted() const { return m_muted.load(); }

    // Stores values without announcing them (a read at binding, or a volume
    // this program has just set).
    void store(float scalar, bool muted);
    void storeScalar(float scalar);

    // A change report: stores the scalar (clamped to 0..1) and the mute
    // flag; a microphone then emits signal_volumeChanged(3, trunc(scalar ×
    // 100), muted). Changes made by this program are reported too.
    bool OnNotify(float scalar, bool muted);

    // Follows a device from now on: a microphone the source with that key
    // ("" the default source), a speaker the default sink (key unused).
    // Reads the device's volume into the object without announcing it; true
    // when the device answered.
    bool bind(const std::string &key);
    // Stops following; returns once no report for this object is running.
    void unbind();
    bool isBound() const;
    std::string boundKey() const;

signals:
    void signal_volumeChanged(int kind, int level, bool muted);

private:
    friend struct VolumeRegistry;

    const int m_kind;
    std::atomic<float> m_scalar{0.0f};
    std::atomic<bool> m_muted{false};
    // Guarded by the registry's mutex.
    bool m_bound = false;
    std::string m_key;
};
