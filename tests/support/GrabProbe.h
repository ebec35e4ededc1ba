#pragma once

// Looks into a window's grab: where a child lies in it and whether something
// (text, a picture) is drawn there over the plain background. Lets the tests
// that keep pictures for a look by eye also say what each picture must show.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdlib>

namespace grabprobe {

// The child's rectangle in the coordinates of the window that was grabbed.
inline QRect rectIn(const QWidget *window, const QWidget *child)
{
    return QRect(child->mapTo(window, QPoint(0, 0)), child->size());
}

// The colour most pixels of the rectangle have: its background.
inline QRgb commonColour(const QImage &shot, const QRect &rect)
{
    QHash<QRgb, int> counts;
    const QRect r = rect.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

inline bool differs(QRgb a, QRgb b, int tolerance = 48)
{
    return std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance
           || std::abs(qBlue(a) - qBlue(b)) > tolerance;
}

// Pixels of the rectangle that stand out clearly from its background: the
// ink of a text or a picture. Zero for a plain area.
inline int inkIn(const QImage &shot, const QRect &rect)
{
    const QRgb background = commonColour(shot, rect);
    const QRect r = rect.intersected(shot.rect());
    int ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ink += differs(shot.pixel(x, y), background) ? 1 : 0;
    return ink;
}

inline int inkIn(const QImage &shot, const QWidget *window, const QWidget *child)
{
    return child ? inkIn(shot, rectIn(window, child)) : 0;
}

} // namespace grabprobe
