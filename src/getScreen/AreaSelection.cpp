/*
 * Tracks a screen-area selection from mouse events, with every point clamped to the screen.
 * leftPress decides whether the drag draws, moves or resizes the selection; paint() applies the
 * current drag to working edges and commits them to the stored edges once the button is up.
 * acceptable(), cursorShape(), layout() and mousePromptAt() read the result to size-check it,
 * choose a cursor and place the prompts and toolbar.
 */
#include "getScreen/AreaSelection.h"

#include <algorithm>
#include <utility>

constexpr int AreaSelection::MinWidth;
constexpr int AreaSelection::MinHeight;
constexpr int AreaSelection::MaxWidth;
constexpr int AreaSelection::MaxHeight;

// Negative sizes become 0, so every later std::clamp has a lower bound no greater than its upper
// bound.
AreaSelection::AreaSelection(QSize screen)
    : m_width(std::max(0, screen.width()))
    , m_height(std::max(0, screen.height()))
{
}

void AreaSelection::leftPress(QPoint at)
{
    // A cursor off the primary screen (another monitor, a drag past the
    // edge) counts as the nearest point on it: no edge ever goes negative.
    m_pressX = std::clamp(at.x(), 0, m_width);
    m_pressY = std::clamp(at.y(), 0, m_height);
    m_leftDown = true;
    classifyPress();
}

void AreaSelection::leftRelease(QPoint at)
{
    // A release with no press recorded is ignored.
    if (!m_leftDown)
        return;
    m_cursorX = std::clamp(at.x(), 0, m_width);
    m_cursorY = std::clamp(at.y(), 0, m_height);
    m_leftDown = false;
}

void AreaSelection::move(QPoint at)
{
    // Updated without a button held too, for cursorShape and mousePromptAt.
    m_cursorX = std::clamp(at.x(), 0, m_width);
    m_cursorY = std::clamp(at.y(), 0, m_height);
}

bool AreaSelection::rightPress()
{
    if (!hasSelection())
        return false;
    reset();
    // The next paint() returns the cleared rectangle once and goes back to Idle.
    m_dragMode = ResetRequested;
    return true;
}

void AreaSelection::reset()
{
    m_left = m_top = m_right = m_bottom = 0;
    m_workLeft = m_workTop = m_workRight = m_workBottom = 0;
    m_selectionRect = QRect(0, 0, 0, 0);
}

void AreaSelection::commit(const QRect &area)
{
    const QRect r = area.normalized();
    m_left = std::clamp(r.x(), 0, m_width);
    m_top = std::clamp(r.y(), 0, m_height);
    // Right and bottom are clamped no lower than left and top: area (-10, 20, 100×50) on 1920×1080
    // gives edges 0, 20, 90, 70.
    m_right = std::clamp(r.x() + r.width(), m_left, m_width);
    m_bottom = std::clamp(r.y() + r.height(), m_top, m_height);
    m_selectionRect = committed();
    m_leftDown = false;
    m_dragMode = Idle;
}

bool AreaSelection::strictlyInside(int x, int y) const
{
    // A 3-pixel inset: with left 100 and right 300, only x from 104 to 296 counts as inside.
    return m_left + 3 < x && x < m_right - 3 && m_top + 3 < y && y < m_bottom - 3;
}

void AreaSelection::classifyPress()
{
    if (!hasSelection())
        m_dragMode = Drawing;
    else if (strictlyInside(m_pressX, m_pressY))
        m_dragMode = Moving;
    else if (m_left - 5 <= m_pressX && m_pressX <= m_right + 5 && m_top - 5 <= m_pressY && m_pressY <= m_bottom + 5)
        m_dragMode = Resizing;
    else
        m_dragMode = Idle;
}

void AreaSelection::commitWork()
{
    m_left = m_workLeft;
    m_top = m_workTop;
    m_right = m_workRight;
    m_bottom = m_workBottom;
}

