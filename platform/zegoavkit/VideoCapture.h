#pragma once

#include <cstdint>

// External video capture: the program hands the kit a factory; the kit
// creates a device from it and starts the device with a client of its own,
// to which the program then delivers frames.
namespace AVE {

enum VideoPixelFormat {
    PIXEL_FORMAT_UNKNOWN = 0,
    PIXEL_FORMAT_I420 = 1,
};

// Seven 32-bit ints: size, four plane strides, pixel format.
struct VideoCaptureFormat {
    int width = 0;
    int height = 0;
    int strides[4] = {0, 0, 0, 0};
    int pixel_format = PIXEL_FORMAT_UNKNOWN;
};

// Operations a capture device may support; the program answers 0 to all.
class SupportsVideoCapture
{
public:
    virtual int Reserved1(int) = 0;
    virtual int Reserved2(int, int) = 0;
    virtual int Reserved3(int) = 0;
    virtual int Reserved4(int) = 0;
    virtual int Reserved5(int) = 0;
    virtual int Reserved6(int) = 0;
    virtual int Reserved7(int) = 0;
    virtual int Reserved8() = 0;
    virtual int Reserved9() = 0;
    virtual int Reserved10(int) = 0;
    virtual int Reserved11() = 0;
    virtual int Reserved12(uint32_t) = 0;

protected:
    virtual ~SupportsVideoCapture() = default;
};

class VideoCaptureDevice : public SupportsVideoCapture
{
public:
    // The kit's side of a started device.
    class Client
    {
    public:
        // A frame: bytes (the caller keeps them), length, format, timestamp
        // in units of 1/scale seconds.
        virtual void OnFrame(const char *data, int length, const VideoCaptureFormat &format,
                             uint64_t timestamp, unsigned int scale) = 0;
        virtual void Reserved2() {}
        virtual void Reserved3() {}
        // The device lets go of the client; no frame follows.
        virtual void Release() = 0;

    protected:
        virtual ~Client() = default;
    };

    virtual void AllocateAndStart(Client *client) = 0;
    virtual void StopCapture() = 0;
    virtual int Reserved15() = 0;
    virtual int Reserved16() = 0;

    virtual ~VideoCaptureDevice() = default;
};

// A device that answers 0 to every optional operation, as the program's
// devices do; a device of its own implements the start, stop and frames.
class NullVideoCaptureDevice : public VideoCaptureDevice
{
public:
    int Reserved1(int) override { return 0; }
    int Reserved2(int, int) override { return 0; }
    int Reserved3(int) override { return 0; }
    int Reserved4(int) override { return 0; }
    int Reserved5(int) override { return 0; }
    int Reserved6(int) override { return 0; }
    int Reserved7(int) override { return 0; }
    int Reserved8() override { return 0; }
    int Reserved9() override { return 0; }
    int Reserved10(int) override { return 0; }
    int Reserved11() override { return 0; }
    int Reserved12(uint32_t) override { return 0; }
    int Reserved15() override { return 0; }
    int Reserved16() override { return 0; }
};

class VideoCaptureFactory
{
public:
    virtual ~VideoCaptureFactory() = default;
    virtual VideoCaptureDevice *Create(const char *deviceId) = 0;
    virtual void Destroy(VideoCaptureDevice *device) = 0;
};

} // namespace AVE
