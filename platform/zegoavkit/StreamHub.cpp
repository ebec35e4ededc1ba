#include "platform/zegoavkit/StreamHub.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zegoavkit {

namespace {
// libswscale's vector code may read and write a little past a line's end:
// frames are kept, and pictures written, with this much to spare.
constexpr size_t Padding = 64;
// A view's picture is never made bigger than this on a side; a bigger view
// has it drawn scaled over the part of the view it is shown at.
constexpr int MaxPictureSide = 4096;
} // namespace

ViewFit fitInView(QSize picture, QSize view, int mode)
{
    ViewFit fit{QRect(QPoint(0, 0), picture), view};
    if (picture.isEmpty() || view.isEmpty())
        return fit;
    if (mode == 1) {
        // The middle of the picture with the view's shape.
        const qint64 pw = picture.width(), ph = picture.height(), vw = view.width(), vh = view.height();
        QSize part = picture;
        if (pw * vh > vw * ph)
            part.setWidth(int(std::max<qint64>(1, (ph * vw + vh / 2) / vh)));
        else
            part.setHeight(int(std::max<qint64>(1, (pw * vh + vw / 2) / vw)));
        fit.source = QRect(QPoint((picture.width() - part.width()) / 2, (picture.height() - part.height()) / 2), part);
    } else if (mode != 2) {
        fit.size = picture.scaled(view, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    }
    return fit;
}

// Picture buffers come back here when the last QImage using one goes, so a
// picture of a steady size allocates nothing per frame. Two are kept: the
// one shown and the one being written.
struct HubStream::BufferPool {
    std::mutex mutex;
    size_t size = 0;
    std::vector<uint8_t *> spare;

    uint8_t *take(size_t wanted)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (wanted != size) {
            for (uint8_t *b : spare)
                delete[] b;
            spare.clear();
            size = wanted;
        }
        if (spare.empty())
            return new uint8_t[wanted];
        uint8_t *b = spare.back();
        spare.pop_back();
        return b;
    }
    void giveBack(uint8_t *b, size_t bufferSize)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (bufferSize == size && spare.size() < 2) {
            spare.push_back(b);
            return;
        }
        delete[] b;
    }
    ~BufferPool()
    {
        for (uint8_t *b : spare)
            delete[] b;
    }
};

// A view's converter, its own buffers (so views of different sizes do not
// take each other's) and the picture last made for it.
struct HubViewer {
    std::function<void()> wake;
    // Under the stream's convert lock.
    SwsContext *sws = nullptr;
    std::shared_ptr<HubStream::BufferPool> pool = std::make_shared<HubStream::BufferPool>();
    // Guards what follows: the target and the picture made for it.
    std::mutex mutex;
    QSize size;
    int mode = 0;
    qreal ratio = 1;
    QImage picture;
    // The size in device pixels the picture is shown at, centred.
    QSize shown;
    QSize madeForSize;
    int madeForMode = -1;
    qreal madeForRatio = 0;

    bool pictureIsForTarget() const { return madeForSize == size && madeForMode == mode && madeForRatio == ratio; }

    ~HubViewer() { sws_freeContext(sws); }
};

