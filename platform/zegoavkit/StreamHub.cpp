#include "platform/zegoavkit/StreamHub.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace zegoavkit {

namespace {
// libswscale's vector code may read and write a little past a line's end:
// frames are kept, and pictures written, with this much to spare.
constexpr size_t Padding = 64;
} // namespace

// Picture buffers come back here when the last QImage using one goes, so a
// stream at a steady size allocates nothing per frame. Two are kept: the one
// shown and the one being written.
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

namespace {
struct PictureBuffer {
    std::shared_ptr<void> pool;
    uint8_t *data;
    size_t size;
};
} // namespace

HubStream::HubStream(std::string id)
    : m_id(std::move(id))
    , m_pool(std::make_shared<BufferPool>())
{
}

HubStream::~HubStream()
{
    sws_freeContext(m_sws);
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
        m_frameFormat = f;
        m_frameWaiting = true;
        if (m_viewers.load() > 0)
            convertLocked();
    }
    m_frames.fetch_add(1);
    m_bytes.fetch_add(uint64_t(length));
    m_serial.fetch_add(1);
}

void HubStream::convertLocked() const
{
    if (!m_frameWaiting)
        return;
    m_frameWaiting = false;
    const AVE::VideoCaptureFormat &f = m_frameFormat;
    const qint64 ySize = qint64(f.strides[0]) * f.height;
    const qint64 uSize = qint64(f.strides[1]) * ((f.height + 1) / 2);
    m_sws = sws_getCachedContext(m_sws, f.width, f.height, AV_PIX_FMT_YUV420P, f.width, f.height, AV_PIX_FMT_BGRA,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws)
        return;
    const int outStride = ((f.width * 4) + 63) / 64 * 64;
    const size_t outSize = size_t(outStride) * size_t(f.height) + Padding;
    uint8_t *out = m_pool->take(outSize);

    const uint8_t *src[4] = {m_frame.data(), m_frame.data() + ySize, m_frame.data() + ySize + uSize, nullptr};
    const int srcStride[4] = {f.strides[0], f.strides[1], f.strides[2], 0};
    uint8_t *dst[4] = {out, nullptr, nullptr, nullptr};
    const int dstStride[4] = {outStride, 0, 0, 0};
    sws_scale(m_sws, src, srcStride, 0, f.height, dst, dstStride);

    // B, G, R, A in memory is RGB32 on this little-endian machine. The image
    // reads the buffer in place and hands it back to the pool when the last
    // copy of it goes.
    auto *holder = new PictureBuffer{m_pool, out, outSize};
    QImage picture(
        out, f.width, f.height, outStride, QImage::Format_RGB32,
        [](void *info) {
            auto *h = static_cast<PictureBuffer *>(info);
            static_cast<BufferPool *>(h->pool.get())->giveBack(h->data, h->size);
            delete h;
        },
        holder);
    QImage old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = std::move(m_picture);
        m_picture = std::move(picture);
    }
    // The previous picture's buffer goes back outside the reader's lock.
}

void HubStream::deliverPicture(const QImage &picture, uint64_t bytes)
{
    {
        std::lock_guard<std::mutex> convert(m_convertMutex);
        m_frameWaiting = false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_picture = picture;
    }
    m_frames.fetch_add(1);
    m_bytes.fetch_add(bytes);
    m_serial.fetch_add(1);
}

QImage HubStream::picture() const
{
    // With a view counted the delivering thread converts; a reader without
    // one (a snapshot, a test) converts the kept frame itself. A frame kept
    // before the first view came is converted by the view, unless a delivery
    // is converting meanwhile: the paint never waits for one.
    if (m_frameWaiting.load()) {
        if (m_viewers.load() == 0) {
            std::lock_guard<std::mutex> convert(m_convertMutex);
            convertLocked();
        } else {
            std::unique_lock<std::mutex> convert(m_convertMutex, std::try_to_lock);
            if (convert.owns_lock())
                convertLocked();
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_picture;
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
