#pragma once

#include "AudioVideoFunction/ClassMediaServer.h"

// A viewer's media: log in to the lesson's channel and play the teacher's
// stream into a widget.
class StudentMedia : public ClassMediaServer
{
    Q_OBJECT
public:
    explicit StudentMedia(QObject *parent = nullptr);
    ~StudentMedia() override;

    // Created on first use and kept for the life of the process.
    static StudentMedia *Instance();

    bool DeleteMediaServer() override;
    bool ScreenShareStart(unsigned int mode, QWidget *widget) override;
    bool ScreenShareStop() override;
    bool CameraStart(QWidget *widget) override;
    bool CameraStop() override;
    void setId(int classId) override;
    void setParams(int a, int b) override;

    int classId() const { return m_classId; }

private:
    int m_classId = 0;
    int m_paramA = 0;
    int m_paramB = 0;
};
