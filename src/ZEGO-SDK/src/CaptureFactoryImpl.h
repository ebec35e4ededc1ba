#pragma once

#include "platform/zegoavkit/VideoCapture.h"

class VideoCaptureImageDevice;

// The program's external-capture factory: every video the kit publishes
// comes from the program's own frames through the device made here. It holds
// at most one device, which is also the process-wide current device.
class CaptureFactoryImpl : public AVE::VideoCaptureFactory
{
public:
    CaptureFactoryImpl();
    ~CaptureFactoryImpl() override;

    // The device id is ignored. An earlier device is destroyed first.
    AVE::VideoCaptureDevice *Create(const char *deviceId) override;
    // Destroys the held device (whatever the argument), waiting for a frame
    // being delivered to it.
    void Destroy(AVE::VideoCaptureDevice *device) override;

    VideoCaptureImageDevice *device() const;

private:
    void destroyHeld();

    VideoCaptureImageDevice *m_device = nullptr;
};
