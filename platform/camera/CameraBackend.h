#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qxcamera {

// One camera: the key opens it (the device path for V4L2), the name is what
// the user sees (UTF-8).
struct CameraInfo {
    std::string key;
    std::string name;
};

inline bool operator==(const CameraInfo &a, const CameraInfo &b)
{
    return a.key == b.key && a.name == b.name;
}

struct FrameSize {
    int width = 0;
    int height = 0;
};

// One captured picture: 24-bit BGR, rows bottom-up and tightly packed
// (stride = width * 3); R, G, B instead when rgb is set (see
// CameraDevice::preferRgb). The bytes belong to the device and are valid
// during the callback only; the callback may change them in place.
struct CameraFrame {
    unsigned char *data = nullptr;
    int length = 0; // bytes
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row
    bool rgb = false;
};

// An opened camera. Calls come from one controlling thread; frames arrive on
// the device's own thread.
class CameraDevice
{
public:
    using FrameCallback = std::function<void(const CameraFrame &frame)>;

    virtual ~CameraDevice();

    // Whether some format the program can convert offers exactly that size.
    virtual bool offers(int width, int height) const = 0;
    // Switches to that size in a format the program can convert.
    virtual bool setSize(int width, int height) = 0;
    // The size frames will have; 0 x 0 when the device's format cannot be
    // converted.
    virtual FrameSize size() const = 0;
    // Starts streaming; frames go to the callback on the device's thread
    // until stop(). False when streaming cannot start. Starting a started
    // device changes nothing and returns true.
    virtual bool start(FrameCallback callback) = 0;
    // Stops streaming and joins the device's thread: no callback runs once
    // it returns. The device can be started again.
    virtual void stop() = 0;
    virtual bool isStarted() const = 0;
    // Asks for frames in R, G, B order from the next start() on, so that a
    // consumer wanting that order need not swap every pixel. A device may
    // ignore it; each frame says which order it has.
    virtual void preferRgb(bool rgb) { (void)rgb; }
};

// The process's cameras.
class CameraBackend
{
public:
    virtual ~CameraBackend();

    // The cameras that can capture and stream video, in device order.
    virtual std::vector<CameraInfo> cameras() = 0;
    // nullptr when the camera cannot be opened.
    virtual std::unique_ptr<CameraDevice> open(const std::string &key) = 0;

    // The process's backend: the one installed by setInstance, else the V4L2
    // backend, created on first use and kept until the process ends.
    static CameraBackend *instance();
    // Installs a backend (not owned); nullptr goes back to V4L2.
    static void setInstance(CameraBackend *backend);
};

} // namespace qxcamera
