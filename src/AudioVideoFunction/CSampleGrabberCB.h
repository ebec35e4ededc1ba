#pragma once

class VideoFunction;

// Receives the camera's frames on the camera's own thread and hands them on:
// to the previews, and to the frame pump while a lesson camera runs. It
// keeps no count of references: the camera object owns it.
class CSampleGrabberCB
{
public:
    // The answer to an interface query: none is offered.
    static constexpr long NoInterface = 0x80004002L;

    explicit CSampleGrabberCB(VideoFunction *owner);
    virtual ~CSampleGrabberCB();

    virtual long QueryInterface(const void *iid, void **object);
    virtual unsigned long AddRef();
    virtual unsigned long Release();
    virtual long SampleCB(double sampleTime, void *sample);
    // One frame of 24-bit BGR, rows bottom-up, `stride` bytes apart (0:
    // width * 3). Turned into RGB in place and handed on; a frame shorter
    // than the connected size needs is dropped. Returns 1.
    virtual long BufferCB(double sampleTime, unsigned char *buffer, long length, int stride = 0);
    // Whether the next buffers are in R, G, B order already (no swap needed).
    // Set on the camera's thread before each buffer.
    void setSourceRgb(bool rgb) { m_sourceRgb = rgb; }

private:
    VideoFunction *m_owner;
    bool m_sourceRgb = false;
};
