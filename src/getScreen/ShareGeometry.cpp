#include "getScreen/ShareGeometry.h"

#include <algorithm>

namespace ShareGeometry {

QRect captureArea(const QRect &requested, const QRect &screen)
{
    const QRect clipped = requested.intersected(screen);
    if (clipped.width() <= 8 || clipped.height() <= 2)
        return QRect();
    return QRect(clipped.x(), clipped.y(), clipped.width() & ~7, clipped.height() & ~1);
}

QSize windowEncodeSize(const QSize &window)
{
    return QSize(std::min(window.width() & ~1, 1920), std::min(window.height(), 1080));
}

QRect clientArea(const QSize &client)
{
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

} // namespace ShareGeometry
