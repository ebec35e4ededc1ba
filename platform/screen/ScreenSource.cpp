/*
 * Provides the base class's default setInputRegion, which always declines, and the arrow drawn
 * into captures.
 */
#include "platform/screen/ScreenSource.h"

#include <QPainter>
#include <QPolygon>

namespace qxscreen {

bool ScreenSource::setInputRegion(WId, const QRegion &)
{
    return false;
}

void drawCursorArrow(QImage &image, const QPoint &at)
{
    // Drawn only when the pointer lies inside the image or up to 16 pixels left of or above it, so
    // part of the 11 by 18 arrow can still show.
    if (image.isNull() || !image.rect().adjusted(-16, -16, 0, 0).contains(at))
        return;
    QPolygon arrow;
    arrow << QPoint(0, 0) << QPoint(0, 16) << QPoint(4, 12) << QPoint(7, 18) << QPoint(9, 17) << QPoint(6, 11)
          << QPoint(11, 11);
    arrow.translate(at);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
}

} // namespace qxscreen
