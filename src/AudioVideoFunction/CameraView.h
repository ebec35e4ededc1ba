#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "MediaCommon/AudioChunk.h"
#include "MediaCommon/ChunkRing.h"

class QHBoxLayout;
class QTimer;

// A camera preview inside a given widget: frames are queued from the
// camera's thread and the front one is painted every 28 ms, upright and
// aspect-fit. While its window is minimised or hidden one queued frame is
// dropped per tick instead, so the queue does not grow.
class CameraView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TickMs = 28;
    // The last drawn frame is kept in a buffer of this size; a longer frame
    // is skipped and the previous one stays on show.
    static constexpr int LastFrameBytes = 10000000;

    // Lays itself into the parent with a margin of 6, filling it.
    explicit CameraView(QWidget *parent);
    ~CameraView() override;

    // Queues a copy of one frame: 24-bit RGB, rows bottom-up (one producer
    // thread).
    void pushFrame(const FrameRecord &frame);

    // Runs first thing in the destructor, so that a producer can stop
    // pushing before the queue goes (the hook may wait for it).
    void setDetachHook(std::function<void()> hook);
    // Stops showing and leaves the parent's layout (GUI thread); the view is
    // then only waiting to be deleted.
    void detach();

    int queued() const { return m_ring.count(); }
    // The frame on show: 0 x 0 before the first.
    QSize frameSize() const { return QSize(m_lastWidth, m_lastHeight); }
    int framesDrawn() const { return m_drawn; }
    // Where the picture is drawn: the view's rectangle fitted to the frame's
    // aspect, centred.
    QRect pictureRect() const;

public slots:
    void updateView();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChunkRing<FrameRecord> m_ring;
    std::unique_ptr<unsigned char[]> m_last;
    int m_lastLength = 0;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
    int m_drawn = 0;
    QImage m_image;
    const FrameRecord *m_front = nullptr;
    QTimer *m_timer = nullptr;
    // The layout made in the parent; it goes with the parent when the
    // parent is deleted first.
    QPointer<QHBoxLayout> m_layout;
    std::function<void()> m_detachHook;
};
