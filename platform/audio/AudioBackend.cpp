#include "platform/audio/AudioBackend.h"

#include "platform/audio/PulseAudioBackend.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace qxaudio {

CaptureStream::~CaptureStream() = default;
RenderStream::~RenderStream() = default;
MonitorStream::~MonitorStream() = default;
AudioBackend::~AudioBackend() = default;

namespace {
std::atomic<AudioBackend *> g_installed{nullptr};
}

AudioBackend *AudioBackend::instance()
{
    if (AudioBackend *b = g_installed.load())
        return b;
    // Made once and never destroyed: streams and callbacks may still run
    // while static objects go away at exit.
    static AudioBackend *pulse = new PulseAudioBackend;
    return pulse;
}

void AudioBackend::setInstance(AudioBackend *backend)
{
    g_installed.store(backend);
}

float AudioBackend::clampScalar(float scalar)
{
    if (!(scalar > 0.0f))
        return 0.0f;
    return scalar > 1.0f ? 1.0f : scalar;
}

} // namespace qxaudio
