/*
 * Finds, opens and streams V4L2 capture nodes. V4L2Backend lists the folder's "videoN" nodes in
 * number order and opens only those that report video capture with streaming. Each V4L2Device
 * reads the node's convertible formats and sizes once; setSize() picks one through VIDIOC_S_FMT.
 * start() builds the FrameConverter, maps the driver's buffers, turns streaming on and runs
 * captureLoop on its own thread, which dequeues, converts, calls back and requeues. stop() joins
 * that thread before streaming is stopped and the buffers are unmapped, then closes the node;
 * reopen() opens it again with the chosen format on the next setSize() or start().
 */
#include "platform/camera/V4L2Backend.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <linux/videodev2.h>

#include <QtGlobal>

#include "platform/camera/FrameConverter.h"

namespace qxcamera {

bool isCaptureNode(uint32_t capabilities, uint32_t deviceCaps)
{
    // With the V4L2_CAP_DEVICE_CAPS bit set, deviceCaps describes this node, while capabilities
    // covers the whole driver.
    const uint32_t caps = (capabilities & V4L2_CAP_DEVICE_CAPS) ? deviceCaps : capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

namespace {

// Retries only when a signal interrupts the call; any other failure is returned with errno as set.
int xioctl(int fd, unsigned long request, void *arg)
{
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

int openNode(const std::string &path)
{
    int fd;
    do {
        // O_NONBLOCK makes VIDIOC_DQBUF fail with EAGAIN instead of waiting, so the capture thread
        // does its waiting in poll() with a timeout.
        fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    } while (fd == -1 && errno == EINTR);
    return fd;
}

bool queryCapture(int fd, v4l2_capability &cap)
{
    // Zeroed first so that the fields are known even when the ioctl fails.
    std::memset(&cap, 0, sizeof cap);
    return xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && isCaptureNode(cap.capabilities, cap.device_caps);
}

std::string cardText(const v4l2_capability &cap)
{
    const char *card = reinterpret_cast<const char *>(cap.card);
    // The card field need not end in a NUL, so the length is bounded by the field's size.
    return std::string(card, strnlen(card, sizeof cap.card));
}

// One format the device offers, with its sizes: discrete ones, or a range.
struct OfferedFormat {
    uint32_t fourcc = 0;
    std::vector<FrameSize> discrete;
    bool ranged = false;
    v4l2_frmsize_stepwise range{};

    // Discrete sizes are matched exactly; a range also needs the size on its step grid. With min
    // 160, max 1920 and step 16, a width of 640 matches since (640 - 160) % 16 == 0, while 650
    // does not.
    bool has(int w, int h) const
    {
        for (const FrameSize &s : discrete)
            if (s.width == w && s.height == h)
                return true;
        if (!ranged || w <= 0 || h <= 0)
            return false;
        const uint32_t uw = uint32_t(w), uh = uint32_t(h);
        // A step of 0 is treated as 1, so any size in the range matches.
        const uint32_t sw = range.step_width ? range.step_width : 1;
        const uint32_t sh = range.step_height ? range.step_height : 1;
        return uw >= range.min_width && uw <= range.max_width && uh >= range.min_height && uh <= range.max_height
               && (uw - range.min_width) % sw == 0 && (uh - range.min_height) % sh == 0;
    }
};

std::vector<OfferedFormat> enumerateFormats(int fd)
{
    std::vector<OfferedFormat> formats;
    // Enumeration ends at the first failing index; the bounds of 64 formats and 256 sizes stop a
    // driver that never fails.
    for (uint32_t i = 0; i < 64; ++i) {
        v4l2_fmtdesc desc;
        std::memset(&desc, 0, sizeof desc);
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0)
            break;
        // Formats the converter cannot handle are skipped, so setSize() and offers() see only
        // convertible ones.
        if (!convertible(desc.pixelformat))
            continue;
        OfferedFormat f;
        f.fourcc = desc.pixelformat;
        for (uint32_t j = 0; j < 256; ++j) {
            v4l2_frmsizeenum size;
            std::memset(&size, 0, sizeof size);
            size.index = j;
            size.pixel_format = desc.pixelformat;
            if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0)
                break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                f.discrete.push_back(FrameSize{int(size.discrete.width), int(size.discrete.height)});
            } else {
                f.ranged = true;
                f.range = size.stepwise;
                // A stepwise or continuous entry describes all sizes in one go, so no further
                // index is asked for.
                break;
            }
        }
        formats.push_back(f);
    }
    return formats;
}

class V4L2Device : public CameraDevice
{
public:
    V4L2Device(std::string path, int fd)
        : m_path(std::move(path))
        , m_fd(fd)
    {
        // Formats are read once from the node opened by V4L2Backend::open, which stays open until
        // the first stop().
        m_formats = enumerateFormats(m_fd);
        readFormat();
    }

