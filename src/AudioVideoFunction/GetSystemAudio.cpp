#include "AudioVideoFunction/GetSystemAudio.h"

#include "platform/audio/AudioBackend.h"

GetSystemAudio *GetSystemAudio::Instance()
{
    static GetSystemAudio *s_instance = new GetSystemAudio;
    return s_instance;
}

GetSystemAudio::GetSystemAudio() = default;
GetSystemAudio::~GetSystemAudio() = default;

bool GetSystemAudio::start()
{
    return false;
}

bool GetSystemAudio::captureStop()
{
    m_runState.store(Ended);
    if (isRunning() && QThread::currentThread() != this)
        wait();
    return false;
}

int GetSystemAudio::systemInit()
{
    return 1;
}

bool GetSystemAudio::coerceMixFormat(qxaudio::MonitorFormat &)
{
    return false;
}

void GetSystemAudio::scaleSamples(int16_t *, int, float) {}

int GetSystemAudio::convertPacket(const char *, int)
{
    return 0;
}

void GetSystemAudio::chunk(const char *, int) {}

void GetSystemAudio::setChunkTap(std::function<void(const char *, int)> tap)
{
    m_tap = std::move(tap);
}

void GetSystemAudio::run() {}
void GetSystemAudio::release() {}
