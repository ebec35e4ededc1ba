#pragma once

#include "platform/audio/AudioBackend.h"

#include <memory>

namespace qxaudio {

// Sound through a PulseAudio server (or PipeWire's Pulse server): one
// threaded main loop and one context, connected on first use without
// starting a server. Without a server every list is empty, every open fails
// and one line goes to the log; the next use tries again after a pause.
//
// One source file per area: PulseAudioBackend.cpp (context, device lists,
// volumes), PulseAudioCapture.cpp (capture and the monitor),
// PulseAudioPlayback.cpp (playback), PulseAudioStream.cpp (opening a
// stream); PulseAudioParts.h holds what they share.
class PulseAudioBackend : public AudioBackend
{
public:
    PulseAudioBackend();
    ~PulseAudioBackend() override;

    std::vector<AudioDevice> sources() override;
    std::vector<AudioDevice> sinks() override;
    std::unique_ptr<CaptureStream> openCapture(const std::string &key) override;
    std::unique_ptr<RenderStream> openRender(const std::string &key) override;
    std::unique_ptr<MonitorStream> openMonitor() override;
    std::optional<AudioVolume> sourceVolume(const std::string &key) override;
    bool setSourceVolume(const std::string &key, float scalar) override;
    std::optional<AudioVolume> defaultSinkVolume() override;
    void onVolumeChanged(VolumeCallback cb) override;

    // True while a server connection is up (connects if needed).
    bool connected();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace qxaudio