    ~V4L2Device() override
    {
        stop();
        closeNode();
    }

    bool offers(int width, int height) const override
    {
        return std::any_of(m_formats.begin(), m_formats.end(),
                           [&](const OfferedFormat &f) { return f.has(width, height); });
    }

    bool setSize(int width, int height) override
    {
        // Formats cannot be changed while streaming; the node may have been closed by a stop(),
        // hence reopen().
        if (m_started.load() || !reopen())
            return false;
        for (const OfferedFormat &f : m_formats) {
            if (!f.has(width, height))
                continue;
            v4l2_format fmt;
            std::memset(&fmt, 0, sizeof fmt);
            fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            fmt.fmt.pix.width = uint32_t(width);
            fmt.fmt.pix.height = uint32_t(height);
            fmt.fmt.pix.pixelformat = f.fourcc;
            fmt.fmt.pix.field = V4L2_FIELD_ANY;
            // The driver may refuse this format or change the size; a refusal moves on to the next
            // offered format.
            if (xioctl(m_fd, VIDIOC_S_FMT, &fmt) != 0)
                continue;
            m_format = fmt.fmt.pix;
            // Only an exact match counts: a driver that adjusted the size leaves the loop going,
            // and readFormat() below then records whatever format the node ended with.
            if (int(m_format.width) == width && int(m_format.height) == height && m_format.pixelformat == f.fourcc)
                return true;
        }
        readFormat();
        return false;
    }

    FrameSize size() const override
    {
        // Zero size tells start() and callers that the current format has no conversion.
        if (!convertible(m_format.pixelformat))
            return FrameSize{};
        return FrameSize{int(m_format.width), int(m_format.height)};
    }

    bool isStarted() const override { return m_started.load(); }

    void preferRgb(bool rgb) override { m_converter.setRgbOutput(rgb); }

    bool start(FrameCallback callback) override
    {
        if (m_started.load())
            return true;
        // The node may be closed after an earlier stop(); reopen() restores the format chosen
        // before.
        if (!callback || !reopen())
            return false;
        const FrameSize s = size();
        if (s.width <= 0 || s.height <= 0
            || !m_converter.setup(m_format.pixelformat, s.width, s.height, int(m_format.bytesperline)))
            return false;
        // mapBuffers can fail after mapping some buffers; unmapBuffers releases those.
        if (!mapBuffers()) {
            unmapBuffers();
            return false;
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_fd, VIDIOC_STREAMON, &type) != 0) {
            qWarning("V4L2 %s: streaming does not start: %s", m_path.c_str(), std::strerror(errno));
            unmapBuffers();
            return false;
        }
        // Allocated once per start; each frame is converted into this buffer and handed to the
        // callback.
        m_picture.assign(size_t(m_converter.outputBytes()), 0);
        m_callback = std::move(callback);
        // Both flags are set before the thread starts so that captureLoop does not see m_run false
        // and exit at once.
        m_run.store(true);
        m_started.store(true);
        m_thread = std::thread([this] { captureLoop(); });
        return true;
    }

    void stop() override
    {
        if (!m_started.load())
            return;
        // The loop checks m_run at least every 100 ms (the poll timeout), so join() waits about
        // that long at most.
        m_run.store(false);
        if (m_thread.joinable())
            m_thread.join();
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Streaming stops and buffers are unmapped only after the join, so the capture thread
        // never touches an unmapped buffer.
        xioctl(m_fd, VIDIOC_STREAMOFF, &type);
        unmapBuffers();
        // Closing frees the node for other users; the format stays in m_format for reopen().
        closeNode();
        m_callback = nullptr;
        m_started.store(false);
    }

private:
    struct Buffer {
        void *start = MAP_FAILED;
        size_t length = 0;
    };

