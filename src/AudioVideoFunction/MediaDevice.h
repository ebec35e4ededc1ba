#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// What a device lookup found: the index in its list (-1 when the list is
// empty) and the key that opens the device.
struct DeviceChoice {
    int index = -1;
    QString cameraPath; // cameras: the device path
    QString key;        // microphones and speakers: the sound server's name
};

// The client's three device lists, one object per process: cameras, and
// the microphones and speakers that both the sound backend and the live kit
// know by the same name, in the kit's order. Devices are chosen everywhere
// by their index in these lists.
//
// Every lookup refreshes the lists; a list that changed is announced with
// signal_mediaDeviceChange, posted so that it arrives after the lookup has
// returned (a receiver may start a new lookup without re-entering this one).
// Lookups and name queries belong to the GUI thread.
class MediaDevice : public QObject
{
    Q_OBJECT
public:
    enum ChangeCode : unsigned int { Cameras = 2, Microphones = 3, Speakers = 4 };

    // (device path, name) pairs of the cameras, in order.
    using CameraLister = std::function<std::vector<std::pair<QString, QString>>()>;

    // Created on first use, never deleted.
    static MediaDevice *Instance();

    // Where the camera list comes from; until one is set there is no camera.
    static void setCameraLister(CameraLister lister);

    // Refresh, then the entry at index; index 0 when index is past the end.
    DeviceChoice videoDevice(unsigned int index);
    DeviceChoice captureDevice(unsigned int index);
    DeviceChoice renderDevice(unsigned int index);

    // The lists as of the last refresh; these never refresh or emit.
    QStringList videoDeviceNames() const;
    QStringList captureDeviceNames() const;
    QStringList renderDeviceNames() const;
    // Keys parallel to the names.
    QStringList videoDeviceKeys() const;
    QStringList captureDeviceKeys() const;
    QStringList renderDeviceKeys() const;

public slots:
    // Refreshes the three lists.
    void getMediaDeviceList();

signals:
    // code: 2 cameras, 3 microphones, 4 speakers; the new names.
    void signal_mediaDeviceChange(unsigned int code, QStringList names);

private:
    MediaDevice();

    struct List {
        QStringList names;
        QStringList keys;
    };
    // Updates one list; true when it changed.
    bool refreshCameras();
    bool refreshAudio(int kitKind, List &stored);
    DeviceChoice pick(const List &list, unsigned int index, bool camera) const;
    void announce(unsigned int code, const QStringList &names);

    mutable std::mutex m_mutex; // the lists, read by any thread
    List m_cameras;
    List m_microphones;
    List m_speakers;
    bool m_constructing = true;
};
