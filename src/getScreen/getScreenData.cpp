/*
 * Carries a screen share from the pick to the teardown. It makes the area or window picker and
 * turns its report into a capture area and a share frame. A capture thread then grabs the area, or
 * the window's client area, about 20 times a second, draws the cursor, flips the rows bottom-up
 * and pushes them into the BGRA frame pump. The area, window, setup flag and last window rectangle
 * sit under m_mutex; the run state, kind and cleanup flags are atomics. Teardown is requested by
 * storing Stop and completed by finishShare on the GUI thread once the thread has ended.
 */
#include "getScreen/getScreenData.h"

#include "platform/os/QueuedCall.h"

#include <algorithm>
#include <cstring>

#include <QImage>
#include <QMetaObject>
#include <QtGlobal>

#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "getScreen/AreaWindowShareWidget.h"
#include "getScreen/SelectWindow.h"
#include "getScreen/ShareGeometry.h"
#include "getScreen/codeFrame.h"
#include "getScreen/selectArea.h"
#include "platform/screen/ScreenSource.h"
#include "platform/screen/X11ScreenSource.h"

namespace {
constexpr int FrameRate = 20;
constexpr unsigned long JoinTimeoutMs = 3000;
} // namespace

// Without a source, the X11 source is used. The pump is owned raw and deleted in the destructor.
getScreenData::getScreenData(std::shared_ptr<qxscreen::ScreenSource> source, QObject *parent)
    : QThread(parent)
    , m_source(source ? std::move(source) : std::make_shared<qxscreen::X11ScreenSource>())
    , m_pump(new codeFrame(codeFrame::ScreenBGRA))
{
}

getScreenData::~getScreenData()
{
    // The thread must be joined, and the fence marked, before the pump and widgets it used are
    // deleted. The QPointers skip widgets already gone, including frames that were only scheduled
    // for deleteLater.
    m_runState.store(Stop);
    wait();
    m_joinFence.joined();
    delete m_pump;
    delete m_areaPicker.data();
    delete m_windowPicker.data();
    delete m_areaFrame.data();
    delete m_windowFrame.data();
    for (const QPointer<AreaWindowShareWidget> &frame : m_closingFrames)
        delete frame.data();
}

QRect getScreenData::area() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shared.area;
}

bool getScreenData::setupPending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shared.setupPending;
}

selectArea *getScreenData::areaPicker() const
{
    return m_areaPicker.data();
}

SelectWindow *getScreenData::windowPicker() const
{
    return m_windowPicker.data();
}

AreaWindowShareWidget *getScreenData::areaFrame() const
{
    return m_areaFrame.data();
}

AreaWindowShareWidget *getScreenData::windowFrame() const
{
    return m_windowFrame.data();
}

void getScreenData::startAreaPicker()
{
    // A running share is stopped and torn down first, so a new pick always begins with the capture
    // thread ended.
    if (isRunning())
        stopCapture();
    delete m_areaPicker.data();
    m_areaPicker = new selectArea(m_source.get());
    connect(m_areaPicker, SIGNAL(signal_sendPos(uint, uint, uint, uint)), this,
            SLOT(slot_getScreen(uint, uint, uint, uint)));
    connect(m_areaPicker, SIGNAL(signal_cancal(bool)), this, SIGNAL(signal_shareScreenCancal(bool)));
}

void getScreenData::startWindowPicker(int kind)
{
    if (isRunning())
        stopCapture();
    // The requested kind is kept until slot_getWindow decides between a client-area share and a
    // window share.
    m_requestedKind.store(kind);
    delete m_windowPicker.data();
    m_windowPicker = new SelectWindow(m_source.get());
    connect(m_windowPicker, SIGNAL(signal_sendWindow(WId)), this, SLOT(slot_getWindow(WId)));
    connect(m_windowPicker, SIGNAL(signal_cancal(bool)), this, SIGNAL(signal_shareScreenCancal(bool)));
}