    void readFormat()
    {
        v4l2_format fmt;
        std::memset(&fmt, 0, sizeof fmt);
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // A closed node or failing ioctl leaves an all-zero format, which size() reports as 0 x 0.
        if (m_fd >= 0 && xioctl(m_fd, VIDIOC_G_FMT, &fmt) == 0)
            m_format = fmt.fmt.pix;
        else
            std::memset(&m_format, 0, sizeof m_format);
    }

    // After a stop the node is closed; the next use opens it again with the
    // format chosen before.
    bool reopen()
    {
        if (m_fd >= 0)
            return true;
        m_fd = openNode(m_path);
        v4l2_capability cap;
        if (m_fd < 0 || !queryCapture(m_fd, cap)) {
            closeNode();
            return false;
        }
        // A pixelformat of 0 means no format is known yet, so the node's own one is read instead.
        if (m_format.pixelformat) {
            v4l2_format fmt;
            std::memset(&fmt, 0, sizeof fmt);
            fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            fmt.fmt.pix = m_format;
            if (xioctl(m_fd, VIDIOC_S_FMT, &fmt) == 0)
                m_format = fmt.fmt.pix;
        } else {
            readFormat();
        }
        return true;
    }

    void closeNode()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool mapBuffers()
    {
        v4l2_requestbuffers req;
        std::memset(&req, 0, sizeof req);
        // Four buffers are asked for; the driver may grant another count, and req.count then holds
        // it.
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (xioctl(m_fd, VIDIOC_REQBUFS, &req) != 0 || req.count < 1) {
            qWarning("V4L2 %s: no capture buffers: %s", m_path.c_str(), std::strerror(errno));
            return false;
        }
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer buf;
            std::memset(&buf, 0, sizeof buf);
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(m_fd, VIDIOC_QUERYBUF, &buf) != 0)
                return false;
            Buffer b;
            b.length = buf.length;
            b.start = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buf.m.offset);
            if (b.start == MAP_FAILED)
                return false;
            // Stored before QBUF so that a later failure still lets unmapBuffers unmap it.
            m_buffers.push_back(b);
            // Each buffer is queued right away so the driver can fill it once streaming starts.
            if (xioctl(m_fd, VIDIOC_QBUF, &buf) != 0)
                return false;
        }
        return true;
    }

    void unmapBuffers()
    {
        for (const Buffer &b : m_buffers)
            if (b.start != MAP_FAILED)
                ::munmap(b.start, b.length);
        m_buffers.clear();
        if (m_fd >= 0) {
            v4l2_requestbuffers req;
            std::memset(&req, 0, sizeof req);
            // A count of 0 releases the driver's buffers, which a later REQBUFS needs.
            req.count = 0;
            req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            req.memory = V4L2_MEMORY_MMAP;
            xioctl(m_fd, VIDIOC_REQBUFS, &req);
        }
    }

    void captureLoop()
    {
        while (m_run.load()) {
            pollfd p{m_fd, POLLIN, 0};
            // A 100 ms timeout keeps the m_run check regular even when the camera sends nothing.
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                qWarning("V4L2 %s: poll failed, capture stops: %s", m_path.c_str(), std::strerror(errno));
                return;
            }
            if (ready == 0)
                continue;
            v4l2_buffer buf;
            std::memset(&buf, 0, sizeof buf);
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            if (xioctl(m_fd, VIDIOC_DQBUF, &buf) != 0) {
                // EAGAIN comes from the non-blocking node when poll woke up without a filled
                // buffer.
                if (errno == EAGAIN) {
                    // An error wake-up with nothing to take: do not spin.
                    if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                // An unplugged camera fails here with ENODEV.
                logGone(errno);
                return;
            }
            // A frame that cannot be converted is dropped, but its buffer is still requeued below.
            deliver(buf);
            if (!requeue(buf))
                return;
        }
    }

    void deliver(const v4l2_buffer &buf)
    {
        // Buffers the driver marked as errored and unknown indexes are skipped.
        if (buf.index >= m_buffers.size() || (buf.flags & V4L2_BUF_FLAG_ERROR))
            return;
        const Buffer &b = m_buffers[buf.index];
        // A bytesused of 0 means the whole buffer; the count is capped at the mapped length so the
        // converter never reads past the mapping.
        const size_t used = std::min<size_t>(buf.bytesused ? buf.bytesused : b.length, b.length);
        if (!m_converter.convert(static_cast<const uint8_t *>(b.start), used, m_picture.data()))
            return;
        CameraFrame frame;
        frame.data = m_picture.data();
        frame.length = int(m_picture.size());
        frame.width = m_converter.width();
        frame.height = m_converter.height();
        // The converter writes tightly packed rows, so the stride is width * 3.
        frame.stride = frame.width * 3;
        frame.rgb = m_converter.rgbOutput();
        m_callback(frame);
    }

    bool requeue(v4l2_buffer &buf)
    {
        if (xioctl(m_fd, VIDIOC_QBUF, &buf) == 0)
            return true;
        logGone(errno);
        return false;
    }

    void logGone(int error)
    {
        if (error == ENODEV)
            qWarning("V4L2 %s: the camera is gone, capture stops", m_path.c_str());
        else
            qWarning("V4L2 %s: capture stops: %s", m_path.c_str(), std::strerror(error));
    }

    const std::string m_path;
    int m_fd = -1;
    std::vector<OfferedFormat> m_formats;
    v4l2_pix_format m_format{};
    // Used by the capture thread while started, so the controlling thread changes it only when
    // stopped.
    FrameConverter m_converter;    // capture thread while started
    std::vector<uint8_t> m_picture; // capture thread while started
    std::vector<Buffer> m_buffers;
    FrameCallback m_callback;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_started{false};
    std::thread m_thread;
};

