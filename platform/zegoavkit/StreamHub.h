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
#include <QRect>

#include "platform/zegoavkit/VideoCapture.h"

struct AVFrame;
struct SwsContext;

namespace zegoavkit {

// How a picture is laid into a view of the given size: mode 0 fits the
// whole picture inside (letterboxed), 1 fills the view with the picture's
// middle (cropped), 2 stretches the whole picture to the view. source is
// the part of the picture shown, size what it is shown at, centred.
struct ViewFit {
    QRect source;
    QSize size;
};
ViewFit fitInView(QSize picture, QSize view, int mode);

// A view's own pictures of a stream (see HubStream::addViewer).
struct HubViewer;

// One published or played stream: its newest frame, kept as it came, and
// pictures made from it as BGRA. Each view that shows the stream gets every
// new frame converted once, on the delivering thread, straight to the size
// and mode it shows it at; the picture at the frame's own size is made only
// when somebody asks for it.
class HubStream
{
public:
    explicit HubStream(std::string id);
    ~HubStream();

    const std::string &id() const { return m_id; }

    // Keeps one planar I420 frame (Y, U, V one after the other at the
    // format's strides). A frame shorter than its format says is dropped.
    void deliverI420(const char *data, int length, const AVE::VideoCaptureFormat &format);
    // Keeps a reference to a decoded frame (any format libswscale reads);
    // bytes counts what arrived for it.
    void deliverFrame(const AVFrame *frame, uint64_t bytes);

    // The newest frame at its own size, converted on the calling thread the
    // first time it is asked for.
    QImage picture() const;

    // A view that shows this stream: from now on each frame is converted
    // for it on the delivering thread, which then calls wake (it must not
    // block). After removeViewer returns wake is not called again.
    std::shared_ptr<HubViewer> addViewer(std::function<void()> wake);
    void removeViewer(const std::shared_ptr<HubViewer> &viewer);
    // The size in device pixels, the mode (as fitInView) and the device
    // pixel ratio the viewer shows the stream at.
    void setTarget(HubViewer &viewer, QSize size, int mode, qreal ratio);
    // The viewer's picture of the newest frame, made for its target; when
    // the target changed since (a resize), the kept frame is converted for
    // it now, on the calling thread. Null before the first frame. shown, if
    // given, gets the size in device pixels the picture is drawn at, centred
    // in the view: its own size, but for a view bigger than a picture is
    // ever made for.
    QImage viewerPicture(HubViewer &viewer, QSize *shown = nullptr) const;

    uint64_t frames() const { return m_frames.load(); }
    uint64_t bytes() const { return m_bytes.load(); }

    struct BufferPool;

private:
    // The kept frame's planes; m_convertMutex held.
    struct Source {
        const uint8_t *data[4] = {};
        int linesize[4] = {};
        int width = 0;
        int height = 0;
        int format = -1;
    };
    void keptNewFrame();
    // Converts the kept frame for the viewer; m_convertMutex held.
    void convertFor(HubViewer &viewer) const;

    const std::string m_id;
    // Guards the kept frame, the viewers, every converter and conversion.
    mutable std::mutex m_convertMutex;
    std::vector<uint8_t> m_frame;
    AVFrame *m_ref = nullptr;
    Source m_source;
    uint64_t m_sourceSerial = 0;
    std::vector<std::shared_ptr<HubViewer>> m_viewers;
    // The picture at the frame's own size, of frame m_pictureSerial.
    mutable SwsContext *m_sws = nullptr;
    std::shared_ptr<BufferPool> m_pool;
    mutable QImage m_picture;
    mutable uint64_t m_pictureSerial = 0;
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
