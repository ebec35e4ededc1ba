#pragma once

#include <mutex>

#include "platform/zegoavkit/VideoCapture.h"

// The external capture device the kit creates from CaptureFactoryImpl: the
// program's I420 frames reach the kit through it. Frames delivered while the
// kit has not started it (or has stopped it) are dropped.
class VideoCaptureImageDevice : public AVE::NullVideoCaptureDevice
{
public:
    VideoCaptureImageDevice();
    ~VideoCaptureImageDevice() override;

    void AllocateAndStart(Client *client) override;
    void StopCapture() override;

    // Hands one planar I420 frame of width × height to the kit's client. The
    // data stays the caller's. Returns whether a client took it.
    bool DeliverFrame(const unsigned char *data, int length, int width, int height);

    // The frame pumps' way in: delivers to the device the kit currently has
    // (the last one a factory created and did not destroy). A device is never
    // destroyed while a frame is being delivered to it.
    static bool DeliverToCurrent(const unsigned char *data, int length, int width, int height);
    static bool HasCurrent();

    // The I420 format record for a frame of that size.
    static AVE::VideoCaptureFormat formatFor(int width, int height);

private:
    friend class CaptureFactoryImpl;
    static std::mutex &currentMutex();
    static VideoCaptureImageDevice *&current();

    std::mutex m_clientMutex;
    Client *m_client = nullptr;
};
