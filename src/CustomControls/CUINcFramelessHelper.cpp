/*
 * Moves and resizes frameless top-level widgets by watching their mouse and hover events through
 * an event filter that never consumes them. attachWidget keeps one FramelessWidgetState per widget
 * in m_states. A left press records the border bands under the cursor and the cursor's offset from
 * the frame. Later moves either resize through resizedRect or move by that offset, and the release
 * clears the press. On Wayland the drag is handed to the compositor once per press; elsewhere the
 * widget, or an optional rubber-band outline, is placed directly.
 */
#include "CustomControls/CUINcFramelessHelper.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRubberBand>
#include <QWidget>
#include <QWindow>

namespace {

// Shared by every helper; setResizeBorder changes it for all of them at once.
int g_resizeBorder = 5;

// A prefix match, so platform names that start with wayland and add a suffix count too.
bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Converts a hit into the edge set that startSystemResize takes; a corner hit already has both of
// its sides set, so top-left gives TopEdge | LeftEdge.
Qt::Edges edgesOf(const EdgeHit &hit)
{
    Qt::Edges edges;
    if (hit.left)
        edges |= Qt::LeftEdge;
    if (hit.right)
        edges |= Qt::RightEdge;
    if (hit.top)
        edges |= Qt::TopEdge;
    if (hit.bottom)
        edges |= Qt::BottomEdge;
    return edges;
}

} // namespace

// What the helper keeps for one attached widget.
class FramelessWidgetState
{
public:
    // A QPointer, so release and the event filter can tell when the widget is already gone.
    QPointer<QWidget> widget;
    // The flags at attach time; they are put back on release only when they differ.
    Qt::WindowFlags savedFlags;
    bool leftPressed = false;
    bool cursorChanged = false;
    bool systemDragStarted = false; // Wayland: the compositor runs this drag
    // Cursor minus the frame's top-left at the press; a move puts the frame's top-left at the
    // cursor minus this.
    QPoint dragOffset;
    // pressHit picks the sides that a drag resizes; moveHit only picks the hover cursor.
    EdgeHit pressHit;
    EdgeHit moveHit;
    // Owned by the state and deleted with it; it exists only while an outline mode is on.
    QRubberBand *outline = nullptr;

    ~FramelessWidgetState() { delete outline; }
};

bool EdgeHit::operator==(const EdgeHit &o) const
{
    return onEdge == o.onEdge && left == o.left && right == o.right && top == o.top
        && bottom == o.bottom && topLeft == o.topLeft && bottomLeft == o.bottomLeft
        && topRight == o.topRight && bottomRight == o.bottomRight;
}

CUINcFramelessHelper::CUINcFramelessHelper(QObject *parent) : QObject(parent) {}

CUINcFramelessHelper::~CUINcFramelessHelper()
{
    // The map is emptied first and the loop works on its own copy of the pointers.
    const auto states = m_states.values();
    m_states.clear();
    for (FramelessWidgetState *state : states) {
        // A widget that owns this helper is being destroyed when the helper
        // goes with it: touching its flags then would act on a dying window.
        bool ancestor = false;
        for (QObject *o = parent(); o; o = o->parent()) {
            if (o == state->widget) {
                ancestor = true;
                break;
            }
        }
        // A widget that is an ancestor of the helper only loses the filter, tracking and hover;
        // every other widget also gets its saved flags back.
        release(state, !ancestor);
    }
}

void CUINcFramelessHelper::attachWidget(QWidget *widget)
{
    // A null widget or one already attached is ignored, so the flags saved at the first attach
    // stay.
    if (!widget || m_states.contains(widget))
        return;
    auto *state = new FramelessWidgetState;
    state->widget = widget;
    state->savedFlags = widget->windowFlags();
    widget->setMouseTracking(true);
    widget->setAttribute(Qt::WA_Hover, true);
    m_states.insert(widget, state);
    // Gives the new state an outline when an outline mode is already on.
    updateOutlines();
    widget->installEventFilter(this);
    // Lets widgetDestroyed drop the state when the widget is deleted without a detach.
    connect(widget, &QObject::destroyed, this, &CUINcFramelessHelper::widgetDestroyed);
}

void CUINcFramelessHelper::detachWidget(QWidget *widget)
{
    // take removes the entry, so a second detach finds nothing and does nothing.
    FramelessWidgetState *state = m_states.take(widget);
    if (state)
        release(state, true);
}

bool CUINcFramelessHelper::isAttached(const QWidget *widget) const
{
    return m_states.contains(widget);
}

void CUINcFramelessHelper::release(FramelessWidgetState *state, bool restore)
{
    QWidget *widget = state->widget;
    if (widget) {
        disconnect(widget, &QObject::destroyed, this, &CUINcFramelessHelper::widgetDestroyed);
        widget->removeEventFilter(this);
        widget->setMouseTracking(false);
        // Setting window flags hides a widget, so a widget that was visible is shown again
        // afterwards.
        if (restore && widget->windowFlags() != state->savedFlags) {
            const bool visible = widget->isVisible();
            widget->setWindowFlags(state->savedFlags);
            if (visible)
                widget->show();
        }
        widget->setAttribute(Qt::WA_Hover, false);
    }
    delete state;
}

