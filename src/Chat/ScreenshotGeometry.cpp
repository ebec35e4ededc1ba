/*
 * Computes every rectangle and point the screenshot overlay needs, from the selection's corners to
 * handle squares, info boxes and the pixels to copy. Each function is pure: the overlay keeps its
 * corner points and state, passes them in on every mouse event and takes back new values. rectOf
 * is the shared step, so moves and resizes come out normalised however their corners cross.
 */
#include "Chat/ScreenshotGeometry.h"

#include <cmath>
#include <cstdlib>

#include <QtGlobal>

namespace ScreenshotGeometry {

QRect rectOf(const QPoint &p, const QPoint &q)
{
    // Width and height are the plain coordinate distance, matching the just-past-the-end corner:
    // (10, 10) and (4, 20) give x 4, y 10, width 6, height 10.
    return QRect(qMin(p.x(), q.x()), qMin(p.y(), q.y()), std::abs(p.x() - q.x()), std::abs(p.y() - q.y()));
}

MoveResult movedRect(const QPoint &begin, const QPoint &end, const QPoint &moveStart, const QPoint &movePoint, int w,
                int h)
{
    const QRect r = rectOf(begin, end);
    const int right = r.left() + r.width();
    const int bottom = r.top() + r.height();
    // Every test uses the offset as the pointer gave it, before any of them
    // corrects the move point.
    const int dx = movePoint.x() - moveStart.x();
    const int dy = movePoint.y() - moveStart.y();
    QPoint c = movePoint;
    if (r.left() + dx < 0)
        c.setX(moveStart.x() - r.left());
    if (r.top() + dy < 0)
        c.setY(moveStart.y() - r.top());
    // For example, with w 100, a rectangle from 70 to 90, moveStart x 50 and movePoint x 70, dx is
    // 20 and 110 would pass w, so the move point becomes 60 and the right edge stops at 100.
    if (right + dx > w)
        c.setX(w + moveStart.x() - right);
    if (bottom + dy > h)
        c.setY(h + moveStart.y() - bottom);
    const QPoint offset = c - moveStart;
    return MoveResult{rectOf(begin + offset, end + offset), c};
}

QRect resizedRect(const QPoint &begin, const QPoint &end, int handle, const QPoint &c)
{
    const QRect r = rectOf(begin, end);
    const int left = r.left(), top = r.top();
    const int right = left + r.width(), bottom = top + r.height();
    // Corner handles keep the opposite corner fixed; edge handles keep the other axis. With top
    // 10, bottom 50 and handle 2 dragged to y 70, the result runs from 50 to 70.
    switch (handle) {
    case 1:
        return rectOf(QPoint(right, bottom), c);
    case 2:
        return QRect(left, qMin(c.y(), bottom), r.width(), std::abs(c.y() - bottom));
    case 3:
        return rectOf(QPoint(left, bottom), c);
    case 4:
        return QRect(qMin(left, c.x()), top, std::abs(left - c.x()), r.height());
    case 5:
        return rectOf(QPoint(left, top), c);
    case 6:
        return QRect(left, qMin(top, c.y()), r.width(), std::abs(c.y() - top));
    case 7:
        return rectOf(c, QPoint(right, top));
    case 8:
        return QRect(qMin(c.x(), right), top, std::abs(right - c.x()), r.height());
    default:
        return r;
    }
}

HandlePoints handlePoints(const QRect &s)
{
    const int l = s.left(), t = s.top(), r = s.right(), b = s.bottom();
    const int mx = (l + r) / 2, my = (t + b) / 2;
    return {QPoint(l, t), QPoint(mx, t), QPoint(r, t), QPoint(r, my),
            QPoint(r, b), QPoint(mx, b), QPoint(l, b), QPoint(l, my)};
}

HandleRects handleRects(const QRect &selection)
{
    const HandlePoints points = handlePoints(selection);
    HandleRects rects;
    for (int i = 0; i < kHandleCount; ++i)
        rects[size_t(i)] = QRect(points[size_t(i)] - QPoint(2, 2), QSize(kHandleSize, kHandleSize));
    return rects;
}

int handleAt(const QPoint &point, int state, const HandleRects &rects)
{
    // The first match wins, so on a selection small enough for squares to overlap, the
    // lower-numbered handle is chosen.
    if (state == Idle || state == Drawing)
        return 0;
    for (int i = 0; i < kHandleCount; ++i)
        if (rects[size_t(i)].contains(point))
            return i + 1;
    return 0;
}

namespace {
Qt::CursorShape handleCursor(int handle)
{
    switch (handle) {
    case 1:
    case 5:
        return Qt::SizeFDiagCursor;
    case 2:
    case 6:
        return Qt::SizeVerCursor;
    case 3:
    case 7:
        return Qt::SizeBDiagCursor;
    case 4:
    case 8:
        return Qt::SizeHorCursor;
    default:
        return Qt::ArrowCursor;
    }
}
} // namespace

Qt::CursorShape cursorFor(int state, int handle, bool insideSelection)
{
    switch (state) {
    case Idle:
    case Drawing:
        return Qt::CrossCursor;
    case Moving:
        return Qt::OpenHandCursor;
    case Resizing:
        return handleCursor(handle);
    default:
        return insideSelection ? Qt::OpenHandCursor : handleCursor(handle);
    }
}

QRect coordBoxRect(const QRect &s)
{
    // Lifted only when top is above 50; a top of 30 stays 30 and the box starts level with the
    // selection.
    const int top = s.top() > 50 ? s.top() - 50 : s.top();
    return QRect(s.left() + s.width(), top, 100, 50);
}

QString coordText(const QRect &s)
{
    return QStringLiteral(" 坐标信息\n x:%1 y:%2\n w:%3 h:%4")
        .arg(s.left(), 4)
        .arg(s.top(), 4)
        .arg(s.width(), 4)
        .arg(s.height(), 4);
}

QPoint buttonBarPos(const QRect &s, const QSize &bar)
{
    return QPoint(s.left() + s.width() - bar.width(), s.top() + s.height());
}

QRect tipBoxRect(int w, int h)
{
    return QRect((w - 300) / 2, (h - 100) / 2, 300, 100);
}

QRect sourceRect(const QRect &selection, const QPoint &origin, qreal dpr)
{
    const QRect r = selection.translated(-origin);
    // Each edge is scaled and rounded on its own, so selections that share an edge share it in
    // pixels too; at dpr 1.25, left 3 and width 5 give 4 and 10, so a width of 6.
    const int left = int(std::lround(r.left() * dpr));
    const int top = int(std::lround(r.top() * dpr));
    const int right = int(std::lround((r.left() + r.width()) * dpr));
    const int bottom = int(std::lround((r.top() + r.height()) * dpr));
    return QRect(left, top, right - left, bottom - top);
}

} // namespace ScreenshotGeometry
