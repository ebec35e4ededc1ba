#pragma once

#include <array>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

// The geometry of the screenshot overlay, free of widgets.
//
// A selection lies between two corner points: the top-left one is its first
// pixel and the bottom-right one lies just past its last pixel, so a
// rectangle rebuilt from its own corners is the same rectangle again (no
// pixel is lost when a move or resize is committed). Handle points are drawn
// on the selection's last pixels, as the toolkit's inclusive right and
// bottom coordinates give them.
namespace ScreenshotGeometry {

enum State { Idle = 0, Drawing = 1, Selected = 2, Moving = 4, Moved = 5, Resizing = 6, Resized = 7 };

// Handles are numbered clockwise from the top-left: 1 top-left, 2 top
// middle, 3 top-right, 4 right middle, 5 bottom-right, 6 bottom middle,
// 7 bottom-left, 8 left middle; index 0 of the arrays is handle 1.
constexpr int kHandleCount = 8;
constexpr int kHandleSize = 6;
using HandlePoints = std::array<QPoint, kHandleCount>;
using HandleRects = std::array<QRect, kHandleCount>;

// The rectangle spanned by two points, whichever way round they are given.
QRect rectOf(const QPoint &p, const QPoint &q);

struct MoveResult {
    QRect rect;
    QPoint movePoint; // held so that the rectangle stays on the background
};
// The rectangle of begin and end moved by movePoint - moveStart, kept inside
// the background (0, 0, w, h): its left and top stop at 0, its right edge
// at w and its bottom edge at h.
MoveResult movedRect(const QPoint &begin, const QPoint &end, const QPoint &moveStart, const QPoint &movePoint, int w,
                int h);

// The rectangle of begin and end with one handle dragged to movePoint; a
// handle dragged across the opposite edge flips the rectangle. Any other
// handle number leaves it as it is.
QRect resizedRect(const QPoint &begin, const QPoint &end, int handle, const QPoint &movePoint);

HandlePoints handlePoints(const QRect &selection);
// 6×6 squares whose top-left is the handle point minus (2, 2).
HandleRects handleRects(const QRect &selection);

// The handle under point: none (0) while idle or drawing, else the first of
// 1 to 8 whose square contains it.
int handleAt(const QPoint &point, int state, const HandleRects &rects);

// The cursor the overlay shows. handle is the handle being dragged while
// resizing, else the handle under the pointer.
Qt::CursorShape cursorFor(int state, int handle, bool insideSelection);

// The 100×50 coordinate box right of the selection, raised by its height
// when the selection's top leaves room above it.
QRect coordBoxRect(const QRect &selection);
QString coordText(const QRect &selection);

// Top-left of the button bar: its right edge at the selection's right edge,
// its top at the selection's bottom edge.
QPoint buttonBarPos(const QRect &selection, const QSize &bar);

// The 300×100 tip box centred in a background of w × h.
QRect tipBoxRect(int w, int h);

// The part of a picture drawn at origin with device-pixel ratio dpr that
// lies under a selection given in logical coordinates, in the picture's own
// pixels.
QRect sourceRect(const QRect &selection, const QPoint &origin, qreal dpr);

} // namespace ScreenshotGeometry
