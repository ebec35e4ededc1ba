/*
 * Paints the device picture, then the empty ring over it, then the full ring clipped to a pie from
 * the centre (42, 42) of an 84-pixel square, starting at 12 o'clock and running clockwise; state 3
 * fills 154 degrees.
 */
#include "CustomControls/myVideoAudioLable.h"

#include <QPainter>
#include <QPainterPath>

myVideoAudioLable::myVideoAudioLable(QWidget *parent)
    : QLabel(parent),
      m_ringEmpty(QStringLiteral(":/AudioVideo/Resources/AudioVideo/The_circle_N_.png")),
      m_ringFull(QStringLiteral(":/AudioVideo/Resources/AudioVideo/The_circle_Y_.png"))
{
}

void myVideoAudioLable::setPixmaps(const QPixmap &normal, const QPixmap &done)
{
    m_normal = normal;
    m_done = done;
}

void myVideoAudioLable::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_state == 7 ? m_done : m_normal);
    painter.drawPixmap(0, 0, m_ringEmpty);

    QPainterPath pie;
    pie.moveTo(42, 42);
    pie.arcTo(QRectF(0, 0, 84, 84), 90, -pieSpan(m_state));
    painter.setClipPath(pie, Qt::IntersectClip);
    painter.drawPixmap(0, 0, m_ringFull);
}
