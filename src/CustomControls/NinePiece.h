#pragma once

class QPainter;
class QPixmap;
class QRect;

// Draws pixmap over rect as a nine-piece frame: the four corner squares of
// `corner` pixels as they are, the edges stretched along the sides and the
// centre stretched over the rest. Pieces whose target or source would have no
// positive size (a rectangle or picture smaller than two corners) are left
// out; a null pixmap draws nothing.
void paintNinePiece(QPainter &painter, const QPixmap &pixmap, const QRect &rect, int corner = 20);
