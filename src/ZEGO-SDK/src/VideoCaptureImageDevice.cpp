/*
 * Carries the program's I420 frames to the kit's capture client. DeliverToCurrent takes
 * currentMutex, then DeliverFrame takes the device's m_clientMutex, always in that order.
 * AllocateAndStart installs the client and StopCapture releases it under m_clientMutex, so
 * delivery and stopping never overlap.
 */
#include "ZEGO-SDK/src/VideoCaptureImageDevice.h"

#include <chrono>
#include <cstdio>

namespace {
constexpr unsigned int TimestampScale = 1000; // timestamps in ms
}

VideoCaptureImageDevice::VideoCaptureImageDevice() = default;
VideoCaptureImageDevice::~VideoCaptureImageDevice() = default;

std::mutex &VideoCaptureImageDevice::currentMutex()
{
    // Allocated once and never freed, so the lock stays usable during static destruction.
    static std::mutex *m = new std::mutex;
    return *m;
}

VideoCaptureImageDevice *&VideoCaptureImageDevice::current()
{
    static VideoCaptureImageDevice *device = nullptr;
    return device;
}

void VideoCaptureImageDevice::AllocateAndStart(Client *client)
{
    std::printf("access VideoCaptureImageDevice::AllocateAndStart success\n");
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(m_clientMutex);
    m_client = client;
}

void VideoCaptureImageDevice::StopCapture()
{
    // Waits for a delivery in progress; none follows the release.
    std::lock_guard<std::mutex> lock(m_clientMutex);
    if (m_client) {
        m_client->Release();
        m_client = nullptr;
    }
}

AVE::VideoCaptureFormat VideoCaptureImageDevice::formatFor(int width, int height)
{
    AVE::VideoCaptureFormat f;
    f.width = width;
    f.height = height;
    // The chroma planes are half the luma width: a 640-wide frame has strides 640, 320 and 320.
    f.strides[0] = width;
    f.strides[1] = width / 2;
    f.strides[2] = width / 2;
    f.strides[3] = 0;
    f.pixel_format = AVE::PIXEL_FORMAT_I420;
    return f;
}

bool VideoCaptureImageDevice::DeliverFrame(const unsigned char *data, int length, int width, int height)
{
    // An empty or null frame is refused before any lock is taken.
    if (!data || length <= 0)
        return false;
    std::lock_guard<std::mutex> lock(m_clientMutex);
    if (!m_client)
        return false;
    // Milliseconds of the steady clock, matching TimestampScale's 1000 units per second.
    const uint64_t now = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
    m_client->OnFrame(reinterpret_cast<const char *>(data), length, formatFor(width, height), now, TimestampScale);
    return true;
}

bool VideoCaptureImageDevice::DeliverToCurrent(const unsigned char *data, int length, int width, int height)
{
    std::lock_guard<std::mutex> lock(currentMutex());
    VideoCaptureImageDevice *device = current();
    // False when no device is current or the current one has no client.
    return device && device->DeliverFrame(data, length, width, height);
}

bool VideoCaptureImageDevice::HasCurrent()
{
    std::lock_guard<std::mutex> lock(currentMutex());
    return current() != nullptr;
}
