#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>
#include <QPoint>

#include <cstdint>

// One annotation: a freehand line or a short text. Coordinates are target
// pixels at boardSize, the target's size when the item was begun; painting
// stretches them to the target's present size. Held by value.
struct DrawingItem {
    int type = 0; // 1 line, 2 text
    QSize boardSize{0, 0};
    QColor highlightColor{QStringLiteral("#3affc5")};
    QVector<QPoint> points;
    QColor penColor{QStringLiteral("#000000")};
    uint32_t penWidth = 0;
    QRect textRect{0, 0, 0, 0};
    QString text;
    QColor textColor{QStringLiteral("#000000")};
    uint32_t textSize = 0;
};
