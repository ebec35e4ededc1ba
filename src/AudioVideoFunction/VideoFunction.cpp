#include "AudioVideoFunction/VideoFunction.h"

#include <QtGlobal>

namespace {
VideoFunction *g_camera = nullptr;
}

VideoFunction::VideoFunction(QObject *parent)
    : QObject(parent)
{
}

VideoFunction::~VideoFunction()
{
    if (g_camera == this)
        g_camera = nullptr;
}

VideoFunction *VideoFunction::Instance()
{
    if (!g_camera)
        g_camera = new VideoFunction;
    return g_camera;
}

void VideoFunction::setInstance(VideoFunction *camera)
{
    g_camera = camera;
}

bool VideoFunction::cameraStart(QWidget *)
{
    // No camera backend yet: the start is refused as for a missing camera.
    qWarning("VideoFunction::cameraStart 147  发射摄像头加载失败消息");
    emit signal_CameraLoadScuess(false);
    return false;
}

void VideoFunction::cameraStop()
{
}
