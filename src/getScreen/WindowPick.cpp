/*
 * Finds the topmost window under the cursor in a top-first list, skipping the picker's own
 * windows. It stores that window with its rectangle clamped to the screen size given at
 * construction. The toolbar place and the corner marks are derived only from the stored rectangle,
 * so they change only after lookup or choose.
 */
#include "getScreen/WindowPick.h"

#include <algorithm>

WindowPick::WindowPick(QSize screen)
    : m_width(std::max(0, screen.width()))
    , m_height(std::max(0, screen.height()))
{
}

bool WindowPick::lookup(const QVector<Entry> &topFirst, QPoint cursor, const QList<WId> &own, QPoint origin)
{
    // The list is top first, so the first hit is the visible window. Its rectangle is moved by
    // -origin into screen coordinates before the clamp.
    for (const Entry &e : topFirst) {
        const QRect &r = e.rect;
        const bool inside = cursor.x() >= r.left() && cursor.x() < r.left() + r.width() && cursor.y() >= r.top()
                            && cursor.y() < r.top() + r.height();
        if (!inside || own.contains(e.window))
            continue;
        choose(e.window, r.translated(-origin));
        return true;
    }
    return false;
}

void WindowPick::choose(WId window, const QRect &rect)
{
    m_window = window;
    // Edges as left, top, right, bottom (right and bottom outside).
    const int l = std::max(rect.left(), 0);
    const int t = std::max(rect.top(), 0);
    // On a 1920-wide screen, a rectangle at x = 1800 with width 300 keeps l = 1800 and r = 1920,
    // so its width is 120. A rectangle wholly off the screen gets a width of 0.
    const int r = std::min(rect.left() + rect.width(), m_width);
    const int b = std::min(rect.top() + rect.height(), m_height);
    m_rect = QRect(l, t, std::max(0, r - l), std::max(0, b - t));
}

QPoint WindowPick::toolbarAt(QSize toolbar) const
{
    const int right = m_rect.left() + m_rect.width();
    const int bottom = m_rect.top() + m_rect.height();
    // Only x is floored, so a chosen rectangle lower than the toolbar near the top of the screen
    // gives a negative y.
    return QPoint(std::max(0, right - toolbar.width()), bottom - toolbar.height());
}

std::array<QLine, 8> WindowPick::cornerMarks() const
{
    int l = m_rect.left(), t = m_rect.top();
    int r = m_rect.left() + m_rect.width(), b = m_rect.top() + m_rect.height();
    // Edges on the screen border are pulled 3 px in so that the marks stay visible. For a
    // rectangle (0, 0, 1000 x 500), l = t = 3, and the arms end at xl = int(3 + 99.7) = 102 and yt
    // = int(3 + 74.55) = 77.
    if (l <= 0)
        l = 3;
    if (t <= 0)
        t = 3;
    if (r >= m_width)
        r = m_width - 3;
    if (b >= m_height)
        b = m_height - 3;
    // Arms: a tenth of the width, 15 % of the height, cut toward zero.
    const int xl = int(l + 0.1 * (r - l));
    const int xr = int(r - 0.1 * (r - l));
    const int yt = int(t + 0.15 * (b - t));
    const int yb = int(b - 0.15 * (b - t));
    return {QLine(l, t, xl, t), QLine(l, t, l, yt), QLine(l, b, xl, b), QLine(l, b, l, yb),
            QLine(r, t, xr, t), QLine(r, t, r, yt), QLine(r, b, xr, b), QLine(r, b, r, yb)};
}
