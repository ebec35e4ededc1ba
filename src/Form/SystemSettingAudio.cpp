/*
 * Supplies the audio backend behind the settings dialog's sound page. A real engine can be set
 * with install(), and instance() returns it. Until one is set, instance() returns a built-in quiet
 * engine that lists no devices and keeps the two volumes in memory. The installed pointer is
 * cleared when that engine is destroyed, so instance() falls back instead of returning a dead
 * object.
 */
#include "Form/SystemSettingAudio.h"

namespace {
SystemSettingAudio *s_installed = nullptr;
} // namespace

SystemSettingAudio::SystemSettingAudio(QObject *parent) : QObject(parent) {}

SystemSettingAudio::~SystemSettingAudio()
{
    // Only the engine currently installed clears the slot; destroying any other instance leaves
    // the installed one in place.
    if (s_installed == this)
        s_installed = nullptr;
}

void SystemSettingAudio::install(SystemSettingAudio *audio)
{
    s_installed = audio;
}

namespace {
// Until the engine is wired: no devices, volumes in memory.
class QuietSettingAudio : public SystemSettingAudio
{
public:
    // Reports half of the stored microphone volume, while micVolumeAsSet gives it unchanged: after
    // setMicVolume(90) these return 45 and 90.
    int micVolume() override { return m_mic / 2; }
    int micVolumeAsSet() override { return m_mic; }
    // Out-of-range input is clamped, so setMicVolume(150) stores 100 and -5 stores 0.
    void setMicVolume(int volume) override { m_mic = qBound(0, volume, 100); }
    int speakerVolume() override { return m_speaker; }
    void setSpeakerVolume(int volume) override { m_speaker = qBound(0, volume, 100); }
    void micTestStart(int) override {}
    void micTestStop() override {}
    void speakerTestStart(int) override {}
    void speakerTestStop() override {}
    QStringList captureDeviceNames() override { return {}; }
    QStringList renderDeviceNames() override { return {}; }
    QStringList videoDeviceNames() override { return {}; }

private:
    int m_mic = 0;
    int m_speaker = 99;
};
} // namespace

SystemSettingAudio *SystemSettingAudio::instance()
{
    if (s_installed)
        return s_installed;
    // Built on first fallback use and never deleted, so every later call without an installed
    // engine returns the same object and the same stored volumes.
    static auto *engine = new QuietSettingAudio;
    return engine;
}
