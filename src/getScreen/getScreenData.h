#pragma once

#include <atomic>

#include <QThread>

// The screen and window capture thread of the teacher's shares. The teacher
// role creates one for the life of the process and drives it through the
// three operations below; its signals tell the role when a share starts,
// ends or is cancelled in a picker.
class getScreenData : public QThread
{
    Q_OBJECT
public:
    explicit getScreenData(QObject *parent = nullptr);
    ~getScreenData() override;

    // Opens the area picker; the share starts when the user confirms.
    virtual void startAreaPicker();
    // Opens the window picker for a share of the given kind (2 client area,
    // 3 the screen under the window).
    virtual void startWindowPicker(int kind);
    // Ends a running capture.
    virtual void stopCapture();

signals:
    void signal_shareScreenStart();
    void signal_shareScreenEnd();
    void signal_shareScreenCancal(bool);

protected:
    void run() override;

    // 1 idle or paused, 3 capture, 2 stop.
    std::atomic<int> m_runState{1};
};
