#include "AudioVideoFunction/CSampleGrabberCB.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "AudioVideoFunction/CameraView.h"
#include "AudioVideoFunction/VideoFunction.h"
#include "getScreen/codeFrame.h"

CSampleGrabberCB::CSampleGrabberCB(VideoFunction *owner)
    : m_owner(owner)
{
}

CSampleGrabberCB::~CSampleGrabberCB() = default;

long CSampleGrabberCB::QueryInterface(const void *, void **object)
{
    if (object)
        *object = nullptr;
    return NoInterface;
}

unsigned long CSampleGrabberCB::AddRef()
{
    return 0;
}

unsigned long CSampleGrabberCB::Release()
{
    return 0;
}

long CSampleGrabberCB::SampleCB(double, void *)
{
    return 0;
}

long CSampleGrabberCB::BufferCB(double, unsigned char *buffer, long length, int stride)
{
    VideoFunction *vf = m_owner;
    const int width = vf->m_width.load(), height = vf->m_height.load();
    if (!buffer || width <= 0 || height <= 0)
        return 1;
    const long rowBytes = long(width) * 3;
    const long rowStride = stride > 0 ? stride : rowBytes;
    // Every row the swap and the consumers read must be inside the buffer.
    if (rowStride < rowBytes || length < rowStride * (height - 1) + rowBytes || length < rowBytes * height)
        return 1;

    // BGR to RGB, row by row; the rows stay bottom-up. A source that wrote
    // R, G, B already is passed on as it is.
    for (int r = 0; r < height && !m_sourceRgb; ++r) {
        unsigned char *p = buffer + long(r) * rowStride;
        for (int x = 0; x < width; ++x, p += 3)
            std::swap(p[0], p[2]);
    }
    vf->m_current = FrameRecord{buffer, int(length), width, height, 0};
    {
        // Held while pushing: a preview is detached under this lock before
        // it is deleted.
        std::lock_guard<std::mutex> lock(vf->m_viewMutex);
        if (vf->m_testView)
            vf->m_testView->pushFrame(vf->m_current);
        if (vf->m_lessonView)
            vf->m_lessonView->pushFrame(vf->m_current);
    }
    if (vf->m_pump && vf->m_lessonRunning.load()) {
        vf->m_pump->pushFrame(buffer, int(length), width, height, 0);
        // Limits the published camera to about 20 frames a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 / vf->m_frameRate));
    }
    return 1;
}
