/*
 * Publishes the teacher's camera or screen through the kit. Camera start turns sending on, sets a
 * 640 x 480 encode size and role 1, logs in to the channel named by the class id and hands the
 * widget to VideoFunction. Screen sharing goes through the owned capture thread, whose signals
 * this object relays. Each stop turns sending off, stops publishing and logs out.
 */
#include "AudioVideoFunction/TeacherMedia.h"

#include <string>

#include <QtGlobal>

#include "AudioVideoFunction/VideoFunction.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "getScreen/getScreenData.h"

TeacherMedia::TeacherMedia(getScreenData *captureThread, QObject *parent)
    : ClassMediaServer(parent)
    , m_capture(captureThread ? captureThread : new getScreenData)
{
    connect(m_capture, SIGNAL(signal_shareScreenStart()), this, SIGNAL(signal_shareScreenStart()));
    connect(m_capture, SIGNAL(signal_shareScreenEnd()), this, SIGNAL(signal_shareScreenEnd()));
    connect(m_capture, SIGNAL(signal_shareScreenCancal(bool)), this, SIGNAL(signal_shareScreenCancal(bool)));
    connect(VideoFunction::Instance(), SIGNAL(signal_CameraLoadScuess(bool)), this,
            SIGNAL(signal_CameraLoadScuess(bool)));
}

TeacherMedia::~TeacherMedia()
{
    delete m_capture;
}

TeacherMedia *TeacherMedia::Instance()
{
    static TeacherMedia *instance = new TeacherMedia;
    return instance;
}

bool TeacherMedia::CameraStart(QWidget *widget)
{
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    const std::string channel = std::to_string(m_classId);
    kit->SetVideoSending(true);
    kit->SetVideoEncodeResolution(640, 480);
    kit->SetRole(1);
    kit->LoginChannel(channel.c_str(), 1);
    qWarning("TeacherMedia::CameraStart 93  老师端开启摄像头");
    // The result is the camera's: it may be false after the login has already happened.
    return VideoFunction::Instance()->cameraStart(widget);
}

bool TeacherMedia::CameraStop()
{
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    kit->SetVideoSending(false);
    VideoFunction::Instance()->cameraStop();
    kit->StopPublish(0);
    kit->LogoutChannel();
    return true;
}

bool TeacherMedia::ScreenShareStart(unsigned int mode, QWidget *)
{
    if (!m_capture)
        return true;
    // Mode 1 picks an area, 2 or 3 a window (the mode is passed on); other modes do nothing, and
    // true comes back before any capture.
    if (mode == 1)
        m_capture->startAreaPicker();
    else if (mode == 2 || mode == 3)
        m_capture->startWindowPicker(int(mode));
    return true;
}

bool TeacherMedia::ScreenShareStop()
{
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    kit->SetVideoSending(false);
    qWarning("TeacherMedia::ScreenShareStop   老师端关闭分享");
    if (m_capture)
        m_capture->stopCapture();
    kit->StopPublish(0);
    kit->LogoutChannel();
    return true;
}

bool TeacherMedia::DeleteMediaServer()
{
    // Both stops log out of the channel.
    ScreenShareStop();
    CameraStop();
    return true;
}

void TeacherMedia::setId(int classId)
{
    m_classId = classId;
}

void TeacherMedia::setParams(int a, int b)
{
    m_paramA = a;
    m_paramB = b;
}
