/*
 * Cuts the pixmap into a 3×3 grid with `corner`-pixel borders and draws each cell onto the
 * matching cell of rect, stretching the edge and centre cells; a negative corner draws nothing.
 */
#include "CustomControls/NinePiece.h"

#include <QPainter>
#include <QPixmap>
#include <QRect>

void paintNinePiece(QPainter &painter, const QPixmap &pixmap, const QRect &rect, int corner)
{
    if (pixmap.isNull() || corner < 0)
        return;
    const int c = corner;
    const int x = rect.x();
    const int y = rect.y();
    const int w = rect.width();
    const int h = rect.height();
    const int pw = pixmap.width();
    const int ph = pixmap.height();

    struct Piece {
        QRect target;
        QRect source;
    };
    // Column by column: left, middle, right; top to bottom within each.
    const Piece pieces[] = {
        {{x, y, c, c}, {0, 0, c, c}},
        {{x, y + c, c, h - 2 * c}, {0, c, c, ph - 2 * c}},
        {{x, y + h - c, c, c}, {0, ph - c, c, c}},
        {{x + c, y, w - 2 * c, c}, {c, 0, pw - 2 * c, c}},
        {{x + c, y + c, w - 2 * c, h - 2 * c}, {c, c, pw - 2 * c, ph - 2 * c}},
        {{x + c, y + h - c, w - 2 * c, c}, {c, ph - c, pw - 2 * c, c}},
        {{x + w - c, y, c, c}, {pw - c, 0, c, c}},
        {{x + w - c, y + c, c, h - 2 * c}, {pw - c, c, c, ph - 2 * c}},
        {{x + w - c, y + h - c, c, c}, {pw - c, ph - c, c, c}},
    };
    // Example, corner 20: a 100×60 rect takes its centre from the pixmap's middle, drawn 60×20. A
    // 30-pixel-wide rect gives the middle column a width of −10, so that column is skipped while
    // the corners still draw and overlap.
    for (const Piece &p : pieces) {
        if (p.target.width() <= 0 || p.target.height() <= 0 || p.source.width() <= 0
            || p.source.height() <= 0)
            continue;
        painter.drawPixmap(p.target, pixmap, p.source);
    }
}
