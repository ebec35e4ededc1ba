#pragma once

#include <cstdint>

#include "platform/camera/CameraBackend.h"

namespace qxcamera {

// Whether a node's capabilities (VIDIOC_QUERYCAP) make it a camera: it
// captures video and streams. The device's own capabilities count when the
// driver reports them (V4L2_CAP_DEVICE_CAPS), else the driver's.
bool isCaptureNode(uint32_t capabilities, uint32_t deviceCaps);

// Cameras as V4L2 capture nodes (/dev/video*). Streaming uses four mmap
// buffers and a capture thread per device; raw formats and MJPEG are
// converted to bottom-up BGR24.
class V4L2Backend : public CameraBackend
{
public:
    // The folder the nodes are looked for in (tests may point it elsewhere).
    explicit V4L2Backend(const char *deviceFolder = "/dev");

    std::vector<CameraInfo> cameras() override;
    std::unique_ptr<CameraDevice> open(const std::string &key) override;

private:
    std::string m_folder;
};

} // namespace qxcamera
