#include "AudioVideoFunction/ControlVolumeForXP.h"

ControlVolumeForXP *ControlVolumeForXP::Instance()
{
    static auto *instance = new ControlVolumeForXP;
    return instance;
}

void ControlVolumeForXP::openDevice(const QString &)
{
    // No mixer lines to find: the device's volume is the endpoint's.
    m_mixerOpen = false;
}

bool ControlVolumeForXP::setVolume(unsigned int)
{
    return m_mixerOpen.load();
}

bool ControlVolumeForXP::setStereoMix(bool)
{
    return false;
}
