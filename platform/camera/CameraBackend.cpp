#include "platform/camera/CameraBackend.h"

#include <atomic>

#include "platform/camera/V4L2Backend.h"

namespace qxcamera {

CameraDevice::~CameraDevice() = default;
CameraBackend::~CameraBackend() = default;

namespace {
std::atomic<CameraBackend *> g_installed{nullptr};
}

CameraBackend *CameraBackend::instance()
{
    if (CameraBackend *b = g_installed.load())
        return b;
    // Never destroyed: a capture thread may still run while static objects
    // go away at exit.
    static CameraBackend *v4l2 = new V4L2Backend;
    return v4l2;
}

void CameraBackend::setInstance(CameraBackend *backend)
{
    g_installed.store(backend);
}

} // namespace qxcamera
