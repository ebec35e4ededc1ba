// The area picker's selection rules, without widgets.

#include <gtest/gtest.h>

#include "getScreen/AreaSelection.h"

#include <sstream>

namespace {

const QSize kScreen(1920, 1080);

// A selection drawn by a drag from a to b, released and painted.
AreaSelection drawn(QPoint a, QPoint b, QSize screen = kScreen)
{
    // paint() is called where the widget would repaint; the tests rely on it to move the state
    // along (ResetRequested becomes Idle there) and to return the rectangle shown.
    AreaSelection s(screen);
    s.leftPress(a);
    s.move(b);
    s.paint();
    s.leftRelease(b);
    s.paint();
    return s;
}

// A drag with the left button from a to b on s, painted while held and after.
QRect drag(AreaSelection &s, QPoint a, QPoint b)
{
    s.leftPress(a);
    s.move(b);
    s.paint();
    s.leftRelease(b);
    return s.paint();
}

TEST(AreaSelection, AClickMakesAnEmptySelectionThatOnlyARightClickClears)
{
    AreaSelection s(kScreen);
    EXPECT_FALSE(s.hasSelection());
    s.leftPress(QPoint(500, 400));
    EXPECT_EQ(s.dragMode(), AreaSelection::Drawing);
    s.leftRelease(QPoint(500, 400));
    // The release point equals the press point, so the selection is a 0×0 rectangle at the click.
    EXPECT_EQ(s.paint(), QRect(500, 400, 0, 0));
    EXPECT_EQ(s.dragMode(), AreaSelection::Idle);
    EXPECT_TRUE(s.hasSelection());
    const AreaSelection::Layout l = s.layout(500, 400, 500, 400);
    EXPECT_EQ(l.sizeText, QStringLiteral("0×0"));
    EXPECT_EQ(l.limitText, QStringLiteral("分享区域需大于360×240"));
    EXPECT_FALSE(l.startEnabled);
    EXPECT_EQ(l.startStyle, QStringLiteral("color:#a6a6a8"));
    EXPECT_FALSE(s.acceptable());

    // A press more than 5 px away, then a drag: nothing changes.
    EXPECT_EQ(drag(s, QPoint(506, 400), QPoint(900, 800)), QRect(500, 400, 0, 0));
    // The press 6 px from the empty selection falls outside the 5 px reach, so the later drag
    // neither moves, resizes nor redraws it.
    EXPECT_EQ(s.committed(), QRect(500, 400, 0, 0));

    // A right click clears it and asks for the prompts to go; a second one gives up.
    EXPECT_TRUE(s.rightPress());
    // rightPress() returns true when it cleared a selection; the state stays ResetRequested until
    // the next paint().
    EXPECT_EQ(s.dragMode(), AreaSelection::ResetRequested);
    s.paint();
    EXPECT_EQ(s.dragMode(), AreaSelection::Idle);
    EXPECT_FALSE(s.hasSelection());
    EXPECT_FALSE(s.rightPress());
}

TEST(AreaSelection, SizeLimits)
{
    const QString small = QStringLiteral("分享区域需大于360×240");
    const QString large = QStringLiteral("分享区域需小于1920×1080");
    for (int w : {359, 360, 1920, 1921})
        for (int h : {239, 240, 1080, 1081}) {
            std::ostringstream at;
            at << w << "x" << h;
            SCOPED_TRACE(at.str());
            // A 2560x1440 screen keeps the 1921 and 1081 cases from being clamped, so the upper
            // limit is what gets tested.
            AreaSelection s = drawn(QPoint(10, 10), QPoint(10 + w, 10 + h), QSize(2560, 1440));
            const AreaSelection::Layout l = s.layout(10, 10, 10 + w, 10 + h);
            const bool fits = w >= 360 && h >= 240 && w <= 1920 && h <= 1080;
            EXPECT_EQ(l.startEnabled, fits);
            EXPECT_EQ(s.acceptable(), fits);
            EXPECT_EQ(l.startStyle, fits ? QStringLiteral("color:#ffffff") : QStringLiteral("color:#a6a6a8"));
            // When a size is both too narrow and too tall (359x1081), the lower-limit text wins.
            EXPECT_EQ(l.limitText, fits ? QString() : (w < 360 || h < 240) ? small : large);
            EXPECT_EQ(l.sizeText, QStringLiteral("%1×%2").arg(w).arg(h));
        }
}

TEST(AreaSelection, DragsReachTheEdgesAndStayOnTheScreen)
{
    // The last pixel column and row take the screen's edge.
    EXPECT_EQ(drawn(QPoint(0, 0), QPoint(1919, 1079)).committed(), QRect(0, 0, 1920, 1080));
    // Off the screen (another monitor, past the edge): clamped, never negative.
    EXPECT_EQ(drawn(QPoint(100, 100), QPoint(-50, -80)).committed(), QRect(0, 0, 100, 100));
    // Clamped to the 1920x1080 screen: width 1920 − 100 = 1820, height 1080 − 100 = 980.
    EXPECT_EQ(drawn(QPoint(100, 100), QPoint(5000, 5000)).committed(), QRect(100, 100, 1820, 980));
    // The press becomes (0, 1080), so the rectangle spans x 0..10 and y 10..1080, giving height
    // 1070.
    EXPECT_EQ(drawn(QPoint(-300, 2000), QPoint(10, 10)).committed(), QRect(0, 10, 10, 1070));
}

TEST(AreaSelection, MovingStopsAtAnEdgeAndComesBackAtOnce)
{
    AreaSelection s = drawn(QPoint(100, 100), QPoint(500, 400));
    s.leftPress(QPoint(300, 250));
    EXPECT_EQ(s.dragMode(), AreaSelection::Moving);
    // The 400x300 selection would start at x −50; it stops at 0 instead.
    s.move(QPoint(150, 250));
    EXPECT_EQ(s.paint(), QRect(0, 100, 400, 300));
    s.move(QPoint(160, 250));
    // A 10 px move to the right shifts it 10 px from the edge where it stopped, not from where the
    // cursor would have put it.
    EXPECT_EQ(s.paint(), QRect(10, 100, 400, 300));
    // Down past the bottom edge.
    s.move(QPoint(160, 2000));
    // The top stops at 1080 − 300 = 780.
    EXPECT_EQ(s.paint(), QRect(10, 780, 400, 300));
    s.leftRelease(QPoint(160, 2000));
    s.paint();
    EXPECT_EQ(s.committed(), QRect(10, 780, 400, 300));
}

TEST(AreaSelection, ResizingAnEdgeOverTheOppositeTurnsItOver)
{
    struct Case {
        const char *what;
        QPoint press, to;
        QRect result;
    };
    // The press offset from the edge is kept: the corner pressed 2 px outside at (98, 98) and
    // dragged to (50, 60) lands at (52, 62) with the opposite corner still at (500, 400), i.e.
    // 448x338; the bottom edge pressed 2 px below ends at −2, clamped to 0.
    const Case cases[] = {
        {"left edge over the right", QPoint(100, 250), QPoint(700, 250), QRect(500, 100, 200, 300)},
        {"top-left corner", QPoint(98, 98), QPoint(50, 60), QRect(52, 62, 448, 338)},
        {"bottom edge up past the top", QPoint(300, 402), QPoint(300, 0), QRect(100, 0, 400, 100)},
        // The cursor stops at the screen edge, 3 px right of where the press was.
        {"right edge off the screen", QPoint(503, 250), QPoint(4000, 250), QRect(100, 100, 1817, 300)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AreaSelection s = drawn(QPoint(100, 100), QPoint(500, 400));
        s.leftPress(c.press);
        EXPECT_EQ(s.dragMode(), AreaSelection::Resizing);
        s.move(c.to);
        s.paint();
        s.leftRelease(c.to);
        s.paint();
        EXPECT_EQ(s.committed(), c.result);
    }
}

TEST(AreaSelection, CursorShapes)
{
    struct Case {
        QPoint at;
        Qt::CursorShape shape;
    };
    // A point within 5 px of an edge or corner picks the resize shape: y 96 is 4 px above the top
    // and gives SizeVerCursor, y 94 is 6 px above and gives the arrow.
    const Case cases[] = {
        {{300, 250}, Qt::SizeAllCursor},  {{100, 100}, Qt::SizeFDiagCursor}, {{98, 400}, Qt::SizeBDiagCursor},
        {{100, 250}, Qt::SizeHorCursor},  {{500, 100}, Qt::SizeBDiagCursor}, {{505, 405}, Qt::SizeFDiagCursor},
        {{300, 96}, Qt::SizeVerCursor},   {{300, 403}, Qt::SizeVerCursor},   {{50, 50}, Qt::ArrowCursor},
        {{300, 94}, Qt::ArrowCursor},
    };
    AreaSelection s = drawn(QPoint(100, 100), QPoint(500, 400));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        s.move(c.at);
        EXPECT_EQ(s.cursorShape(), c.shape);
    }
    AreaSelection none(kScreen);
    none.move(QPoint(300, 250));
    // With no selection, every point gives the arrow.
    EXPECT_EQ(none.cursorShape(), Qt::ArrowCursor);
}

TEST(AreaSelection, PromptsAndToolbarPlaces)
{
    struct Case {
        const char *what;
        int l, t, r, b;
        QPoint toolbar, sizePrompt;
    };
    // From the table, the toolbar's x is r − 195 (600 gives 405), set to 0 when that is negative
    // (150 gives 0); it sits at the bottom when there is room below, at t − 47 above a flat one
    // (953) and at b − 47 inside a tall one (1003).
    const Case cases[] = {
        {"below", 100, 100, 600, 500, QPoint(405, 500), QPoint(100, 74)},
        {"above a flat one", 100, 1000, 600, 1050, QPoint(405, 953), QPoint(100, 954)},
        {"inside a tall one", 100, 500, 600, 1050, QPoint(405, 1003), QPoint(100, 474)},
        {"at x 0", 10, 100, 150, 300, QPoint(0, 300), QPoint(10, 54)},
        {"prompt inside the top edge", 100, 20, 600, 400, QPoint(405, 400), QPoint(100, 20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AreaSelection s = drawn(QPoint(c.l, c.t), QPoint(c.r, c.b));
        const AreaSelection::Layout layout = s.layout(c.l, c.t, c.r, c.b);
        EXPECT_EQ(layout.toolbar, c.toolbar);
        EXPECT_EQ(layout.sizePrompt, c.sizePrompt);
    }
}

TEST(AreaSelection, TheMousePromptFlipsNearTheRightAndBottom)
{
    AreaSelection s(kScreen);
    s.move(QPoint(100, 100));
    EXPECT_EQ(s.mousePromptAt(), QPoint(100, 100));
    s.move(QPoint(1800, 1010));
    // Near the right and bottom the prompt moves left by 144 and up by 77 (1800 gives 1656, 1010
    // gives 933); at (1775, 1002) it still fits and stays at the cursor.
    EXPECT_EQ(s.mousePromptAt(), QPoint(1656, 933));
    s.move(QPoint(1775, 1002));
    EXPECT_EQ(s.mousePromptAt(), QPoint(1775, 1002));
}

} // namespace
