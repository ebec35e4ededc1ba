/*
 * Stands in for real cameras with a list set through setCameras() or setCameraNames(), and records
 * each key passed to open(). A FakeCameraDevice made by open() keeps a pointer to its backend and
 * reads the backend's frame rate, frame length and start-failure setting. start() launches a
 * thread that draws a fixed bottom-up test picture and hands a fresh copy to the callback at that
 * rate until stop(). The backend's counters go up as devices start and frames go out, and down as
 * devices stop; the backend must outlive its devices.
 */
#include "platform/camera/fake/FakeCameraBackend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace qxcamera {

void FakeCameraBackend::expectedPixel(int width, int height, int x, int y, unsigned char bgr[3])
{
    // BGR order: red is {0, 0, 255}.
    static const unsigned char red[3] = {0, 0, 255}, blue[3] = {255, 0, 0}, green[3] = {0, 255, 0};
    // Top half red, bottom half blue, and a green stripe of an eighth of the width (at least one
    // column): in an 8 x 4 picture column 0 is green and rows 0 and 1 are red elsewhere.
    const unsigned char *c = y < height / 2 ? red : blue;
    if (x < std::max(1, width / 8))
        c = green;
    std::memcpy(bgr, c, 3);
}

class FakeCameraDevice : public CameraDevice
{
public:
    FakeCameraDevice(FakeCameraBackend *backend, FakeCameraBackend::Camera camera)
        : m_backend(backend)
        , m_camera(std::move(camera))
        , m_size(m_camera.defaultSize)
    {
    }
    ~FakeCameraDevice() override { stop(); }

    bool offers(int width, int height) const override
    {
        return std::any_of(m_camera.sizes.begin(), m_camera.sizes.end(),
                           [&](const FrameSize &s) { return s.width == width && s.height == height; });
    }
    bool setSize(int width, int height) override
    {
        if (isStarted() || !offers(width, height))
            return false;
        m_size = FrameSize{width, height};
        return true;
    }
    FrameSize size() const override { return m_size; }
    // Started means the thread is still joinable; stop() joins it, and the device can be started
    // again.
    bool isStarted() const override { return m_thread.joinable(); }

    bool start(FrameCallback callback) override
    {
        if (isStarted())
            return true;
        if (!callback || m_backend->m_failStart.load())
            return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_run = true;
        }
        m_backend->m_started.fetch_add(1);
        // Rate and frame length are read when starting; a rate of 0 or below runs at 1 fps.
        const int fps = std::max(1, m_backend->m_fps.load());
        m_thread = std::thread([this, callback = std::move(callback), fps] { loop(callback, fps); });
        return true;
    }

    void stop() override
    {
        if (!isStarted())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the mutex so that the waiting loop cannot miss the change between its
            // check and its wait.
            m_run = false;
        }
        m_wake.notify_all();
        m_thread.join();
        m_backend->m_started.fetch_sub(1);
    }

private:
    void loop(const FrameCallback &callback, int fps)
    {
        // The size is taken once per start; setSize() is refused while started.
        const int w = m_size.width, h = m_size.height;
        std::vector<unsigned char> picture(size_t(w) * size_t(h) * 3);
        // Bottom-up: buffer row r is picture row h - 1 - r.
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                FakeCameraBackend::expectedPixel(w, h, x, h - 1 - r, &picture[(size_t(r) * w + x) * 3]);
        // 30 fps gives a period of 33333 microseconds.
        const auto period = std::chrono::microseconds(1000000 / fps);
        // due starts at now, so the first frame goes out without waiting.
        auto due = std::chrono::steady_clock::now();
        std::vector<unsigned char> buffer;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The predicate ends the wait early once stop() clears m_run.
                m_wake.wait_until(lock, due, [this] { return !m_run; });
                if (!m_run)
                    return;
            }
            due += period;
            const auto now = std::chrono::steady_clock::now();
            if (due < now)
                due = now; // a slow consumer: no burst afterwards
            const int wrong = m_backend->m_frameLength.load();
            // A fresh copy each time: the consumer may change it in place.
            buffer.assign(picture.begin(), picture.end());
            // A positive length truncates the picture or pads it with 0x80 bytes to that length.
            if (wrong > 0)
                buffer.resize(size_t(wrong), 0x80);
            // Asks for the capacity to match the length that is handed out.
            buffer.shrink_to_fit();
            CameraFrame frame;
            frame.data = buffer.data();
            frame.length = int(buffer.size());
            frame.width = w;
            frame.height = h;
            frame.stride = w * 3;
            // Counted before the callback runs, so a waiting reader can see the count before the
            // frame arrives.
            m_backend->m_frames.fetch_add(1);
            callback(frame);
        }
    }

    FakeCameraBackend *m_backend;
    const FakeCameraBackend::Camera m_camera;
    FrameSize m_size;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_run = false; // guarded by m_mutex
    std::thread m_thread;
};

FakeCameraBackend::FakeCameraBackend() = default;
FakeCameraBackend::~FakeCameraBackend() = default;

void FakeCameraBackend::setCameras(std::vector<Camera> cameras)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cameras = std::move(cameras);
}

void FakeCameraBackend::setCameraNames(const std::vector<CameraInfo> &cameras)
{
    std::vector<Camera> list;
    for (const CameraInfo &info : cameras) {
        Camera c;
        c.info = info;
        // Only the info is set; the other Camera fields keep their defaults.
        list.push_back(c);
    }
    setCameras(std::move(list));
}

void FakeCameraBackend::setFailOpen(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failOpen = fail;
}

void FakeCameraBackend::setFailStart(bool fail)
{
    m_failStart.store(fail);
}

void FakeCameraBackend::setFrameRate(int fps)
{
    m_fps.store(fps);
}

void FakeCameraBackend::setFrameLength(int length)
{
    // Negative lengths become 0, which leaves frames at their full size.
    m_frameLength.store(length > 0 ? length : 0);
}

std::vector<std::string> FakeCameraBackend::opened() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened;
}

std::vector<CameraInfo> FakeCameraBackend::cameras()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<CameraInfo> list;
    for (const Camera &c : m_cameras)
        list.push_back(c.info);
    return list;
}

std::unique_ptr<CameraDevice> FakeCameraBackend::open(const std::string &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The key is recorded even when opening fails or no camera matches.
    m_opened.push_back(key);
    if (m_failOpen)
        return nullptr;
    for (const Camera &c : m_cameras)
        if (c.info.key == key)
            return std::make_unique<FakeCameraDevice>(this, c);
    return nullptr;
}

} // namespace qxcamera