void getScreenData::stopCapture()
{
    m_runState.store(Stop);
    // The capture thread itself (a vanished window) only sets the state.
    if (QThread::currentThread() == this)
        return;
    // If the join succeeds, run() has set the cleanup flag, so the finishShare below does the
    // teardown now, and the copy queued by run() later finds the flag cleared. On a timeout,
    // finishShare finds the thread running and returns; the thread sets the flag again and queues
    // finishShare when it ends.
    if (wait(JoinTimeoutMs))
        m_joinFence.joined();
    else
        qWarning("getScreenData: capture thread did not stop in time");
    finishShare();
}

void getScreenData::slot_getScreen(uint x, uint y, uint width, uint height)
{
    const QRect requested{int(x), int(y), int(width), int(height)};
    // On a 1920 x 1080 screen at (0, 0), a request of (1900, 1000, 100, 100) clips to 20 x 80 and
    // becomes 16 x 80.
    const QRect area = ShareGeometry::captureArea(requested, m_source->primaryScreenRect());
    if (area.isNull()) {
        // Nothing of it lies on the screen: undo the picker's publishing and
        // report a cancel, so the lesson window is not left marked as sharing.
        CZegoSDKInterface::GetInstance()->SetVideoSending(false);
        CZegoSDKInterface::GetInstance()->StopPublish(0);
        if (m_areaPicker)
            m_areaPicker->deleteLater();
        m_areaPicker = nullptr;
        emit signal_shareScreenCancal(false);
        return;
    }
    CZegoSDKInterface::GetInstance()->SetVideoEncodeResolution(area.width(), area.height());
    // The kind is set, and the window cleared, before setArea, so setArea places the frame by the
    // area and not by a window.
    m_kind.store(Area);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shared.window = 0;
    }
    setArea(area);

    delete m_areaFrame.data();
    m_areaFrame = new AreaWindowShareWidget(m_source.get());
    // Mode 1 is the area frame. Its resize reports feed slot_changeScreen, which moves the capture
    // area.
    m_areaFrame->setShareMode(1);
    m_areaFrame->placeAround(ShareGeometry::frameAround(area));
    connect(m_areaFrame, SIGNAL(signal_sendPos(uint, uint, uint, uint)), this,
            SLOT(slot_changeScreen(uint, uint, uint, uint)));
    connect(m_areaFrame, SIGNAL(signal_closeBoard()), this, SIGNAL(signal_shareScreenEnd()));
    m_areaFrame->show();

    // The picker is still emitting the signal that called this slot, so it is deleted later, not
    // at once.
    if (m_areaPicker)
        m_areaPicker->deleteLater();
    m_areaPicker = nullptr;
    startShare();
}

void getScreenData::slot_getWindow(WId window)
{
    // Every kind other than Client is shared as a window area.
    m_kind.store(m_requestedKind.load() == Client ? Client : WindowArea);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shared.window = window;
        // Clearing the last rectangle makes the first checkWindow always compute an area.
        m_lastWindow = QRect();
    }
    m_pausedByMinimize.store(false);
    // The encode size comes from the whole window rectangle. For example, 2001 x 1200 gives 1920 x
    // 1080.
    const QSize encode = ShareGeometry::windowEncodeSize(m_source->windowRect(window).size());
    CZegoSDKInterface::GetInstance()->SetVideoEncodeResolution(encode.width(), encode.height());

    delete m_windowFrame.data();
    m_windowFrame = new AreaWindowShareWidget(m_source.get());
    m_windowFrame->setShareMode(0);
    connect(m_windowFrame, SIGNAL(signal_closeBoard()), this, SIGNAL(signal_shareScreenEnd()));
    m_windowFrame->show();

    if (m_windowPicker)
        m_windowPicker->deleteLater();
    m_windowPicker = nullptr;

    // checkWindow computes the first area before the thread starts. For a window that has already
    // vanished, stopCapture leaves the state at Stop, and no share is started.
    if (!checkWindow() && m_runState.load() == Stop)
        return;
    startShare();
}

