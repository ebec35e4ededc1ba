/*
 * Joins the lesson's channel as a viewer and plays the teacher's stream into a widget through the
 * kit; screen sharing uses the same start and stop steps. The channel name comes from the class id
 * given to setId, so setId comes before starting.
 */
#include "AudioVideoFunction/StudentMedia.h"

#include <string>

#include <QWidget>
#include <QtGlobal>

#include "ZEGO-SDK/src/CZegoSDKInterface.h"

StudentMedia::StudentMedia(QObject *parent)
    : ClassMediaServer(parent)
{
    qWarning("学生端 流媒体 ，构造函数 完成");
}

StudentMedia::~StudentMedia() = default;

StudentMedia *StudentMedia::Instance()
{
    static StudentMedia *instance = nullptr;
    if (!instance) {
        instance = new StudentMedia;
        qWarning("学生端 流媒体 ，创建完成");
    }
    return instance;
}

bool StudentMedia::CameraStart(QWidget *widget)
{
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    // The channel name is the decimal class id: 1234 gives "1234".
    const std::string channel = std::to_string(m_classId);
    kit->SetChannel(m_classId);
    kit->SetRole(0);
    // winId() gives the widget a native window of its own, which the kit
    // plays into.
    void *view = widget ? reinterpret_cast<void *>(widget->winId()) : nullptr;
    // A null widget gives a null view.
    kit->SetView(view, 0);
    kit->SetViewMode(0, 0);
    kit->LoginChannel(channel.c_str(), 1);
    kit->SetPlayVolume(100);
    kit->SetAutoReplay(true);
    return true;
}

bool StudentMedia::ScreenShareStart(unsigned int, QWidget *widget)
{
    qWarning("开始分享屏幕， 编解码开始");
    return CameraStart(widget);
}

bool StudentMedia::CameraStop()
{
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    const std::string channel = std::to_string(m_classId);
    // Auto replay goes off before the stream stops and the channel is left.
    kit->SetAutoReplay(false);
    kit->StopLessonStream(channel.c_str());
    kit->LogoutChannel();
    return true;
}

bool StudentMedia::ScreenShareStop()
{
    return CameraStop();
}

bool StudentMedia::DeleteMediaServer()
{
    qWarning("删除流媒体服务");
    // ScreenShareStop forwards to CameraStop, so the stop sequence runs twice.
    CameraStop();
    ScreenShareStop();
    return true;
}

void StudentMedia::setId(int classId)
{
    m_classId = classId;
}

void StudentMedia::setParams(int a, int b)
{
    m_paramA = a;
    m_paramB = b;
}
