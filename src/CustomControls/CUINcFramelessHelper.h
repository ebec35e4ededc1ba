#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;
class FramelessWidgetState;

// Where a point lies on a window's resize border. The four corners are
// combinations of two sides; onEdge is set when any side is.
struct EdgeHit {
    bool onEdge = false;
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool topLeft = false;
    bool bottomLeft = false;
    bool topRight = false;
    bool bottomRight = false;

    bool operator==(const EdgeHit &o) const;
    bool operator!=(const EdgeHit &o) const { return !(*this == o); }
};

// Lets the user move a frameless window by dragging it anywhere and resize it
// at its border. Attach a top-level widget; the helper watches its mouse
// events as an event filter and never consumes one, so the widget and its
// children still see every event.
//
// On X11 and offscreen the helper places the window itself. A Wayland client
// cannot place its own window, so there the drag is handed to the compositor
// (QWindow::startSystemMove / startSystemResize).
class CUINcFramelessHelper : public QObject
{
    Q_OBJECT
public:
    explicit CUINcFramelessHelper(QObject *parent = nullptr);
    ~CUINcFramelessHelper() override;

    // Once per widget: saves its window flags, switches mouse tracking and
    // hover events on and starts watching it. A second call changes nothing.
    void attachWidget(QWidget *widget);
    // Stops watching: mouse tracking and hover off, the saved window flags back
    // (a widget that was visible is shown again, since new flags hide it).
    void detachWidget(QWidget *widget);
    bool isAttached(const QWidget *widget) const;
    int attachedCount() const { return m_states.size(); }

    void setMovable(bool movable);
    bool movable() const { return m_movable; }
    void setResizable(bool resizable);
    bool resizable() const { return m_resizable; }
    // Drag an outline instead of the window; the window takes the outline's
    // geometry at the release.
    void setMoveOutline(bool on);
    bool moveOutline() const { return m_moveOutline; }
    void setResizeOutline(bool on);
    bool resizeOutline() const { return m_resizeOutline; }

    // The border width is one value for the whole process (5 at start); 0 is
    // ignored.
    static void setResizeBorder(int width);
    static int resizeBorder();

    // Where globalPos lies on the border of frame; every band is inclusive.
    static EdgeHit edgeHit(const QPoint &globalPos, const QRect &frame, int border);
    // The frame after dragging the side(s) of pressHit to globalPos. An
    // inverted result leaves frame as it is; a side that would make the
    // frame smaller than minSize goes back where it was. The maximum size
    // plays no part.
    static QRect resizedRect(const QRect &frame, const EdgeHit &pressHit, const QPoint &globalPos,
                             const QSize &minSize);
    // The resize cursor for a hit; Qt::ArrowCursor off the edges (the caller
    // then unsets its cursor).
    static Qt::CursorShape cursorFor(const EdgeHit &hit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void widgetDestroyed(QObject *object);
    void updateOutlines();
    void release(FramelessWidgetState *state, bool restore);
    void updateCursor(FramelessWidgetState *state, const QPoint &globalPos);
    void dragTo(FramelessWidgetState *state, const QPoint &globalPos);

    QHash<const QObject *, FramelessWidgetState *> m_states;
    bool m_movable = true;
    bool m_resizable = true;
    bool m_moveOutline = false;
    bool m_resizeOutline = false;
};