void CUINcFramelessHelper::widgetDestroyed(QObject *object)
{
    // The widget is gone: forget it without touching it.
    FramelessWidgetState *state = m_states.take(object);
    if (state) {
        state->widget = nullptr;
        delete state;
    }
}

void CUINcFramelessHelper::setMovable(bool movable)
{
    m_movable = movable;
}

void CUINcFramelessHelper::setResizable(bool resizable)
{
    m_resizable = resizable;
}

void CUINcFramelessHelper::setMoveOutline(bool on)
{
    m_moveOutline = on;
    updateOutlines();
}

void CUINcFramelessHelper::setResizeOutline(bool on)
{
    m_resizeOutline = on;
    updateOutlines();
}

void CUINcFramelessHelper::updateOutlines()
{
    // One outline per state serves both modes; it exists while either mode is on and is deleted
    // when both are off.
    const bool wanted = m_moveOutline || m_resizeOutline;
    for (FramelessWidgetState *state : qAsConst(m_states)) {
        if (wanted && !state->outline) {
            // A rubber band without a parent is a top-level window, so it can lie anywhere on the
            // screen.
            state->outline = new QRubberBand(QRubberBand::Rectangle);
        } else if (!wanted && state->outline) {
            delete state->outline;
            state->outline = nullptr;
        }
    }
}

void CUINcFramelessHelper::setResizeBorder(int width)
{
    // A width of 0 leaves the current width in place.
    if (width != 0)
        g_resizeBorder = width;
}

int CUINcFramelessHelper::resizeBorder()
{
    return g_resizeBorder;
}

EdgeHit CUINcFramelessHelper::edgeHit(const QPoint &p, const QRect &frame, int border)
{
    const int l = frame.x();
    const int t = frame.y();
    const int w = frame.width();
    const int h = frame.height();
    EdgeHit hit;
    // Both ends of each band are inclusive. With frame x 100, width 400 and border 5, left covers
    // 100..105 and right covers 495..500, so x 500, one past the last pixel 499, still counts.
    hit.left = p.x() >= l && p.x() <= l + border;
    hit.right = p.x() >= l + w - border && p.x() <= l + w;
    hit.top = p.y() >= t && p.y() <= t + border;
    hit.bottom = p.y() >= t + h - border && p.y() <= t + h;
    hit.topLeft = hit.top && hit.left;
    hit.bottomLeft = hit.bottom && hit.left;
    hit.topRight = hit.top && hit.right;
    hit.bottomRight = hit.bottom && hit.right;
    // A frame no wider than twice the border can set left and right together, and the corner flags
    // follow.
    hit.onEdge = hit.left || hit.right || hit.top || hit.bottom;
    return hit;
}

QRect CUINcFramelessHelper::resizedRect(const QRect &frame, const EdgeHit &hit, const QPoint &p,
                                        const QSize &minSize)
{
    int left = frame.left();
    int top = frame.top();
    int right = frame.right();
    int bottom = frame.bottom();
    // Corners are tested before single sides because a corner hit also has both of its sides set;
    // with no side hit, the frame comes back unchanged.
    if (hit.topLeft) {
        left = p.x();
        top = p.y();
    } else if (hit.bottomLeft) {
        left = p.x();
        bottom = p.y();
    } else if (hit.topRight) {
        right = p.x();
        top = p.y();
    } else if (hit.bottomRight) {
        right = p.x();
        bottom = p.y();
    } else if (hit.left) {
        left = p.x();
    } else if (hit.right) {
        right = p.x();
    } else if (hit.top) {
        top = p.y();
    } else if (hit.bottom) {
        bottom = p.y();
    }
    // Built from two corners, so right and bottom are the last pixels, not one past them.
    QRect r(QPoint(left, top), QPoint(right, bottom));
    // A side dragged past the opposite side inverts the rectangle, and that whole move is ignored.
    if (!r.isValid())
        return frame;
    // With frame left 100 and right 499 and a minimum width of 300, dragging the left side to 250
    // gives width 250. Left then goes back to 100 and the frame stays 400 wide.
    if (r.width() < minSize.width()) {
        // If the left side did not move, the right side was dragged, so the right side goes back.
        if (r.left() == frame.left())
            r.setRight(frame.right());
        else
            r.setLeft(frame.left());
    }
    if (r.height() < minSize.height()) {
        if (r.top() == frame.top())
            r.setBottom(frame.bottom());
        else
            r.setTop(frame.top());
    }
    return r;
}

