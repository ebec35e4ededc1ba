#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zegoavkit {

class HubStream;
class RtmpWorker;

// One play of an RTMP stream: its own read/decode thread connects
// (bounded), waits a while for the stream to come, then hands each decoded
// picture (at most 4096 x 4096) to its picture holder, which converts it for
// the views on this thread, and plays the sound through the process's sound
// backend at the shared volume.
class RtmpPlayer
{
public:
    struct Events {
        std::function<void()> begun;
        // 1 (ended) when the publisher stopped, else the failure's state. Not
        // called after a stop that was asked.
        std::function<void(int state)> finished;
    };

    // How long a play waits for a stream nobody publishes yet, connection
    // included.
    static constexpr int NoStreamWaitMs = 5000;

    RtmpPlayer(std::string url, std::shared_ptr<HubStream> pictures, std::shared_ptr<std::atomic<int>> volume,
               Events events, int noStreamWaitMs = NoStreamWaitMs);
    ~RtmpPlayer();

    void requestStop();
    bool waitFinished(int ms);

    uint64_t framesShown() const;
    uint64_t bytesReceived() const;
    // How far the newest packet arrived behind the stream's own pace, at
    // its best seen as 0 (ms).
    int delayMs() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<RtmpWorker> m_worker;
};

} // namespace zegoavkit
