#pragma once

// What the source files of RtmpKit share: the views' record, the anchor the
// stream threads reach the kit through, the running publish, and the small
// helpers more than one of them uses. Only RtmpKit*.cpp include this.

#include "platform/zegoavkit/RtmpKit.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include "platform/os/QueuedCall.h"
#include "platform/zegoavkit/DeviceProviders.h"
#include "platform/zegoavkit/RtmpAddress.h"
#include "platform/zegoavkit/RtmpPlayer.h"
#include "platform/zegoavkit/RtmpPublisher.h"
#include "platform/zegoavkit/StreamHub.h"
#include "platform/zegoavkit/VideoCapture.h"
#include "platform/zegoavkit/ViewSurface.h"
#include "platform/zegoavkit/ZegoLiveCallback.h"

namespace zegoavkit {

namespace rtmpkit {

inline std::string str(const char *s) { return s ? std::string(s) : std::string(); }

template <typename F> void onGui(F fn)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        queueCall(app, std::move(fn));
}

// The kit's own quality figure from a play's delay: 0 good .. 3 bad.
inline int qualityOf(int delayMs)
{
    return delayMs < 300 ? 0 : delayMs < 1000 ? 1 : delayMs < 3000 ? 2 : 3;
}

} // namespace rtmpkit

struct RtmpKitViews {
    std::map<unsigned int, QPointer<ViewSurface>> surfaces;
};

// How the stream threads reach the kit: cleared (under its lock) before the
// kit goes, so a late event finds nobody.
struct RtmpKit::Anchor {
    std::mutex mutex;
    RtmpKit *kit = nullptr;

    template <typename F> void post(F fn)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (kit)
            kit->m_thread.post([k = kit, fn] { fn(k); });
    }
};

// A running publish; it is also the capture client the device delivers to.
struct RtmpKit::Publish : public AVE::VideoCaptureDevice::Client {
    std::string streamId;
    std::string userId;
    std::string channel;
    std::string rtmpUrl;
    std::shared_ptr<PublishControls> controls;
    std::shared_ptr<RtmpPublisher> publisher;
    AVE::VideoCaptureFactory *factory = nullptr;
    AVE::VideoCaptureDevice *device = nullptr; // under the kit lock
    std::atomic<bool> released{false};
    uint64_t lastFrames = 0;
    uint64_t lastBytes = 0;

    void OnFrame(const char *data, int length, const AVE::VideoCaptureFormat &format, uint64_t, unsigned int) override
    {
        // While the kit's own camera is on, the program's frames are not sent.
        if (!released.load() && !controls->camera.load())
            publisher->deliverFrame(data, length, format);
    }
    void Release() override { released.store(true); }
    ~Publish() override = default;
};

} // namespace zegoavkit
