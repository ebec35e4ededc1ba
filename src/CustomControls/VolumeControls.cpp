#include "CustomControls/VolumeControls.h"

#include <QtGlobal>

#include <atomic>

namespace {
std::atomic<VolumeControls *> g_installed{nullptr};
}

VolumeControls::~VolumeControls() = default;

VolumeControls *VolumeControls::instance()
{
    if (VolumeControls *c = g_installed.load())
        return c;
    static MemoryVolumeControls s_memory;
    return &s_memory;
}

void VolumeControls::install(VolumeControls *controls)
{
    g_installed.store(controls);
}

void MemoryVolumeControls::setSpeakerVolume(int volume)
{
    m_speaker = qBound(0, volume, 100);
}

void MemoryVolumeControls::setMicVolume(int volume)
{
    // As the audio engine does: the microphone is set at half scale, so the
    // volume read back is half the one set.
    m_mic = qBound(0, volume, 100) / 2;
}

void MemoryVolumeControls::setPlayVolume(int volume)
{
    m_play = qBound(0, volume, 100);
}
