/*
 * Owns at most one VideoCaptureImageDevice and keeps VideoCaptureImageDevice::current() in step
 * with it. Each change to the held device and to current() happens under currentMutex, the lock
 * DeliverToCurrent holds while delivering, so a device is never deleted during a frame.
 */
#include "ZEGO-SDK/src/CaptureFactoryImpl.h"

#include <cstdio>

#include "ZEGO-SDK/src/VideoCaptureImageDevice.h"

CaptureFactoryImpl::CaptureFactoryImpl() = default;

CaptureFactoryImpl::~CaptureFactoryImpl()
{
    destroyHeld();
}

AVE::VideoCaptureDevice *CaptureFactoryImpl::Create(const char *)
{
    std::printf("access CaptureFactoryImpl::Create success\n");
    std::fflush(stdout);
    // Built before taking the lock, so only the swap of devices runs under it.
    auto *created = new VideoCaptureImageDevice;
    std::lock_guard<std::mutex> lock(VideoCaptureImageDevice::currentMutex());
    VideoCaptureImageDevice *old = m_device;
    // Cleared only if the current device is still this factory's old one.
    if (VideoCaptureImageDevice::current() == old)
        VideoCaptureImageDevice::current() = nullptr;
    delete old;
    m_device = created;
    VideoCaptureImageDevice::current() = created;
    return created;
}

void CaptureFactoryImpl::Destroy(AVE::VideoCaptureDevice *)
{
    destroyHeld();
}

void CaptureFactoryImpl::destroyHeld()
{
    std::lock_guard<std::mutex> lock(VideoCaptureImageDevice::currentMutex());
    if (VideoCaptureImageDevice::current() == m_device)
        VideoCaptureImageDevice::current() = nullptr;
    delete m_device;
    m_device = nullptr;
}

VideoCaptureImageDevice *CaptureFactoryImpl::device() const
{
    std::lock_guard<std::mutex> lock(VideoCaptureImageDevice::currentMutex());
    return m_device;
}