Qt::CursorShape CUINcFramelessHelper::cursorFor(const EdgeHit &hit)
{
    if (hit.topLeft || hit.bottomRight)
        return Qt::SizeFDiagCursor;
    if (hit.topRight || hit.bottomLeft)
        return Qt::SizeBDiagCursor;
    if (hit.left || hit.right)
        return Qt::SizeHorCursor;
    if (hit.top || hit.bottom)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

void CUINcFramelessHelper::updateCursor(FramelessWidgetState *state, const QPoint &globalPos)
{
    QWidget *w = state->widget;
    // A maximized or full-screen window shows no resize cursor, so any resize cursor set earlier
    // is removed.
    if (w->isMaximized() || w->isFullScreen()) {
        if (state->cursorChanged) {
            w->unsetCursor();
            state->cursorChanged = false;
        }
        return;
    }
    // moveHit only chooses the cursor; drags go by pressHit from the press.
    state->moveHit = edgeHit(globalPos, w->frameGeometry(), g_resizeBorder);
    const Qt::CursorShape shape = cursorFor(state->moveHit);
    if (shape != Qt::ArrowCursor) {
        w->setCursor(shape);
        state->cursorChanged = true;
    } else if (state->cursorChanged) {
        w->unsetCursor();
        state->cursorChanged = false;
    }
}

void CUINcFramelessHelper::dragTo(FramelessWidgetState *state, const QPoint &globalPos)
{
    QWidget *w = state->widget;
    // A press off the edges, or a press with resizing off, makes the drag a move, which happens
    // only when moving is on.
    const bool resizing = m_resizable && state->pressHit.onEdge;
    if (!resizing && !m_movable)
        return;

    if (onWayland()) {
        // The compositor places windows there; hand it the whole drag once.
        if (state->systemDragStarted || !w->windowHandle())
            return;
        state->systemDragStarted = resizing ? w->windowHandle()->startSystemResize(edgesOf(state->pressHit))
                                            : w->windowHandle()->startSystemMove();
        return;
    }

    QRubberBand *outline = state->outline;
    if (resizing) {
        // The outline is dragged only when the press showed it, that is, a press on an edge with
        // the resize outline on.
        const bool useOutline = m_resizeOutline && outline && outline->isVisible();
        // Working from the outline's current geometry makes each move continue from the last
        // result.
        const QRect frame = useOutline ? outline->geometry() : w->frameGeometry();
        const QRect r = resizedRect(frame, state->pressHit, globalPos, w->minimumSize());
        // An unchanged frame, for example when the minimum size holds a side back, makes no
        // geometry call.
        if (r == frame)
            return;
        if (useOutline)
            outline->setGeometry(r);
        else
            w->setGeometry(r);
    } else {
        // Pressed at global (300, 220) with the frame at (250, 200), the offset is (50, 20); a
        // move to (400, 300) puts the top-left at (350, 280).
        const QPoint topLeft = globalPos - state->dragOffset;
        if (m_moveOutline && outline && outline->isVisible())
            outline->move(topLeft);
        else
            w->move(topLeft);
    }
}

bool CUINcFramelessHelper::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::HoverMove:
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    FramelessWidgetState *state = m_states.value(watched, nullptr);
    // The pointer check skips a state whose widget has gone.
    if (!state || !state->widget || state->widget != watched)
        return QObject::eventFilter(watched, event);
    QWidget *w = state->widget;

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        // Only the left button starts a drag; other buttons pass through untouched.
        if (me->button() != Qt::LeftButton)
            break;
        const QRect frame = w->frameGeometry();
        state->leftPressed = true;
        state->systemDragStarted = false;
        state->pressHit = edgeHit(me->globalPos(), frame, g_resizeBorder);
        state->dragOffset = me->globalPos() - frame.topLeft();
        // The outline appears at the press, over the frame, only for the drag kind whose outline
        // mode is on.
        const bool showOutline = state->pressHit.onEdge ? m_resizeOutline : m_moveOutline;
        if (showOutline && state->outline) {
            state->outline->setGeometry(frame);
            state->outline->show();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            break;
        state->leftPressed = false;
        state->systemDragStarted = false;
        state->pressHit = EdgeHit();
        if (state->outline && state->outline->isVisible()) {
            state->outline->hide();
            // At the release the window takes the outline's final geometry in one step.
            w->setGeometry(state->outline->geometry());
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        // With the button down a move drags; otherwise it only updates the resize cursor.
        if (state->leftPressed)
            dragTo(state, me->globalPos());
        else if (m_resizable)
            updateCursor(state, me->globalPos());
        break;
    }
    case QEvent::HoverMove: {
        auto *he = static_cast<QHoverEvent *>(event);
        // Hover positions are local, so they are mapped to global before they are compared with
        // frameGeometry.
        if (m_resizable)
            updateCursor(state, w->mapToGlobal(he->pos()));
        break;
    }
    case QEvent::Leave:
        // During a drag the cursor stays as it is even when the pointer leaves the widget.
        if (!state->leftPressed) {
            w->unsetCursor();
            state->cursorChanged = false;
        }
        break;
    default:
        break;
    }
    // Every event is passed on, so the widget and its children still handle it.
    return QObject::eventFilter(watched, event);
}
