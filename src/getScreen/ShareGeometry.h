#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

#include <optional>

// The sizes and places of a screen share, in signed screen coordinates.
namespace ShareGeometry {

// The captured part of a requested area: the area intersected with the
// screen, its width cut to a multiple of 8 and its height to an even number.
// A null rectangle when what is left is 8 or fewer wide or 2 or fewer high.
QRect captureArea(const QRect &requested, const QRect &screen);

// The encode resolution of a window share: the width made even, both
// limited to 1920 × 1080.
QSize windowEncodeSize(const QSize &window);

// The capture area of a client-area share of that size (client
// coordinates), or a null rectangle when the client is below 9 × 3.
QRect clientArea(const QSize &client);

// The share frame around a shared rectangle: 5 pixels on every side.
QRect frameAround(const QRect &shared);
// The shared rectangle inside a share frame.
QRect insideFrame(const QRect &frame);

// The share frame with its rows: the bordered area (the shared rectangle
// grown by 5) with the handle row above it and the toolbar row below. A
// negative left or top edge moves to 0, the right or bottom edge staying.
QRect frameGeometry(QRect area, int handleRow, int toolbarRow = 41);

// The 8-pixel edge zones of the bordered area (screen coordinates) a point
// lies in.
enum EdgeFlag : unsigned {
    OnEdge = 1u << 0,
    LeftEdge = 1u << 1,
    RightEdge = 1u << 2,
    TopEdge = 1u << 3,
    BottomEdge = 1u << 4,
    TopLeft = 1u << 5,
    BottomLeft = 1u << 6,
    TopRight = 1u << 7,
    BottomRight = 1u << 8,
};
unsigned edgeFlags(const QRect &area, const QPoint &point);
// The resize cursor of those flags; none without a flag.
std::optional<Qt::CursorShape> resizeCursor(unsigned flags);

// The bordered area after dragging the flagged edges to the point. Edges
// never cross (an edge stops at the opposite one's limit), and the shared
// rectangle inside stays between 360 x 240 and 1920 x 1080 and on the
// screen.
QRect resizeToPoint(const QRect &area, unsigned flags, const QPoint &point, const QRect &screen);

// What a frame reports for its bordered area: the rectangle inside it,
// clamped to the screen; none when nothing of it is left there.
std::optional<QRect> areaReport(const QRect &area, const QRect &screen);

} // namespace ShareGeometry
