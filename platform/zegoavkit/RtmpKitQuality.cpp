// The live kit over an RTMP server: the quality reports every few seconds
// (see RtmpKit.h).

#include "platform/zegoavkit/RtmpKitParts.h"

namespace zegoavkit {

// --- quality ---

void RtmpKit::qualityTick()
{
    // Runs on the callback thread and posts itself again every QualityIntervalMs. It stops once
    // the kit is logged out or the tag is 0.
    reapWorkers();
    struct Sample {
        bool publish;
        std::string streamId;
        int quality;
        double fps;
        double kbps;
    };
    std::vector<Sample> samples;
    uint64_t tag = 0;
    // Rates come from the change over one interval: 75 frames in 3 s give 25 fps, and 375000 bytes
    // give 375000 × 8 / 1000 / 3 = 1000 kbps.
    const double seconds = QualityIntervalMs / 1000.0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_loggedIn || m_qualityTag == 0)
            return;
        tag = m_qualityTag;
        if (m_publish) {
            Publish &p = *m_publish;
            const uint64_t frames = p.publisher->framesSent(), bytes = p.publisher->bytesSent();
            // A publish has no delay figure, so its quality is always reported as 0.
            samples.push_back({true, p.streamId, 0, double(frames - p.lastFrames) / seconds,
                               double(bytes - p.lastBytes) * 8 / 1000 / seconds});
            p.lastFrames = frames;
            p.lastBytes = bytes;
        }
        for (auto &entry : m_plays) {
            Play &p = entry.second;
            const uint64_t frames = p.pictures->frames(), bytes = p.player->bytesReceived();
            samples.push_back({false, p.streamId, rtmpkit::qualityOf(p.player->delayMs()),
                               double(frames - p.lastFrames) / seconds, double(bytes - p.lastBytes) * 8 / 1000 / seconds});
            p.lastFrames = frames;
            p.lastBytes = bytes;
        }
    }
    for (const Sample &s : samples)
        deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
            if (s.publish)
                cb->OnPublishQulityUpdate(s.streamId.c_str(), s.quality, s.fps, s.kbps);
            else
                cb->OnPlayQualityUpdate(s.streamId.c_str(), s.quality, s.fps, s.kbps);
        });
    // The next tick carries the tag read this time; the early return above ends the chain.
    m_thread.postAfter(std::chrono::milliseconds(QualityIntervalMs), [this] { qualityTick(); }, tag);
}

} // namespace zegoavkit
