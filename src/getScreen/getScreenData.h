#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QThread>
#include <QWindow>

#include "Common/JoinFence.h"

class AreaWindowShareWidget;
namespace qxscreen {
class ScreenSource;
}
class SelectWindow;
class codeFrame;
class selectArea;

// The screen and window capture thread of the teacher's shares. The teacher
// role creates one for the life of the process and drives it through the
// three operations below; its signals tell the role when a share starts,
// ends or is cancelled in a picker. While the kit wrapper reports video
// sending and a running publish it grabs about 20 pictures a second and
// pushes them, bottom-up BGRA, into its frame pump.
class getScreenData : public QThread
{
    Q_OBJECT
public:
    enum RunState { Idle = 1, Stop = 2, Capture = 3 };
    enum Kind { None = 0, Area = 1, Client = 2, WindowArea = 3 };

    // The desktop comes from `source` (the X11 one when null).
    explicit getScreenData(std::shared_ptr<qxscreen::ScreenSource> source = {}, QObject *parent = nullptr);
    ~getScreenData() override;

    // Opens the area picker; the share starts when the user confirms.
    virtual void startAreaPicker();
    // Opens the window picker for a share of the given kind (2 client area,
    // 3 the screen under the window).
    virtual void startWindowPicker(int kind);
    // Ends a running capture and joins the thread (bounded).
    virtual void stopCapture();

    int runState() const { return m_runState.load(); }
    int kind() const { return m_kind.load(); }
    QRect area() const;
    bool setupPending() const;
    codeFrame *pump() const { return m_pump; }
    selectArea *areaPicker() const;
    SelectWindow *windowPicker() const;
    AreaWindowShareWidget *areaFrame() const;
    AreaWindowShareWidget *windowFrame() const;

signals:
    void signal_shareScreenStart();
    void signal_shareScreenEnd();
    void signal_shareScreenCancal(bool);

public slots:
    void slot_getScreen(uint x, uint y, uint width, uint height);
    void slot_getWindow(WId window);
    void slot_changeScreen(uint x, uint y, uint width, uint height);

protected:
    void run() override;

private:
    struct Shared {
        QRect area;
        bool setupPending = false;
        WId window = 0;
    };

    void setArea(const QRect &area);
    // Follows the shared window; false when this pass must not capture.
    bool checkWindow();
    void startShare();
    // GUI thread: what the end of a share leaves to clean up.
    void finishShare();
    void captureOnce(const Shared &s);

    std::shared_ptr<qxscreen::ScreenSource> m_source;
    codeFrame *m_pump;
    std::atomic<int> m_runState{Idle};
    JoinFence m_joinFence;
    std::atomic<int> m_kind{None};
    std::atomic<int> m_requestedKind{None};
    std::atomic<bool> m_pausedByMinimize{false};
    mutable std::mutex m_mutex; // guards m_shared and m_lastWindow
    Shared m_shared;
    QRect m_lastWindow;

    // Capture thread only.
    std::vector<unsigned char> m_buffer;
    QRect m_bufferArea;

    // GUI thread only.
    QPointer<selectArea> m_areaPicker;
    QPointer<SelectWindow> m_windowPicker;
    QPointer<AreaWindowShareWidget> m_areaFrame;
    QPointer<AreaWindowShareWidget> m_windowFrame;
    // Frames of ended shares waiting for their deferred delete: they use the
    // screen source, so they go at the latest with this object.
    std::vector<QPointer<AreaWindowShareWidget>> m_closingFrames;
    std::atomic<bool> m_cleanupDue{false};
};