void getScreenData::slot_changeScreen(uint x, uint y, uint width, uint height)
{
    const int w = int(width), h = int(height);
    // Too-small reports are turned away before clipping; these are the same limits captureArea
    // applies.
    if (w <= 8 || h <= 2)
        return;
    const QRect area = ShareGeometry::captureArea(QRect(int(x), int(y), w, h), m_source->primaryScreenRect());
    if (area.isNull())
        return;
    CZegoSDKInterface::GetInstance()->SetVideoEncodeResolution(area.width(), area.height());
    setArea(area);
}

void getScreenData::startShare()
{
    if (isRunning())
        return;
    // The flag is cleared so that a finishShare still queued from an earlier run does not delete
    // this share's new frames.
    m_cleanupDue.store(false);
    emit signal_shareScreenStart();
    // Capture is stored before start(), so the new loop does not see a leftover Stop and exit at
    // once.
    m_runState.store(Capture);
    start(QThread::InheritPriority);
    m_pump->startEncode();
}

void getScreenData::setArea(const QRect &requested)
{
    // The width is made even again, so 1001 becomes 1000; the height is kept as given.
    const QRect area(requested.x(), requested.y(), requested.width() & ~1, requested.height());
    WId window;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shared.area = area;
        // The flag makes the next captureOnce reset its buffer, even when the size has not
        // changed.
        m_shared.setupPending = true;
        window = m_shared.window;
    }
    // A client-area share captures in client coordinates: its frame goes
    // around the window itself.
    const QRect frameRect = m_kind.load() == Client ? m_source->windowRect(window) : area;
    if (frameRect.isNull())
        return;
    // Widgets only on the GUI thread.
    const auto place = [this, frameRect] {
        if (m_windowFrame)
            m_windowFrame->placeAround(ShareGeometry::frameAround(frameRect));
    };
    // When called from the capture thread through checkWindow, the placement is queued to the GUI
    // thread with the rectangle captured by value.
    if (QThread::currentThread() == thread())
        place();
    else
        queueCall(this, place);
}

bool getScreenData::checkWindow()
{
    WId window;
    QRect last;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        window = m_shared.window;
        last = m_lastWindow;
    }
    // On the capture thread only Stop is stored, and run() handles the cleanup. On the GUI thread
    // the cleanup is marked due and the capture is stopped here.
    if (!m_source->windowExists(window)) {
        if (QThread::currentThread() == this) {
            m_runState.store(Stop);
        } else {
            m_cleanupDue.store(true);
            stopCapture();
        }
        emit signal_shareScreenEnd();
        return false;
    }
    if (m_source->isMinimized(window)) {
        // The compare-exchange pauses only a share that is capturing, so a Stop is never
        // overwritten. The resume undoes only a pause this method made.
        int expected = Capture;
        if (m_runState.compare_exchange_strong(expected, Idle))
            m_pausedByMinimize.store(true);
    } else if (m_pausedByMinimize.load()) {
        int expected = Idle;
        if (m_runState.compare_exchange_strong(expected, Capture))
            m_pausedByMinimize.store(false);
    }

    if (m_kind.load() == WindowArea) {
        const QRect rect = m_source->windowRect(window);
        // m_lastWindow changes only after captureArea succeeds, so a window that is too small is
        // retried on every pass.
        if (rect == last)
            return true;
        const QRect area = ShareGeometry::captureArea(rect, m_source->primaryScreenRect());
        if (area.isNull())
            return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastWindow = rect;
        }
        setArea(area);
        return true;
    }
    const QSize client = m_source->clientSize(window);
    // QRect() has the size 0 x 0, so without the isNull test a 0 x 0 client would match a cleared
    // last rectangle.
    if (client == last.size() && !last.isNull())
        return true;
    const QRect area = ShareGeometry::clientArea(client);
    if (area.isNull())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The rectangle is stored at the origin, so later passes compare only the client size.
        m_lastWindow = QRect(QPoint(0, 0), client);
    }
    setArea(area);
    return true;
}

