#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qxaudio {

// One sound device: the key names it to the sound server (stable across
// runs), the description is what the user sees (UTF-8).
struct AudioDevice {
    std::string key;
    std::string description;
};

inline bool operator==(const AudioDevice &a, const AudioDevice &b)
{
    return a.key == b.key && a.description == b.description;
}

// A device volume: scalar in 0..1 (1 is the server's normal volume).
struct AudioVolume {
    float scalar = 0.0f;
    bool muted = false;
};

enum class VolumeKind {
    Source, // a microphone
    Sink,   // a speaker
};

// Microphone capture in the chunk format: 44100 Hz, signed 16-bit little
// endian, two channels. Closing happens on destruction. A stream opens
// stopped, so an open microphone records nothing until start().
class CaptureStream
{
public:
    virtual ~CaptureStream();
    // Starts recording; false when the device refuses.
    virtual bool start() = 0;
    // Stops recording and drops what was not read yet.
    virtual void stop() = 0;
    // Waits up to timeoutMs for up to len bytes (whole frames). Returns the
    // bytes read, 0 on time-out (also while stopped), -1 when the stream
    // failed.
    virtual int read(char *buf, int len, int timeoutMs) = 0;
};

// Playback in the chunk format. The stream starts paused; about ten chunks
// of 4096 bytes are buffered ahead.
class RenderStream
{
public:
    static constexpr int ChunkBytes = 4096;

    virtual ~RenderStream();
    virtual void start() = 0;
    // True when there is room for one chunk within timeoutMs; false on
    // time-out or failure.
    virtual bool waitWritable(int timeoutMs) = 0;
    // Queues len bytes; returns the bytes taken or -1 on failure.
    virtual int write(const char *data, int len) = 0;
    // Stops playing and drops what is queued.
    virtual void stop() = 0;
};

// The format record of a monitor stream, shaped like the wave format the
// loopback code coerces: a tag, the layout and, for the extensible tag, the
// sub-format.
struct MonitorFormat {
    static constexpr uint16_t TagPcm = 1;
    static constexpr uint16_t TagFloat = 3;
    static constexpr uint16_t TagExtensible = 0xFFFE;

    uint16_t formatTag = TagPcm;
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint16_t bitsPerSample = 16;
    uint16_t subFormat = 0; // TagPcm or TagFloat under TagExtensible, else 0

    uint16_t blockAlign() const { return uint16_t(channels * bitsPerSample / 8); }
};

struct MonitorPacket {
    enum Result { Data, Timeout, Failed };
    Result result = Timeout;
    std::vector<char> data; // frames * blockAlign bytes; empty when silent
    int frames = 0;
    bool silent = false;
};

// What the default speaker plays, as the server hands it back.
class MonitorStream
{
public:
    virtual ~MonitorStream();
    virtual MonitorFormat format() const = 0;
    virtual MonitorPacket readPacket(int timeoutMs) = 0;
};

// The process's sound devices. Every call returns within its time-out and
// is safe from any thread. Volume changes are reported on the backend's own
// dispatch thread with no backend lock held, so the callback may call back in.
class AudioBackend
{
public:
    using VolumeCallback =
        std::function<void(VolumeKind kind, const std::string &key, float scalar, bool muted)>;

    virtual ~AudioBackend();

    // Microphones (monitors of speakers left out) and speakers.
    virtual std::vector<AudioDevice> sources() = 0;
    virtual std::vector<AudioDevice> sinks() = 0;

    // nullptr when the device cannot be opened; "" is the default device.
    virtual std::unique_ptr<CaptureStream> openCapture(const std::string &key) = 0;
    virtual std::unique_ptr<RenderStream> openRender(const std::string &key) = 0;
    virtual std::unique_ptr<MonitorStream> openMonitor() = 0;

    // Empty when the device is unknown or the server does not answer.
    virtual std::optional<AudioVolume> sourceVolume(const std::string &key) = 0;
    virtual bool setSourceVolume(const std::string &key, float scalar) = 0;
    virtual std::optional<AudioVolume> defaultSinkVolume() = 0;

    // Replaces the volume callback; an empty function removes it.
    virtual void onVolumeChanged(VolumeCallback cb) = 0;

    // The process's backend: the one installed by setInstance, else the
    // PulseAudio backend, created on first use and kept until the process
    // ends.
    static AudioBackend *instance();
    // Installs a backend (not owned); nullptr goes back to PulseAudio.
    static void setInstance(AudioBackend *backend);

    // scalar clamped to 0..1 (NaN gives 0).
    static float clampScalar(float scalar);
};

} // namespace qxaudio
