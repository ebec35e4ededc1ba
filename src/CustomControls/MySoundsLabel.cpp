/*
 * Builds each bar's resource path from a strength name and a _Y or _N suffix. For example, level 3
 * lights bars 1 to 3 and leaves bars 4 and 5 unlit. Painting loads the five pictures afresh every
 * time.
 */
#include "CustomControls/MySoundsLabel.h"

#include <QPainter>
#include <QPixmap>

MySoundsLabel::MySoundsLabel(QWidget *parent) : QLabel(parent) {}

QVector<MySoundsLabel::Bar> MySoundsLabel::bars(int level)
{
    static const char *const names[5] = {"Difference", "General", "Great", "Very_good", "Strong"};
    QVector<Bar> out;
    for (int n = 1; n <= 5; ++n) {
        out.append({3 * (n - 1),
                    QStringLiteral(":/internetLevel/Resources/ClassHall/internetLevel/Network_Strength_")
                        + QLatin1String(names[n - 1])
                        + (level >= n ? QStringLiteral("_Y.png") : QStringLiteral("_N.png"))});
    }
    return out;
}

void MySoundsLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (const Bar &bar : bars(m_level))
        painter.drawPixmap(bar.x, 0, QPixmap(bar.picture));
}
