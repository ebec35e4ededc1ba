#pragma once

#include <QObject>

class QWidget;

// The process-wide camera: it previews the teacher's camera in a widget and
// feeds its frames to the kit while a lesson camera runs.
class VideoFunction : public QObject
{
    Q_OBJECT
public:
    explicit VideoFunction(QObject *parent = nullptr);
    ~VideoFunction() override;

    // Created on first use and never deleted.
    static VideoFunction *Instance();
    // Makes another object the process-wide camera (tests); null goes back
    // to creating the default on the next Instance(). Not owned.
    static void setInstance(VideoFunction *camera);

    // Starts the lesson camera with its preview in the widget; the result
    // also arrives as signal_CameraLoadScuess.
    virtual bool cameraStart(QWidget *widget);
    virtual void cameraStop();

signals:
    void signal_CameraLoadScuess(bool loaded);
};
