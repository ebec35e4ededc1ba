/*
 * Supplies the SystemSettingAudio that instance() hands out. That is an implementation given to
 * install when one is set, else a forwarder made on first use over the AudioFunction and
 * MediaDevice singletons. install keeps a raw pointer it does not own. The installed object clears
 * that pointer when it is destroyed, so instance() then falls back to the forwarder. The forwarder
 * re-emits the engine's volume-level and device-change signals as its own.
 */
#include "UiShared/SystemSettingAudio.h"

#include "AudioVideoFunction/AudioFunction.h"
#include "AudioVideoFunction/MediaDevice.h"

namespace {
// Read and written without a lock; null means instance() returns the engine forwarder.
SystemSettingAudio *s_installed = nullptr;
} // namespace

SystemSettingAudio::SystemSettingAudio(QObject *parent) : QObject(parent) {}

SystemSettingAudio::~SystemSettingAudio()
{
    // Only the installed object clears the slot; destroying any other implementation leaves it as
    // it is.
    if (s_installed == this)
        s_installed = nullptr;
}

void SystemSettingAudio::install(SystemSettingAudio *audio)
{
    s_installed = audio;
}

namespace {

// Forwards to the process's audio engine and device enumerator; their
// success flags are not needed here.
class EngineSettingAudio : public SystemSettingAudio
{
public:
    EngineSettingAudio()
    {
        // Emitted on the capture and player threads; re-emitted here on the
        // thread this object lives in.
        connect(AudioFunction::Instance(), &AudioFunction::signal_volumeLevel, this,
                &SystemSettingAudio::signal_volumeLevel);
        connect(MediaDevice::Instance(), &MediaDevice::signal_mediaDeviceChange, this,
                &SystemSettingAudio::signal_mediaDeviceChange);
    }
    int micVolume() override { return AudioFunction::Instance()->micVolume(); }
    int micVolumeAsSet() override { return AudioFunction::Instance()->micVolumeAsSet(); }
    void setMicVolume(int volume) override { AudioFunction::Instance()->setMicVolume(volume); }
    int speakerVolume() override { return AudioFunction::Instance()->speakerVolume(); }
    void setSpeakerVolume(int volume) override { AudioFunction::Instance()->setSpeakerVolume(volume); }
    // A negative index is clamped to 0 before the unsigned conversion, so -1 selects device 0
    // instead of wrapping to a huge index.
    void micTestStart(int index) override { AudioFunction::Instance()->micTestStart(unsigned(qMax(0, index))); }
    void micTestStop() override { AudioFunction::Instance()->micTestStop(); }
    void speakerTestStart(int index) override
    {
        AudioFunction::Instance()->speakerTestStart(unsigned(qMax(0, index)));
    }
    void speakerTestStop() override { AudioFunction::Instance()->speakerTestStop(); }
    QStringList captureDeviceNames() override { return MediaDevice::Instance()->captureDeviceNames(); }
    QStringList renderDeviceNames() override { return MediaDevice::Instance()->renderDeviceNames(); }
    QStringList videoDeviceNames() override { return MediaDevice::Instance()->videoDeviceNames(); }
    void setSystemSoundCapture(bool on) override { AudioFunction::Instance()->setSystemSoundCapture(on); }
    bool isSystemSoundCapture() override { return AudioFunction::Instance()->isSystemSoundCapture(); }
};

} // namespace

SystemSettingAudio *SystemSettingAudio::instance()
{
    if (s_installed)
        return s_installed;
    // Function-local static: made once, with thread-safe initialisation, and never deleted.
    // Installing another implementation does not destroy it, and install(nullptr) brings it back.
    static auto *engine = new EngineSettingAudio;
    return engine;
}
