#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

// The area picker's selection on the primary screen, without widgets: what
// a press, a move, a release and a right press do to it, what the next paint
// draws, which cursor the mask shows, and where the size prompt and the
// toolbar go. Coordinates are the primary screen's, top-left (0, 0).
//
// The selection has width right - left and height bottom - top; there is
// none exactly when all four are 0 (a 0x0 selection anywhere else counts).
class AreaSelection
{
public:
    // 0 idle, 1 drawing a new selection, 2 moving it, 3 resizing it, 4 reset
    // requested.
    enum DragMode { Idle = 0, Drawing = 1, Moving = 2, Resizing = 3, ResetRequested = 4 };

    // The limits that allow a share.
    static constexpr int MinWidth = 360;
    static constexpr int MinHeight = 240;
    static constexpr int MaxWidth = 1920;
    static constexpr int MaxHeight = 1080;

    explicit AreaSelection(QSize screen);

    // Mouse input on the mask.
    void leftPress(QPoint at);
    void leftRelease(QPoint at); // nothing without a left press
    void move(QPoint at);
    // With a selection: clears it and asks the next paint to hide the
    // prompts; false without one (the picker then gives up).
    bool rightPress();
    void reset();
    // Makes the rectangle (normalised, clamped to the screen) the committed
    // selection, as a finished drag would.
    void commit(const QRect &area);

    // One paint: applies the drag mode to the selection and returns the
    // rectangle to draw (the working one while a move or resize goes on).
    QRect paint();

    bool hasSelection() const { return m_left != 0 || m_top != 0 || m_right != 0 || m_bottom != 0; }
    // The committed selection.
    QRect committed() const { return QRect(m_left, m_top, m_right - m_left, m_bottom - m_top); }
    // As last painted or reset.
    QRect selectionRect() const { return m_selectionRect; }
    int dragMode() const { return m_dragMode; }
    bool leftDown() const { return m_leftDown; }
    QPoint cursor() const { return QPoint(m_cursorX, m_cursorY); }
    QSize screen() const { return QSize(m_width, m_height); }
    // The selection as last painted lies within the limits.
    bool acceptable() const;

    Qt::CursorShape cursorShape() const;

    // Where the size prompt and the toolbar go for a painted selection
    // (left, top, right, bottom), with the prompt box's heights with and
    // without the limit line and the toolbar's size.
    struct Layout {
        bool startEnabled = false;
        QString startStyle; // the start button's style sheet
        QString limitText;  // empty: the limit line is hidden
        QString sizeText;
        QPoint sizePrompt;
        QPoint toolbar;
    };
    Layout layout(int l, int t, int r, int b, int promptHeightWithLimit = 46, int promptHeightWithout = 26,
                  QSize toolbar = QSize(194, 47)) const;
    // Where the mouse prompt of that size is drawn for the cursor.
    QPoint mousePromptAt(QSize prompt = QSize(144, 77)) const;

    // The edge bands: 5 px outward, 3 px inward.
    bool inLeftBand(int x) const { return m_left - 5 <= x && x <= m_left + 3; }
    bool inRightBand(int x) const { return m_right - 3 <= x && x <= m_right + 5; }
    bool inTopBand(int y) const { return m_top - 5 <= y && y <= m_top + 3; }
    bool inBottomBand(int y) const { return m_bottom - 3 <= y && y <= m_bottom + 5; }

private:
    bool strictlyInside(int x, int y) const;
    void classifyPress();
    void commitWork();

    int m_width;
    int m_height;
    QRect m_selectionRect;
    bool m_leftDown = false;
    int m_dragMode = Idle;
    int m_pressX = 0, m_pressY = 0;
    int m_cursorX = 0, m_cursorY = 0;
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    int m_workLeft = 0, m_workTop = 0, m_workRight = 0, m_workBottom = 0;
};
