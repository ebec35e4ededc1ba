/*
 * Pure rectangle arithmetic for a screen share. It clips a requested area to capture-friendly
 * sizes, places the 5-pixel share frame and its handle and toolbar rows around a shared rectangle,
 * and finds which 8-pixel edge zones of the bordered area a point lies in. It also drags those
 * edges within the size and screen limits. The usual path is frameAround from a shared rectangle
 * to its bordered area, then edgeFlags, resizeCursor and resizeToPoint while the user drags, and
 * areaReport to turn the bordered area back into a shared rectangle.
 */
#include "getScreen/ShareGeometry.h"

#include <algorithm>

namespace ShareGeometry {

QRect captureArea(const QRect &requested, const QRect &screen)
{
    const QRect clipped = requested.intersected(screen);
    // The limits are tested before rounding, so a 9-wide clip still passes and becomes 8 wide. For
    // example, a 1003 x 601 clip becomes 1000 x 600.
    if (clipped.width() <= 8 || clipped.height() <= 2)
        return QRect();
    return QRect(clipped.x(), clipped.y(), clipped.width() & ~7, clipped.height() & ~1);
}

QSize windowEncodeSize(const QSize &window)
{
    // The width is made even before the cap. A 1921-wide window gives 1920, and 801 x 2000 gives
    // 800 x 1080.
    return QSize(std::min(window.width() & ~1, 1920), std::min(window.height(), 1080));
}

QRect clientArea(const QSize &client)
{
    // These are the same limits and rounding as captureArea, but anchored at (0, 0) in client
    // coordinates. The smallest client that passes is 9 x 3, which yields 8 x 2.
    if (client.width() < 9 || client.height() <= 2)
        return QRect();
    return QRect(0, 0, client.width() & ~7, client.height() & ~1);
}

QRect frameAround(const QRect &shared)
{
    return shared.adjusted(-5, -5, 5, 5);
}

QRect insideFrame(const QRect &frame)
{
    return frame.adjusted(5, 5, -5, -5);
}

QRect frameGeometry(QRect area, int handleRow, int toolbarRow)
{
    if (area.left() < 0)
        area.setLeft(0);
    if (area.top() < 0)
        area.setTop(0);
    // setLeft and setTop keep the right and bottom edges, so the area shrinks: x = -3 with width
    // 100 becomes x = 0 with width 97. The handle row is then added above the clamped top.
    return QRect(area.left(), area.top() - handleRow, area.width(), area.height() + handleRow + toolbarRow);
}

unsigned edgeFlags(const QRect &area, const QPoint &p)
{
    const int x = area.x(), y = area.y(), w = area.width(), h = area.height();
    unsigned f = 0;
    // Each zone spans 9 positions inclusive. The right and bottom zones reach x + w and y + h, one
    // past the inclusive edge. In the area (0, 0, 100, 50), the point (95, 3) gets RightEdge,
    // TopEdge, TopRight and OnEdge.
    const bool left = x <= p.x() && p.x() <= x + 8;
    const bool right = x + w - 8 <= p.x() && p.x() <= x + w;
    const bool top = y <= p.y() && p.y() <= y + 8;
    const bool bottom = y + h - 8 <= p.y() && p.y() <= y + h;
    if (left)
        f |= LeftEdge;
    if (right)
        f |= RightEdge;
    if (top)
        f |= TopEdge;
    if (bottom)
        f |= BottomEdge;
    if (top && left)
        f |= TopLeft;
    if (bottom && left)
        f |= BottomLeft;
    if (top && right)
        f |= TopRight;
    if (bottom && right)
        f |= BottomRight;
    if (left || right || top || bottom)
        f |= OnEdge;
    return f;
}

std::optional<Qt::CursorShape> resizeCursor(unsigned f)
{
    // Corners are tested first, because a corner point also carries both of its edge flags and
    // must get the diagonal cursor.
    if (f & (TopLeft | BottomRight))
        return Qt::SizeFDiagCursor;
    if (f & (TopRight | BottomLeft))
        return Qt::SizeBDiagCursor;
    if (f & (LeftEdge | RightEdge))
        return Qt::SizeHorCursor;
    if (f & (TopEdge | BottomEdge))
        return Qt::SizeVerCursor;
    return std::nullopt;
}

namespace {
// Within [lo, hi]; lo wins when they cross (the size limit over the screen).
int bound(int v, int lo, int hi)
{
    return std::max(lo, std::min(v, hi));
}
} // namespace

QRect resizeToPoint(const QRect &area, unsigned f, const QPoint &p, const QRect &screen)
{
    // Inclusive edges; the shared rectangle is 5 px inside each.
    int left = area.left(), top = area.top(), right = area.right(), bottom = area.bottom();
    bool moveLeft = false, moveRight = false, moveTop = false, moveBottom = false;
    // Only the first matching branch runs, corners before edges, so at most two edges move, even
    // when an area narrower than the zones sets opposite flags.
    if (f & TopLeft)
        moveLeft = moveTop = true;
    else if (f & BottomLeft)
        moveLeft = moveBottom = true;
    else if (f & TopRight)
        moveRight = moveTop = true;
    else if (f & BottomRight)
        moveRight = moveBottom = true;
    else if (f & LeftEdge)
        moveLeft = true;
    else if (f & RightEdge)
        moveRight = true;
    else if (f & TopEdge)
        moveTop = true;
    else if (f & BottomEdge)
        moveBottom = true;
    // Area sizes (inclusive span + 1) for the shared 360x240 .. 1920x1080.
    const int minW = 360 + 10, minH = 240 + 10, maxW = 1920 + 10, maxH = 1080 + 10;
    // The screen limits are pushed out by 5, so the bordered area may overhang the screen by its
    // border while the shared rectangle stays on it.
    const int sl = screen.left() - 5, st = screen.top() - 5, sr = screen.right() + 5, sb = screen.bottom() + 5;
    if (moveLeft)
        left = bound(p.x(), std::max(sl, right + 1 - maxW), right + 1 - minW);
    if (moveRight)
        right = bound(p.x(), left - 1 + minW, std::min(sr, left - 1 + maxW));
    if (moveTop)
        top = bound(p.y(), std::max(st, bottom + 1 - maxH), bottom + 1 - minH);
    if (moveBottom)
        bottom = bound(p.y(), top - 1 + minH, std::min(sb, top - 1 + maxH));
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

std::optional<QRect> areaReport(const QRect &area, const QRect &screen)
{
    // This undoes frameAround's 5-pixel growth. normalized() keeps an inverted area from being
    // treated as empty before it is clipped to the screen.
    const QRect shared = area.adjusted(5, 5, -5, -5).normalized().intersected(screen);
    if (shared.isEmpty())
        return std::nullopt;
    return shared;
}

} // namespace ShareGeometry
