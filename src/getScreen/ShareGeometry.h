#pragma once

#include <QRect>
#include <QSize>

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

} // namespace ShareGeometry