// The number of a "videoN" node, or -1.
int nodeNumber(const char *name)
{
    // Only names of the form "video" followed by digits count: "video12" gives 12, while "video"
    // and "video1a" give -1.
    if (std::strncmp(name, "video", 5) != 0 || !name[5])
        return -1;
    int n = 0;
    for (const char *p = name + 5; *p; ++p) {
        // Capping n before the multiply keeps the result within int.
        if (*p < '0' || *p > '9' || n > 100000)
            return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

} // namespace

V4L2Backend::V4L2Backend(const char *deviceFolder)
    : m_folder(deviceFolder ? deviceFolder : "/dev")
{
}

// Nodes are sorted by number, then path, so video2 comes before video10.
std::vector<CameraInfo> V4L2Backend::cameras()
{
    std::vector<std::pair<int, std::string>> nodes;
    if (DIR *dir = ::opendir(m_folder.c_str())) {
        while (const dirent *e = ::readdir(dir)) {
            const int n = nodeNumber(e->d_name);
            if (n >= 0)
                nodes.emplace_back(n, m_folder + "/" + e->d_name);
        }
        ::closedir(dir);
    }
    std::sort(nodes.begin(), nodes.end());
    std::vector<CameraInfo> list;
    for (const auto &node : nodes) {
        // Each node is opened only to query it and closed again; a node that cannot be opened is
        // left out.
        const int fd = openNode(node.second);
        if (fd < 0)
            continue;
        v4l2_capability cap;
        if (queryCapture(fd, cap))
            list.push_back(CameraInfo{node.second, cardText(cap)});
        ::close(fd);
    }
    return list;
}

// The key must be "<folder>/videoN"; the prefix check comes first and keeps the nodeNumber call
// within the key.
std::unique_ptr<CameraDevice> V4L2Backend::open(const std::string &key)
{
    // Only nodes of the folder this backend lists are opened.
    if (key.compare(0, m_folder.size() + 1, m_folder + "/") != 0
        || nodeNumber(key.c_str() + m_folder.size() + 1) < 0)
        return nullptr;
    const int fd = openNode(key);
    if (fd < 0)
        return nullptr;
    v4l2_capability cap;
    if (!queryCapture(fd, cap)) {
        ::close(fd);
        return nullptr;
    }
    // The device takes over the open descriptor and closes it in stop() or its destructor.
    return std::make_unique<V4L2Device>(key, fd);
}

} // namespace qxcamera