void getScreenData::run()
{
    while (m_runState.load() != Stop) {
        CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
        // Frames are grabbed only while the kit is both sending and publishing; otherwise the loop
        // polls every 5 ms.
        if (kit->IsVideoSending() && kit->IsPublishing()) {
            if (m_kind.load() != Area && !checkWindow()) {
                // Not this pass (gone, or too small): do not spin.
                if (m_runState.load() != Stop)
                    msleep(20);
                continue;
            }
            // A share paused by minimising (Idle) falls through to the 5 ms poll.
            if (m_runState.load() == Capture) {
                Shared s;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    s = m_shared;
                    // The flag is cleared once copied, so each setArea resets the buffer for
                    // exactly one frame.
                    m_shared.setupPending = false;
                }
                captureOnce(s);
                // 1000 / 20 = 50 ms are slept after each grab, so there are at most 20 frames per
                // second, fewer when grabbing is slow.
                msleep(1000 / FrameRate);
                continue;
            }
        }
        msleep(5);
    }
    // The pump's loop ends and its ring is cleared. The widget cleanup is flagged and queued to
    // the GUI thread, and the fence is marked last.
    m_pump->stopEncode();
    m_cleanupDue.store(true);
    queueCall(this, [this] { finishShare(); });
    m_joinFence.leaving();
}

void getScreenData::captureOnce(const Shared &s)
{
    if (s.area.isEmpty())
        return;
    const int kind = m_kind.load();
    QImage image;
    // The cursor is moved into image coordinates: relative to the window's top-left for a client
    // share, otherwise to the area's top-left.
    QPoint cursor = m_source->cursorPos();
    if (kind == Client) {
        image = m_source->grabClient(s.window);
        cursor -= m_source->windowRect(s.window).topLeft();
    } else {
        image = m_source->grabArea(s.area);
        cursor -= s.area.topLeft();
    }
    if (image.isNull())
        return;
    // Other formats are converted, so that every pixel is the 4 bytes the row copy assumes.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    qxscreen::drawCursorArrow(image, cursor);

    const int w = s.area.width(), h = s.area.height();
    // The buffer is zero-filled on a reset, so any part the grabbed image does not cover stays
    // black.
    if (s.setupPending || m_bufferArea.size() != s.area.size()) {
        m_buffer.assign(size_t(w) * 4 * h, 0);
        m_bufferArea = s.area;
    }
    // Bottom-up rows, as the pump expects of every source.
    const int rows = std::min(h, image.height());
    const size_t rowBytes = size_t(std::min(w, image.width())) * 4;
    for (int y = 0; y < rows; ++y)
        std::memcpy(m_buffer.data() + size_t(h - 1 - y) * w * 4, image.constScanLine(y), rowBytes);
    // A state change during the grab, such as a pause or a stop, drops this frame.
    if (m_runState.load() == Capture)
        m_pump->pushFrame(m_buffer.data(), int(m_buffer.size()), w, h, 0);
}

void getScreenData::finishShare()
{
    // The exchange clears the flag, so the cleanup runs at most once for each time the flag is
    // set, and never while the thread is still running.
    if (!m_cleanupDue.exchange(false) || isRunning())
        return;
    // Pointers to frames that have already been deleted are dropped before new ones are added.
    m_closingFrames.erase(std::remove_if(m_closingFrames.begin(), m_closingFrames.end(),
                                         [](const QPointer<AreaWindowShareWidget> &f) { return f.isNull(); }),
                          m_closingFrames.end());
    // Frames are deleted later and kept in m_closingFrames, so the destructor can still delete any
    // whose deletion has not yet run.
    for (const QPointer<AreaWindowShareWidget> &frame : {m_windowFrame, m_areaFrame}) {
        if (frame) {
            frame->deleteLater();
            m_closingFrames.push_back(frame);
        }
    }
    m_windowFrame = nullptr;
    m_areaFrame = nullptr;
    m_kind.store(None);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastWindow = QRect();
}
