/*
 * Draws a microphone picture and five level bars; which bars are lit comes from bars(m_level), a
 * static function with no other inputs. The pictures are loaded from resources on each paint, and
 * any null picture is skipped. For example, level 3 gives lit bars at x 15, 20 and 25 and unlit
 * ones at 30 and 35.
 */
#include "CustomControls/MicLabel.h"

#include <QPainter>
#include <QPixmap>

namespace {
const char kMic[] = ":/ClassHall/Queue_mic";
const char kLit[] = ":/ClassHall/Queue_Fitness_Y";
const char kUnlit[] = ":/ClassHall/Queue_Fitness_N";
} // namespace

MicLabel::MicLabel(QWidget *parent) : QLabel(parent) {}

void MicLabel::setLevel(int level)
{
    m_level = level;
    update();
}

QVector<MicLabel::Bar> MicLabel::bars(int level)
{
    QVector<Bar> out;
    for (int i = 0; i < level; ++i)
        out.append({15 + 5 * i, true});
    // qMax keeps a negative level from starting the unlit loop below zero, so level -2 gives five
    // unlit bars.
    for (int i = qMax(level, 0); i < 5; ++i)
        out.append({15 + 5 * i, false});
    return out;
}

void MicLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap mic{QLatin1String(kMic)};
    const QPixmap lit{QLatin1String(kLit)};
    const QPixmap unlit{QLatin1String(kUnlit)};
    if (!mic.isNull())
        painter.drawPixmap(kMicX, centredY(height(), mic.height()), mic);
    for (const Bar &bar : bars(m_level)) {
        const QPixmap &p = bar.lit ? lit : unlit;
        if (!p.isNull())
            painter.drawPixmap(bar.x, centredY(height(), p.height()), p);
    }
}
