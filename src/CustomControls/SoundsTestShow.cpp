/*
 * Computes the square positions in squares() and paints them with two resource pixmaps, which are
 * loaded afresh on every paint.
 */
#include "CustomControls/SoundsTestShow.h"

#include <QPainter>
#include <QPixmap>

namespace {
const char kLit[] = ":/OverallControl/volume_square_Y_.png";
const char kUnlit[] = ":/OverallControl/volume_square_N_.png";
constexpr int kSquares = 25;
} // namespace

SoundsTestShow::SoundsTestShow(QWidget *parent) : QWidget(parent) {}

QVector<SoundsTestShow::Square> SoundsTestShow::squares(int level, int litWidth, int unlitWidth)
{
    QVector<Square> out;
    if (level < 0)
        return out;
    // Example: level 2 with both widths 8 puts lit squares at 2 and 11 and unlit ones from 20 in
    // steps of 9. A level above 25 makes the unlit count negative, so only lit squares appear.
    for (int i = 0; i < level; ++i)
        out.append({2 + i * (litWidth + 1), true});
    for (int j = 0; j < kSquares - level; ++j)
        out.append({2 + level * (litWidth + 1) + j * (unlitWidth + 1), false});
    return out;
}

void SoundsTestShow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap lit{QLatin1String(kLit)};
    const QPixmap unlit{QLatin1String(kUnlit)};
    for (const Square &s : squares(m_level, lit.width(), unlit.width()))
        painter.drawPixmap(s.x, 0, s.lit ? lit : unlit);
}
