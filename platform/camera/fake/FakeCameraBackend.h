#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/camera/CameraBackend.h"

namespace qxcamera {

// Synthetic cameras for tests. The list changes whenever the test says
// (unplugging between two lookups); each camera offers the sizes the test
// gave it and starts at its default size; frames are made on the device's
// own thread at a set rate.
//
// The picture, as seen upright: red upper half, blue lower half, and a green
// marker over the left eighth of the width. It is delivered as the devices
// of this program deliver: BGR24 with rows bottom-up.
class FakeCameraBackend : public CameraBackend
{
public:
    struct Camera {
        CameraInfo info;
        std::vector<FrameSize> sizes{{640, 480}, {1280, 720}};
        FrameSize defaultSize{640, 480};
    };

    FakeCameraBackend();
    ~FakeCameraBackend() override;

    // --- set up by tests
    void setCameras(std::vector<Camera> cameras);
    // Shorthand: cameras with the default sizes.
    void setCameraNames(const std::vector<CameraInfo> &cameras);
    void setFailOpen(bool fail);
    void setFailStart(bool fail);
    // Frames per second of devices started from now on (default 30).
    void setFrameRate(int fps);
    // Frames carry this length instead of width * height * 3 (the buffer is
    // exactly that long); 0 goes back to the right length.
    void setFrameLength(int length);

    // --- read back by tests
    std::vector<std::string> opened() const;
    int startedDevices() const { return m_started.load(); }
    int framesMade() const { return m_frames.load(); }

    // The upright picture's colour at a point, as BGR bytes.
    static void expectedPixel(int width, int height, int x, int y, unsigned char bgr[3]);

    // --- CameraBackend
    std::vector<CameraInfo> cameras() override;
    std::unique_ptr<CameraDevice> open(const std::string &key) override;

private:
    friend class FakeCameraDevice;

    mutable std::mutex m_mutex;
    std::vector<Camera> m_cameras;
    std::vector<std::string> m_opened;
    bool m_failOpen = false;
    std::atomic<bool> m_failStart{false};
    std::atomic<int> m_fps{30};
    std::atomic<int> m_frameLength{0};
    std::atomic<int> m_started{0};
    std::atomic<int> m_frames{0};
};

} // namespace qxcamera