QRect AreaSelection::paint()
{
    switch (m_dragMode) {
    case Drawing: {
        // Press and cursor are ordered so a drag up or to the left also draws.
        m_left = std::min(m_pressX, m_cursorX);
        m_right = std::max(m_pressX, m_cursorX);
        m_top = std::min(m_pressY, m_cursorY);
        m_bottom = std::max(m_pressY, m_cursorY);
        // A drag to the last pixel column or row takes the screen's edge.
        if (m_right == m_width - 1)
            m_right = m_width;
        if (m_bottom == m_height - 1)
            m_bottom = m_height;
        m_selectionRect = committed();
        if (!m_leftDown)
            m_dragMode = Idle;
        return m_selectionRect;
    }
    case Moving: {
        // Moves the committed edges by the offset from the press; the committed edges change only
        // at an edge or on release.
        const int dx = m_cursorX - m_pressX, dy = m_cursorY - m_pressY;
        m_workLeft = m_left + dx;
        m_workRight = m_right + dx;
        m_workTop = m_top + dy;
        m_workBottom = m_bottom + dy;
        // Against an edge it stops there; moving back moves it at once.
        bool stopped = false;
        // With edges 100..300 and dx -150, workLeft -50 becomes 0 and workRight 200; press and
        // committed edges move there, so the offset restarts from the cursor.
        if (m_workLeft <= 0) {
            m_workLeft = 0;
            m_workRight = m_right - m_left;
            stopped = true;
        }
        if (m_workRight >= m_width) {
            m_workRight = m_width;
            m_workLeft = m_width - (m_right - m_left);
            stopped = true;
        }
        if (stopped) {
            m_pressX = m_cursorX;
            m_left = m_workLeft;
            m_right = m_workRight;
        }
        // Vertical stops are handled separately from horizontal ones.
        stopped = false;
        if (m_workTop <= 0) {
            m_workTop = 0;
            m_workBottom = m_bottom - m_top;
            stopped = true;
        }
        if (m_workBottom >= m_height) {
            m_workBottom = m_height;
            m_workTop = m_height - (m_bottom - m_top);
            stopped = true;
        }
        if (stopped) {
            m_pressY = m_cursorY;
            m_top = m_workTop;
            m_bottom = m_workBottom;
        }
        m_selectionRect = QRect(m_workLeft, m_workTop, m_workRight - m_workLeft, m_workBottom - m_workTop);
        if (!m_leftDown) {
            commitWork();
            m_dragMode = Idle;
        }
        return m_selectionRect;
    }
    case Resizing: {
        // Each edge whose band holds the press point follows the drag; a corner press moves two
        // edges.
        const int dx = m_cursorX - m_pressX, dy = m_cursorY - m_pressY;
        m_workLeft = m_left;
        m_workRight = m_right;
        m_workTop = m_top;
        m_workBottom = m_bottom;
        if (inTopBand(m_pressY))
            m_workTop += dy;
        if (inBottomBand(m_pressY))
            m_workBottom += dy;
        if (inLeftBand(m_pressX))
            m_workLeft += dx;
        if (inRightBand(m_pressX))
            m_workRight += dx;
        // An edge dragged over the opposite one turns the selection over.
        if (m_workRight < m_workLeft)
            std::swap(m_workLeft, m_workRight);
        if (m_workBottom < m_workTop)
            std::swap(m_workTop, m_workBottom);
        // Clamped after the swap, so a flipped edge also stays on screen.
        m_workLeft = std::max(m_workLeft, 0);
        m_workRight = std::min(m_workRight, m_width);
        m_workTop = std::max(m_workTop, 0);
        m_workBottom = std::min(m_workBottom, m_height);
        m_selectionRect = QRect(m_workLeft, m_workTop, m_workRight - m_workLeft, m_workBottom - m_workTop);
        if (!m_leftDown) {
            commitWork();
            m_dragMode = Idle;
        }
        return m_selectionRect;
    }
    case ResetRequested:
        m_dragMode = Idle;
        return m_selectionRect;
    default:
        return m_selectionRect;
    }
}

bool AreaSelection::acceptable() const
{
    // During a drag this is the working rectangle, not the committed one.
    const int w = m_selectionRect.width(), h = m_selectionRect.height();
    return w >= MinWidth && h >= MinHeight && w <= MaxWidth && h <= MaxHeight;
}

Qt::CursorShape AreaSelection::cursorShape() const
{
    const int x = m_cursorX, y = m_cursorY;
    if (!hasSelection())
        return Qt::ArrowCursor;
    if (strictlyInside(x, y))
        return Qt::SizeAllCursor;
    // The side bands count only within 5 pixels above the top or below the bottom.
    const bool rows = m_top - 5 <= y && y <= m_bottom + 5;
    if (inLeftBand(x) && rows)
        return inTopBand(y) ? Qt::SizeFDiagCursor : inBottomBand(y) ? Qt::SizeBDiagCursor : Qt::SizeHorCursor;
    if (inRightBand(x) && rows)
        return inTopBand(y) ? Qt::SizeBDiagCursor : inBottomBand(y) ? Qt::SizeFDiagCursor : Qt::SizeHorCursor;
    if ((inTopBand(y) || inBottomBand(y)) && m_left < x && x < m_right)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

AreaSelection::Layout AreaSelection::layout(int l, int t, int r, int b, int promptHeightWithLimit,
                                            int promptHeightWithout, QSize toolbar) const
{
    Layout out;
    const int w = m_selectionRect.width(), h = m_selectionRect.height();
    // Too small is checked first, so a selection too narrow and too tall reports the minimum.
    if (w < MinWidth || h < MinHeight) {
        out.startStyle = QStringLiteral("color:#a6a6a8");
        out.limitText = QStringLiteral("分享区域需大于%1×%2").arg(MinWidth).arg(MinHeight);
    } else if (w > MaxWidth || h > MaxHeight) {
        out.startStyle = QStringLiteral("color:#a6a6a8");
        out.limitText = QStringLiteral("分享区域需小于%1×%2").arg(MaxWidth).arg(MaxHeight);
    } else {
        out.startStyle = QStringLiteral("color:#ffffff");
        out.startEnabled = true;
    }
    // The size prompt sits above the top edge when there is room, else at the top edge itself.
    const int promptHeight = out.limitText.isEmpty() ? promptHeightWithout : promptHeightWithLimit;
    out.sizePrompt = QPoint(l, t >= promptHeight ? t - promptHeight : t);
    // Measured from the given edges, not from m_selectionRect.
    out.sizeText = QStringLiteral("%1×%2").arg(r - l).arg(b - t);
    const int tw = toolbar.width(), th = toolbar.height();
    int x = r - tw - 1;
    int y = b;
    // Near the screen's bottom a toolbar 40 high goes above a 30-high selection (40 > 25) but
    // inside a 300-high one (40 < 250).
    if (b > m_height - th)
        y = double(th) > double(b - t) / 1.2 ? t - th : b - th;
    // A toolbar wider than the right edge's x is pinned to x 0.
    if (r - tw < 0)
        x = 0;
    out.toolbar = QPoint(x, y);
    return out;
}

QPoint AreaSelection::mousePromptAt(QSize prompt) const
{
    // The prompt flips left or up where it would reach the screen edge: prompt width 200 at cursor
    // x 1800 on a 1920-wide screen gives x 1600.
    const int x = m_cursorX + prompt.width() >= m_width ? m_cursorX - prompt.width() : m_cursorX;
    const int y = m_cursorY + prompt.height() >= m_height ? m_cursorY - prompt.height() : m_cursorY;
    return QPoint(x, y);
}