namespace {

struct PictureBuffer {
    std::shared_ptr<HubStream::BufferPool> pool;
    uint8_t *data;
    size_t size;
};

// The planes of a part of a frame, its corner moved to (x, y); false when
// the format has no planes to move in (hardware frames).
bool cropPlanes(const uint8_t *const in[4], const int linesize[4], int format, int x, int y, const uint8_t *out[4])
{
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(AVPixelFormat(format));
    if (!d || (d->flags & AV_PIX_FMT_FLAG_HWACCEL))
        return false;
    for (int p = 0; p < 4; ++p) {
        out[p] = in[p];
        bool holdsPicture = false;
        for (int c = 0; c < d->nb_components; ++c)
            holdsPicture = holdsPicture || d->comp[c].plane == p;
        if (!in[p] || !holdsPicture)
            continue; // not a picture plane (a palette) or none
        // x pixels take as many bytes as a line x pixels wide: FFmpeg's own
        // count, right for packed 4:2:2 too, where a chroma sample's step
        // spans two pixels. x is a whole number of chroma samples and bytes.
        const int column = av_image_get_linesize(AVPixelFormat(format), x, p);
        if (column < 0)
            return false;
        const bool chroma = p == 1 || p == 2;
        const int py = chroma ? y >> d->log2_chroma_h : y;
        out[p] = in[p] + qint64(py) * linesize[p] + column;
    }
    return true;
}

// Converts the part of a frame to a BGRA picture of the given size, bilinear,
// into a buffer of the pool; null when libswscale cannot.
QImage convertPart(const uint8_t *const data[4], const int linesize[4], int format, int width, QRect part,
                   QSize size, SwsContext *&sws, const std::shared_ptr<HubStream::BufferPool> &pool)
{
    if (part.isEmpty() || size.isEmpty())
        return QImage();
    // The corner moves in whole chroma samples and, across, in steps of 32
    // pixels, which keep the planes' starts aligned for libswscale's vector
    // code: the part shown may sit up to 16 pixels off the middle.
    int x = (part.x() + 16) & ~31;
    if (x + part.width() > width)
        x = part.x() & ~31;
    const uint8_t *planes[4];
    if (!cropPlanes(data, linesize, format, x, part.y() & ~1, planes))
        return QImage();
    sws = sws_getCachedContext(sws, part.width(), part.height(), AVPixelFormat(format), size.width(), size.height(),
                               AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return QImage();
    const int outStride = (size.width() * 4 + 63) / 64 * 64;
    const size_t outSize = size_t(outStride) * size_t(size.height()) + Padding;
    uint8_t *out = pool->take(outSize);
    uint8_t *dst[4] = {out, nullptr, nullptr, nullptr};
    const int dstStride[4] = {outStride, 0, 0, 0};
    if (sws_scale(sws, planes, linesize, 0, part.height(), dst, dstStride) <= 0) {
        pool->giveBack(out, outSize);
        return QImage();
    }
    // B, G, R, A in memory is RGB32 on this little-endian machine. The image
    // reads the buffer in place and hands it back to the pool when the last
    // copy of it goes.
    auto *holder = new PictureBuffer{pool, out, outSize};
    return QImage(
        out, size.width(), size.height(), outStride, QImage::Format_RGB32,
        [](void *info) {
            auto *h = static_cast<PictureBuffer *>(info);
            h->pool->giveBack(h->data, h->size);
            delete h;
        },
        holder);
}

} // namespace

HubStream::HubStream(std::string id)
    : m_id(std::move(id))
    , m_pool(std::make_shared<BufferPool>())
{
}

HubStream::~HubStream()
{
    sws_freeContext(m_sws);
    av_frame_free(&m_ref);
}

void HubStream::deliverI420(const char *data, int length, const AVE::VideoCaptureFormat &f)
{
    if (!data || f.width <= 0 || f.height <= 0 || f.pixel_format != AVE::PIXEL_FORMAT_I420)
        return;
    const int chromaHeight = (f.height + 1) / 2;
    if (f.strides[0] < f.width || f.strides[1] < (f.width + 1) / 2 || f.strides[2] < (f.width + 1) / 2)
        return;
    const qint64 ySize = qint64(f.strides[0]) * f.height;
    const qint64 uSize = qint64(f.strides[1]) * chromaHeight;
    const qint64 vSize = qint64(f.strides[2]) * chromaHeight;
    if (length < ySize + uSize + vSize)
        return;
    {
        std::lock_guard<std::mutex> lock(m_convertMutex);
        // The kept frame's buffer is reused; resize() to the same size neither
        // allocates nor clears.
        const size_t inSize = size_t(ySize + uSize + vSize);
        m_frame.resize(inSize + Padding);
        std::memcpy(m_frame.data(), data, inSize);
        if (m_ref)
            av_frame_unref(m_ref);
        m_source = Source();
        uint8_t *base = m_frame.data();
        m_source.data[0] = base;
        m_source.data[1] = base + ySize;
        m_source.data[2] = base + ySize + uSize;
        for (int p = 0; p < 3; ++p)
            m_source.linesize[p] = f.strides[p];
        m_source.width = f.width;
        m_source.height = f.height;
        m_source.format = AV_PIX_FMT_YUV420P;
        keptNewFrame();
    }
    m_frames.fetch_add(1);
    m_bytes.fetch_add(uint64_t(length));
}

void HubStream::deliverFrame(const AVFrame *frame, uint64_t bytes)
{
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_convertMutex);
        if (!m_ref && !(m_ref = av_frame_alloc()))
            return;
        av_frame_unref(m_ref);
        m_source = Source();
        if (av_frame_ref(m_ref, frame) < 0)
            return;
        for (int p = 0; p < 4; ++p) {
            m_source.data[p] = m_ref->data[p];
            m_source.linesize[p] = m_ref->linesize[p];
        }
        m_source.width = m_ref->width;
        m_source.height = m_ref->height;
        m_source.format = m_ref->format;
        keptNewFrame();
    }
    m_frames.fetch_add(1);
    m_bytes.fetch_add(bytes);
}

void HubStream::keptNewFrame()
{
    ++m_sourceSerial;
    for (const std::shared_ptr<HubViewer> &v : m_viewers) {
        convertFor(*v);
        // Under the lock, so that a view that is going has not gone yet.
        if (v->wake)
            v->wake();
    }
}

