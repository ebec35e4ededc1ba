#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <QObject>

#include "MediaCommon/AudioChunk.h"

class CameraView;
class CSampleGrabberCB;
class QWidget;
class codeFrame;
namespace qxcamera {
class CameraDevice;
}

// The process-wide camera. It opens the chosen camera (the capture "graph":
// the device at its size, with the frame callback), previews it in up to two
// widgets (the lesson window's and the device test's) and, while a lesson
// camera runs, feeds its frames through its own frame pump to the live kit.
//
// Threads: the public calls belong to the GUI thread; frames arrive on the
// camera's thread (CSampleGrabberCB), which reads the running flags and
// pushes into the previews under the preview lock.
class VideoFunction : public QObject
{
    Q_OBJECT
public:
    // Frames handed to the pump per second at most.
    static constexpr int FrameRate = 20;

    // Builds nothing: Instance() builds the graph of camera 0 once created.
    explicit VideoFunction(QObject *parent = nullptr);
    ~VideoFunction() override;

    // Created on first use (with the graph of camera 0) and never deleted.
    static VideoFunction *Instance();
    // Makes another object the process-wide camera (tests); null goes back
    // to creating the default on the next Instance(). Not owned.
    static void setInstance(VideoFunction *camera);

    // Registers the camera backend's cameras as the live kit's video devices
    // and as the device lists' cameras (at start-up, before the kit starts).
    static void registerCameraLists();

    // Opens the camera at that index of the device lists at its size: 1280 x
    // 720 when it offers that, else its own. The kit's encode size follows.
    // False when there is no such camera or it cannot be used.
    bool buildGraph(int index);

    // Starts the lesson camera with its preview in the widget; the result
    // also arrives as signal_CameraLoadScuess.
    virtual bool cameraStart(QWidget *widget);
    virtual void cameraStop();
    // The device test's camera check: a preview of camera `index` in the
    // widget. While the lesson camera runs it only adds its preview to the
    // running capture. The result arrives as signal_CameraLoadScuess before
    // the call returns; after a failure isTestRunning() stays set until
    // cameraTestStop().
    virtual void cameraTestStart(QWidget *widget, int index);
    virtual void cameraTestStop();

    int cameraIndex() const { return m_cameraIndex; }
    int frameWidth() const { return m_width.load(); }
    int frameHeight() const { return m_height.load(); }
    bool isLessonRunning() const { return m_lessonRunning.load(); }
    bool isTestRunning() const { return m_testRunning.load(); }
    bool isCapturing() const;
    CameraView *lessonView() const { return m_lessonView; }
    CameraView *testView() const { return m_testView; }
    codeFrame *pump() const { return m_pump; }

signals:
    void signal_CameraLoadScuess(bool loaded);

private:
    friend class CSampleGrabberCB;

    struct Choice {
        int index = -1;
        std::string key;
    };
    Choice lookupCamera(int index) const;
    void releaseGraph();
    bool runGraph();
    void stopGraph();
    CameraView *makeView(QWidget *widget, CameraView *VideoFunction::*slot);
    void dropView(CameraView *VideoFunction::*slot);

    std::unique_ptr<qxcamera::CameraDevice> m_device;
    std::unique_ptr<CSampleGrabberCB> m_callback;
    std::atomic<int> m_width{0};
    std::atomic<int> m_height{0};
    const int m_frameRate = FrameRate;
    codeFrame *m_pump = nullptr; // owned
    FrameRecord m_current;       // the camera's thread only

    std::mutex m_viewMutex; // the two preview pointers, against the callback
    CameraView *m_lessonView = nullptr;
    CameraView *m_testView = nullptr;

    std::atomic<bool> m_testRunning{false};
    std::atomic<bool> m_lessonRunning{false};
    int m_cameraIndex = 0;
};
