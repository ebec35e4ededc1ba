/*
 * Keeps the camera, microphone and speaker lists and refreshes all three on each lookup. Cameras
 * come from a replaceable lister function read under its own mutex; audio devices come from the
 * sound backend and are kept only when the live kit lists the same name, in the kit's order. Each
 * refresh compares names and keys under m_mutex, then stores and posts a list that differs, except
 * during construction. The pick step turns an index into a device key, falling back to the first
 * entry.
 */
#include "AudioVideoFunction/MediaDevice.h"

#include "platform/os/QueuedCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cstring>

#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "platform/audio/AudioBackend.h"

namespace {

// Allocated once and never freed, so no destructor runs on it at exit.
std::mutex &listerMutex()
{
    static auto *m = new std::mutex;
    return *m;
}

MediaDevice::CameraLister &cameraLister()
{
    static auto *l = new MediaDevice::CameraLister;
    return *l;
}

// Reads at most size bytes and stops at the first NUL, so a fixed field that fills its array
// without a terminator is not read past its end.
QString fieldText(const char *field, size_t size)
{
    return QString::fromUtf8(field, int(strnlen(field, size)));
}

} // namespace

MediaDevice *MediaDevice::Instance()
{
    // Function-local static initialisation runs once even when several threads make the first
    // call.
    static MediaDevice *instance = [] {
        auto *d = new MediaDevice;
        // Posted change signals run in the GUI thread whoever asked first.
        if (QCoreApplication *app = QCoreApplication::instance())
            d->moveToThread(app->thread());
        return d;
    }();
    return instance;
}

void MediaDevice::setCameraLister(CameraLister lister)
{
    std::lock_guard<std::mutex> lock(listerMutex());
    cameraLister() = std::move(lister);
}

MediaDevice::MediaDevice()
{
    // The first refresh announces nothing: nobody can be connected yet.
    getMediaDeviceList();
    m_constructing = false;
}

void MediaDevice::getMediaDeviceList()
{
    refreshCameras();
    refreshAudio(0, m_microphones);
    refreshAudio(1, m_speakers);
}

bool MediaDevice::refreshCameras()
{
    // The lister is copied under listerMutex and then called unlocked, so setCameraLister may
    // replace it while a listing runs.
    CameraLister lister;
    {
        std::lock_guard<std::mutex> lock(listerMutex());
        lister = cameraLister();
    }
    List found;
    if (lister) {
        for (const auto &[path, name] : lister()) {
            found.keys.append(path);
            found.names.append(name);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Equal names and keys mean no change: nothing is stored or announced.
        if (found.names == m_cameras.names && found.keys == m_cameras.keys)
            return false;
        m_cameras = found;
    }
    announce(Cameras, found.names);
    return true;
}

bool MediaDevice::refreshAudio(int kitKind, List &stored)
{
    qxaudio::AudioBackend *backend = qxaudio::AudioBackend::instance();
    // kitKind 0 means microphones (backend sources); any other value means speakers (backend
    // sinks).
    const std::vector<qxaudio::AudioDevice> devices = kitKind == 0 ? backend->sources() : backend->sinks();
    List enumerated;
    for (const qxaudio::AudioDevice &d : devices) {
        enumerated.names.append(QString::fromStdString(d.description));
        enumerated.keys.append(QString::fromStdString(d.key));
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The stored list is the kit-filtered one, so this exit is taken only when it equals the
        // backend's whole list, names and keys in order.
        if (enumerated.names == stored.names && enumerated.keys == stored.keys)
            return false;
    }

    // Keep what the kit also knows, in the kit's order; of two devices with
    // one name the first counts.
    List candidate;
    // With no kit instance the candidate stays empty and replaces the stored list.
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance()) {
        int count = 0;
        const ZEGO::AV::DeviceInfo *list = kit->GetAudioDeviceList(kitKind, count);
        for (int i = 0; list && i < count; ++i) {
            const QString name = fieldText(list[i].szDeviceName, sizeof list[i].szDeviceName);
            // indexOf takes the first match: backend names Mic, Mic with keys a, b give the kit's
            // Mic the key a.
            const int at = enumerated.names.indexOf(name);
            if (at < 0)
                continue;
            candidate.names.append(name);
            candidate.keys.append(enumerated.keys.at(at));
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (candidate.names == stored.names && candidate.keys == stored.keys)
            return false;
        stored = candidate;
    }
    announce(kitKind == 0 ? Microphones : Speakers, candidate.names);
    return true;
}

void MediaDevice::announce(unsigned int code, const QStringList &names)
{
    if (m_constructing)
        return;
    // names is captured by value, so the posted emit carries the list as it was at this call.
    queueCall(this, [this, code, names] { emit signal_mediaDeviceChange(code, names); });
}

DeviceChoice MediaDevice::pick(const List &list, unsigned int index, bool camera) const
{
    DeviceChoice choice;
    std::lock_guard<std::mutex> lock(m_mutex);
    const int size = int(std::min(list.names.size(), list.keys.size()));
    if (size == 0)
        return choice;
    // An index past the end falls back to 0: with 3 entries, index 5 gives 0 and index 2 gives 2;
    // an empty list returns index -1 and empty strings.
    const int at = index < unsigned(size) ? int(index) : 0;
    choice.index = at;
    (camera ? choice.cameraPath : choice.key) = list.keys.at(at);
    return choice;
}

DeviceChoice MediaDevice::videoDevice(unsigned int index)
{
    // The refresh may post a change; the pick then reads the list just stored.
    getMediaDeviceList();
    return pick(m_cameras, index, true);
}

DeviceChoice MediaDevice::captureDevice(unsigned int index)
{
    getMediaDeviceList();
    return pick(m_microphones, index, false);
}

DeviceChoice MediaDevice::renderDevice(unsigned int index)
{
    getMediaDeviceList();
    return pick(m_speakers, index, false);
}

QStringList MediaDevice::videoDeviceNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cameras.names;
}

QStringList MediaDevice::captureDeviceNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_microphones.names;
}

QStringList MediaDevice::renderDeviceNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_speakers.names;
}

QStringList MediaDevice::videoDeviceKeys() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cameras.keys;
}

QStringList MediaDevice::captureDeviceKeys() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_microphones.keys;
}

QStringList MediaDevice::renderDeviceKeys() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_speakers.keys;
}
