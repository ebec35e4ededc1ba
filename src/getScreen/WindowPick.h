#pragma once

#include <QLine>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>
#include <qwindowdefs.h>

#include <array>

#include "platform/screen/StackedWindow.h"

// The window picker's choice, without widgets: which visible top-level
// window is under the cursor, the chosen window's rectangle clamped to the
// primary screen, where the toolbar goes and the eight corner marks.
// Coordinates are the primary screen's, top-left (0, 0).
class WindowPick
{
public:
    // A window and its whole rectangle with its frame, as the screen
    // source gives them.
    using Entry = qxscreen::StackedWindow;

    explicit WindowPick(QSize screen);

    // Looks the cursor up in the windows, top first; right and bottom edges
    // are outside. The picker's own windows are passed over. Without a hit
    // the previous choice stays and false is returned. The windows and the
    // cursor may be in root coordinates, the primary screen's top-left at
    // origin: the choice is kept in the screen's.
    bool lookup(const QVector<Entry> &topFirst, QPoint cursor, const QList<WId> &own, QPoint origin = QPoint());
    // Makes the window and its (current) rectangle the choice.
    void choose(WId window, const QRect &rect);

    WId chosenWindow() const { return m_window; }
    bool hasChoice() const { return m_window != 0; }
    // The chosen rectangle clamped to the screen.
    QRect chosenRect() const { return m_rect; }

    // The toolbar's place: its lower right corner on the rectangle's, x
    // never below 0, y without a lower bound.
    QPoint toolbarAt(QSize toolbar = QSize(205, 51)) const;
    // The eight corner marks, 3 px inside the screen's border.
    std::array<QLine, 8> cornerMarks() const;

private:
    int m_width;
    int m_height;
    WId m_window = 0;
    QRect m_rect;
};
