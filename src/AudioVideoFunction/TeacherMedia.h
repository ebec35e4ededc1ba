#pragma once

#include "AudioVideoFunction/ClassMediaServer.h"

class getScreenData;

// The teacher's media: publish the camera, or share a screen area or a
// window through the capture thread.
class TeacherMedia : public ClassMediaServer
{
    Q_OBJECT
public:
    // The capture thread is taken over for the life of the object; null
    // makes the default one. Its signals and the camera's load signal are
    // relayed as this object's own.
    explicit TeacherMedia(getScreenData *captureThread = nullptr, QObject *parent = nullptr);
    ~TeacherMedia() override;

    // Created on first use and kept for the life of the process.
    static TeacherMedia *Instance();

    bool DeleteMediaServer() override;
    bool ScreenShareStart(unsigned int mode, QWidget *widget) override;
    bool ScreenShareStop() override;
    bool CameraStart(QWidget *widget) override;
    bool CameraStop() override;
    void setId(int classId) override;
    void setParams(int a, int b) override;

    int classId() const { return m_classId; }
    getScreenData *captureThread() const { return m_capture; }

signals:
    void signal_shareScreenStart();
    void signal_shareScreenEnd();
    void signal_shareScreenCancal(bool);
    void signal_CameraLoadScuess(bool);

private:
    getScreenData *m_capture = nullptr;
    int m_classId = 0;
    int m_paramA = 0;
    int m_paramB = 0;
};
