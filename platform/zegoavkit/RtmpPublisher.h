#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/zegoavkit/VideoCapture.h"

namespace zegoavkit {

class RtmpWorker;

// What a publish sends; the switches may change while it runs.
struct PublishControls {
    std::atomic<bool> mic{true};
    std::atomic<bool> osAux{false};
    // The kit's own camera: while on, the program's frames are not sent.
    std::atomic<bool> camera{false};
};

struct PublishSettings {
    std::string url; // rtmp://host:port/app/stream
    int width = 640;
    int height = 480;
    int fps = 25;
    int bitrate = 1024000; // bits per second
};

// One publish to an RTMP server: its own encode/send thread connects
// (bounded), encodes the newest delivered I420 frame with H.264 and the
// microphone (with the system sound when asked) with AAC, and writes them as
// FLV. A missing picture is repeated once a second, missing sound is silence.
class RtmpPublisher
{
public:
    struct Events {
        std::function<void()> begun;
        // state 1 (ended) after a stop that was asked, else the failure's
        // state; the last thing the thread does.
        std::function<void(int state)> finished;
    };

    // previous: a publish of this kit that is still ending; the new one
    // connects after it has let go of the server (bounded).
    RtmpPublisher(PublishSettings settings, std::shared_ptr<PublishControls> controls, Events events,
                  std::shared_ptr<RtmpPublisher> previous = nullptr);
    ~RtmpPublisher();

    // Any thread. Copies the frame (planar I420 at the format's strides);
    // a malformed or oversized frame (over 4096 x 4096) is refused.
    bool deliverFrame(const char *data, int length, const AVE::VideoCaptureFormat &format);

    void requestStop();
    bool waitFinished(int ms);

    uint64_t framesSent() const;
    uint64_t bytesSent() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<RtmpWorker> m_worker;
};

} // namespace zegoavkit
