#pragma once

#include "platform/zegoavkit/VideoCapture.h"

// The program's external-capture factory: every video the kit publishes
// comes from the program's own frames through the device made here.
class CaptureFactoryImpl : public AVE::VideoCaptureFactory
{
public:
    CaptureFactoryImpl();
    ~CaptureFactoryImpl() override;

    AVE::VideoCaptureDevice *Create(const char *deviceId) override;
    void Destroy(AVE::VideoCaptureDevice *device) override;
};
