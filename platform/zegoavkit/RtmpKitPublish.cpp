// The live kit over an RTMP server: publishing the program's frames and
// microphone (see RtmpKit.h).

#include "platform/zegoavkit/RtmpKitParts.h"

namespace zegoavkit {

// --- publish ---

bool RtmpKit::StartPublish(const char *, const char *streamId, const char *, int, int, int)
{
    const std::string id = rtmpkit::str(streamId);
    // An invalid id or a refused server address returns false with no report or connection.
    if (!isValidStreamId(id) || m_server.empty())
        return false;
    reapWorkers();
    int failure = -1;
    std::string user, chan;
    std::shared_ptr<Publish> publish;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        user = m_userId;
        chan = m_channel;
        // Not being logged in is checked first. A second publish while one runs fails with
        // CREATE_STREAM_ERROR. Either failure is reported later through the callback, and the call
        // still returns true.
        if (!m_loggedIn) {
            failure = ZEGO::AV::ZegoAVAPIState_NOT_LOGIN_ERROR;
        } else if (m_publish) {
            failure = ZEGO::AV::ZegoAVAPIState_CREATE_STREAM_ERROR;
        } else {
            publish = std::make_shared<Publish>();
            publish->streamId = id;
            publish->userId = user;
            publish->channel = chan;
            publish->rtmpUrl = m_server + '/' + id;
            publish->controls = m_controls;
            publish->factory = m_factory;
            PublishSettings settings;
            settings.url = publish->rtmpUrl;
            settings.width = m_width;
            settings.height = m_height;
            settings.fps = m_fps;
            settings.bitrate = m_bitrate;
            // The events hold only a weak pointer, so a queued event neither keeps a finished
            // publish alive nor reaches one that is gone.
            std::weak_ptr<Publish> weak = publish;
            std::shared_ptr<Anchor> anchor = m_anchor;
            RtmpPublisher::Events events;
            events.begun = [anchor, weak] {
                anchor->post([weak](RtmpKit *kit) {
                    if (std::shared_ptr<Publish> p = weak.lock())
                        kit->publishBegun(p);
                });
            };
            events.finished = [anchor, weak](int state) {
                anchor->post([weak, state](RtmpKit *kit) {
                    if (std::shared_ptr<Publish> p = weak.lock())
                        kit->publishFinished(p, state);
                });
            };
            // The newest publish still stopping is handed to the new publisher. publishFinished
            // takes a publish off that list once its thread has let go of the server, after which
            // nothing is handed on.
            std::shared_ptr<RtmpPublisher> previous =
                m_endingPublishes.empty() ? nullptr : m_endingPublishes.back()->publisher;
            publish->publisher =
                std::make_shared<RtmpPublisher>(settings, m_controls, std::move(events), std::move(previous));
            m_publish = publish;
        }
    }
    if (publish) {
        // The capture starts on the callback thread, behind any reports already queued.
        m_thread.post([this, publish] { startCapture(publish); });
    } else {
        report([user, chan, id, failure](ZEGO::AV::IZegoLiveCallback *cb) {
            cb->OnPublishStateUpdate(user.c_str(), chan.c_str(), ZEGO::AV::ZegoAVAPIState(failure), id.c_str(),
                                     ZEGO::AV::ZegoStreamInfo());
        });
    }
    return true;
}

void RtmpKit::startCapture(const std::shared_ptr<Publish> &publish)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // StopPublish ran before this posted start, so no device is made.
        if (m_publish != publish)
            return; // stopped before its capture started
    }
    // Without a factory, no device is made and no program frames reach the publisher.
    AVE::VideoCaptureDevice *device = publish->factory ? publish->factory->Create("") : nullptr;
    if (device) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The device is recorded under the lock before it starts, so stopCapture can take it
            // from any thread.
            publish->device = device;
        }
        device->AllocateAndStart(publish.get());
    }
}

void RtmpKit::stopCapture(const std::shared_ptr<Publish> &publish)
{
    AVE::VideoCaptureDevice *device = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The swap hands the device to exactly one caller; a second stopCapture finds null and
        // does nothing.
        std::swap(device, publish->device);
    }
    if (device) {
        device->StopCapture();
        if (publish->factory)
            publish->factory->Destroy(device);
    }
}

// Moves the running publish to m_endingPublishes under the lock and asks its publisher to stop
// outside it. Returns null when nothing was publishing.
std::shared_ptr<RtmpKit::Publish> RtmpKit::takePublish()
{
    std::shared_ptr<Publish> publish;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        publish.swap(m_publish);
        if (publish)
            m_endingPublishes.push_back(publish);
    }
    if (publish)
        publish->publisher->requestStop();
    return publish;
}

void RtmpKit::publishBegun(const std::shared_ptr<Publish> &publish)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A begun event that arrives after a stop gets no report.
        if (m_publish != publish)
            return; // already stopped: its end report follows
    }
    deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
        ZEGO::AV::ZegoStreamInfo info;
        // This server relays RTMP only: no http-flv or HLS addresses.
        info.arrRtmpUrls[0] = publish->rtmpUrl.c_str();
        // One address only, matching the single entry set above.
        info.uiRtmpURLCount = 1;
        cb->OnPublishStateUpdate(publish->userId.c_str(), publish->channel.c_str(), ZEGO::AV::ZegoAVAPIState_BEGIN,
                                 publish->streamId.c_str(), info);
    });
}

// Called on the callback thread. When the finished publish is still the running one, it ended by
// itself and its capture is stopped here; after StopPublish, the capture stop was already posted
// there. The state is reported in either case.
void RtmpKit::publishFinished(const std::shared_ptr<Publish> &publish, int state)
{
    bool current = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_publish == publish) {
            current = true;
            m_publish.reset();
        }
        // Its thread has let go of the server: a new publish need not wait
        // for it, and its join (when the publish goes) is immediate.
        auto it = std::find(m_endingPublishes.begin(), m_endingPublishes.end(), publish);
        if (it != m_endingPublishes.end())
            m_endingPublishes.erase(it);
    }
    if (current)
        stopCapture(publish);
    deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
        cb->OnPublishStateUpdate(publish->userId.c_str(), publish->channel.c_str(), ZEGO::AV::ZegoAVAPIState(state),
                                 publish->streamId.c_str(), ZEGO::AV::ZegoStreamInfo());
    });
}

// The flag is not used, and no report is queued here; any end report comes through
// publishFinished.
bool RtmpKit::StopPublish(int)
{
    if (std::shared_ptr<Publish> publish = takePublish())
        m_thread.post([this, publish] { stopCapture(publish); });
    return true;
}

} // namespace zegoavkit
