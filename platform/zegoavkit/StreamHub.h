#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>

#include "platform/zegoavkit/VideoCapture.h"

struct SwsContext;

namespace zegoavkit {

// One published stream: the newest picture of its publisher, as BGRA.
// An I420 frame is converted when it arrives only while a view shows the
// stream; otherwise the newest frame is kept as it came and converted the
// first time somebody asks for the picture.
class HubStream
{
public:
    explicit HubStream(std::string id);
    ~HubStream();

    const std::string &id() const { return m_id; }

    // Converts one planar I420 frame (Y, U, V one after the other at the
    // format's strides) on the calling thread. A frame shorter than its
    // format says is dropped.
    void deliverI420(const char *data, int length, const AVE::VideoCaptureFormat &format);
    // Takes a picture made elsewhere (a decoded frame); bytes counts what
    // arrived for it.
    void deliverPicture(const QImage &picture, uint64_t bytes);

    QImage picture() const;
    // A view that paints this stream; while one is counted, frames are
    // converted on the delivering thread rather than by the reader.
    void addViewer() { m_viewers.fetch_add(1); }
    void removeViewer() { m_viewers.fetch_sub(1); }
    // Changes with every picture.
    uint64_t serial() const { return m_serial.load(); }
    uint64_t frames() const { return m_frames.load(); }
    uint64_t bytes() const { return m_bytes.load(); }

private:
    struct BufferPool;
    // Converts the kept frame into m_picture; m_convertMutex held.
    void convertLocked() const;

    const std::string m_id;
    // Guards the kept frame, the converter and the conversion; held while
    // converting so that the reader's lock below stays short.
    mutable std::mutex m_convertMutex;
    mutable std::vector<uint8_t> m_frame;
    mutable AVE::VideoCaptureFormat m_frameFormat{};
    mutable std::atomic<bool> m_frameWaiting{false};
    mutable SwsContext *m_sws = nullptr;
    std::shared_ptr<BufferPool> m_pool;
    // Guards m_picture only.
    mutable std::mutex m_mutex;
    mutable QImage m_picture;
    std::atomic<int> m_viewers{0};
    std::atomic<uint64_t> m_serial{0};
    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_bytes{0};
};

// The streams published in this process, keyed by stream id. Several
// in-process kits may share one hub, so that one kit plays what another
// publishes. No sound is carried.
class StreamHub
{
public:
    StreamHub();
    ~StreamHub();

    // The hub the kits of the program share.
    static std::shared_ptr<StreamHub> shared();

    // Null when the id is published already.
    std::shared_ptr<HubStream> publish(const std::string &id);
    // Ends the stream; every watcher of it is told, on this thread, with no
    // hub lock held.
    void unpublish(const std::string &id);
    std::shared_ptr<HubStream> find(const std::string &id) const;

    using EndHandler = std::function<void()>;
    // Calls the handler once when the stream ends; returns a token for unwatch.
    uint64_t watch(const std::string &id, EndHandler onEnd);
    void unwatch(uint64_t token);

private:
    struct Watch {
        std::string id;
        EndHandler onEnd;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<HubStream>> m_streams;
    std::map<uint64_t, Watch> m_watches;
    uint64_t m_nextToken = 0;
};

} // namespace zegoavkit