void HubStream::convertFor(HubViewer &v) const
{
    QSize size;
    int mode;
    qreal ratio;
    {
        std::lock_guard<std::mutex> lock(v.mutex);
        size = v.size;
        mode = v.mode;
        ratio = v.ratio;
    }
    if (size.isEmpty() || !m_source.width)
        return;
    const ViewFit fit = fitInView(QSize(m_source.width, m_source.height), size, mode);
    // Past the cap a fitted picture is made smaller with its shape kept;
    // the others cover the view, whatever shape they are made at.
    QSize made = fit.size;
    if (made.width() > MaxPictureSide || made.height() > MaxPictureSide)
        made = mode == 0 ? made.scaled(MaxPictureSide, MaxPictureSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                         : made.boundedTo(QSize(MaxPictureSide, MaxPictureSide));
    QImage picture = convertPart(m_source.data, m_source.linesize, m_source.format, m_source.width, fit.source, made,
                                 v.sws, v.pool);
    picture.setDevicePixelRatio(ratio);
    std::lock_guard<std::mutex> lock(v.mutex);
    std::swap(v.picture, picture);
    v.shown = fit.size;
    v.madeForSize = size;
    v.madeForMode = mode;
    v.madeForRatio = ratio;
    // The previous picture's buffer goes back as this returns.
}

QImage HubStream::picture() const
{
    std::lock_guard<std::mutex> lock(m_convertMutex);
    if (m_pictureSerial != m_sourceSerial && m_source.width) {
        const QSize size(m_source.width, m_source.height);
        QImage made = convertPart(m_source.data, m_source.linesize, m_source.format, size.width(),
                                  QRect(QPoint(0, 0), size), size, m_sws, m_pool);
        if (!made.isNull()) {
            m_picture = made;
            m_pictureSerial = m_sourceSerial;
        }
    }
    return m_picture;
}

std::shared_ptr<HubViewer> HubStream::addViewer(std::function<void()> wake)
{
    auto viewer = std::make_shared<HubViewer>();
    viewer->wake = std::move(wake);
    std::lock_guard<std::mutex> lock(m_convertMutex);
    m_viewers.push_back(viewer);
    return viewer;
}

void HubStream::removeViewer(const std::shared_ptr<HubViewer> &viewer)
{
    std::lock_guard<std::mutex> lock(m_convertMutex);
    m_viewers.erase(std::remove(m_viewers.begin(), m_viewers.end(), viewer), m_viewers.end());
}

void HubStream::setTarget(HubViewer &viewer, QSize size, int mode, qreal ratio)
{
    std::lock_guard<std::mutex> lock(viewer.mutex);
    viewer.size = size;
    viewer.mode = mode;
    viewer.ratio = ratio;
}

QImage HubStream::viewerPicture(HubViewer &v, QSize *shown) const
{
    {
        std::lock_guard<std::mutex> lock(v.mutex);
        if (v.pictureIsForTarget()) {
            if (shown)
                *shown = v.shown;
            return v.picture;
        }
    }
    // Made for another size or mode: the newest frame again, now. This waits
    // for at most the conversions of one delivery.
    std::lock_guard<std::mutex> convert(m_convertMutex);
    convertFor(v);
    std::lock_guard<std::mutex> lock(v.mutex);
    if (shown)
        *shown = v.shown;
    return v.picture;
}

StreamHub::StreamHub() = default;
StreamHub::~StreamHub() = default;

std::shared_ptr<StreamHub> StreamHub::shared()
{
    static auto *hub = new std::shared_ptr<StreamHub>(std::make_shared<StreamHub>());
    return *hub;
}

std::shared_ptr<HubStream> StreamHub::publish(const std::string &id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id.empty() || m_streams.count(id))
        return nullptr;
    auto stream = std::make_shared<HubStream>(id);
    m_streams[id] = stream;
    return stream;
}

void StreamHub::unpublish(const std::string &id)
{
    std::vector<EndHandler> handlers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_streams.erase(id))
            return;
        for (auto it = m_watches.begin(); it != m_watches.end();) {
            if (it->second.id == id) {
                handlers.push_back(std::move(it->second.onEnd));
                it = m_watches.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (EndHandler &h : handlers)
        h();
}

std::shared_ptr<HubStream> StreamHub::find(const std::string &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_streams.find(id);
    return it == m_streams.end() ? nullptr : it->second;
}

uint64_t StreamHub::watch(const std::string &id, EndHandler onEnd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint64_t token = ++m_nextToken;
    m_watches[token] = Watch{id, std::move(onEnd)};
    return token;
}

void StreamHub::unwatch(uint64_t token)
{
    EndHandler dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_watches.find(token);
    if (it != m_watches.end()) {
        dropped = std::move(it->second.onEnd);
        m_watches.erase(it);
    }
}
} // namespace zegoavkit
