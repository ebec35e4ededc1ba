// The window picker's choice rules, without widgets.

#include <gtest/gtest.h>

#include "getScreen/WindowPick.h"

namespace {

const QSize kScreen(1920, 1080);
const WId kA = 0x100, kB = 0x200, kLayer = 0x300, kPrompt = 0x400;

TEST(WindowPick, FirstHitTopFirstWithOwnWindowsSkipped)
{
    const QVector<WindowPick::Entry> windows{
        {kLayer, QRect(0, 0, 1920, 1080)},
        {kPrompt, QRect(190, 190, 108, 68)},
        {kA, QRect(100, 100, 400, 300)},
        {kB, QRect(0, 0, 1920, 1040)},
    };
    const QList<WId> own{kLayer, kPrompt};
    struct Case {
        QPoint cursor;
        bool hit;
        WId chosen;
    };
    const Case cases[] = {
        {{200, 200}, true, kA},   // under the prompt and the layer: still A
        {{50, 50}, true, kB},     //
        {{500, 200}, true, kB},   // A's right edge is outside
        {{499, 399}, true, kA},   // its last pixel is inside
        {{100, 400}, true, kB},   // the bottom edge is outside
        {{10, 1050}, false, kB},  // over nothing but the layer: the choice stays
        {{-30, 500}, false, kB},  // another monitor
    };
    WindowPick pick(kScreen);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cursor.x() << "," << c.cursor.y());
        EXPECT_EQ(pick.lookup(windows, c.cursor, own), c.hit);
        EXPECT_EQ(pick.chosenWindow(), c.chosen);
    }
    EXPECT_EQ(pick.chosenRect(), QRect(0, 0, 1920, 1040));
}

// The primary screen at (1920, 200) of the root: windows and cursor in root
// coordinates, the choice in the screen's, clamped to it.
TEST(WindowPick, RootCoordinatesWithTheScreensOrigin)
{
    const QPoint origin(1920, 200);
    const QVector<WindowPick::Entry> windows{
        {kA, QRect(2020, 300, 400, 300)},
        {kB, QRect(1800, 150, 800, 600)}, // partly on the monitor to the left
    };
    WindowPick pick(kScreen);
    EXPECT_TRUE(pick.lookup(windows, QPoint(2100, 400), {}, origin));
    EXPECT_EQ(pick.chosenWindow(), kA);
    EXPECT_EQ(pick.chosenRect(), QRect(100, 100, 400, 300));
    EXPECT_TRUE(pick.lookup(windows, QPoint(1930, 210), {}, origin));
    EXPECT_EQ(pick.chosenWindow(), kB);
    EXPECT_EQ(pick.chosenRect(), QRect(0, 0, 680, 550));
    EXPECT_FALSE(pick.lookup(windows, QPoint(100, 400), {}, origin)); // over nothing of ours
    EXPECT_EQ(pick.chosenWindow(), kB);
}

TEST(WindowPick, NothingChosenBeforeTheFirstHit)
{
    WindowPick pick(kScreen);
    EXPECT_FALSE(pick.lookup({}, QPoint(10, 10), {}));
    EXPECT_FALSE(pick.hasChoice());
}

TEST(WindowPick, AMaximisedWindowIsClampedAndMarked3PxInside)
{
    WindowPick pick(kScreen);
    pick.choose(kA, QRect(-8, -8, 1936, 1096));
    EXPECT_EQ(pick.chosenRect(), QRect(0, 0, 1920, 1080));
    const std::array<QLine, 8> expected{QLine(3, 3, 194, 3),         QLine(3, 3, 3, 164),
                                        QLine(3, 1077, 194, 1077),   QLine(3, 1077, 3, 915),
                                        QLine(1917, 3, 1725, 3),     QLine(1917, 3, 1917, 164),
                                        QLine(1917, 1077, 1725, 1077), QLine(1917, 1077, 1917, 915)};
    EXPECT_EQ(pick.cornerMarks(), expected);
    EXPECT_EQ(pick.toolbarAt(), QPoint(1715, 1029));
}

TEST(WindowPick, ToolbarAtTheLeftEdgeAndPartlyAboveTheScreen)
{
    WindowPick pick(kScreen);
    pick.choose(kA, QRect(0, 100, 150, 300));
    EXPECT_EQ(pick.toolbarAt(), QPoint(0, 349));
    pick.choose(kB, QRect(500, 0, 400, 30));
    EXPECT_EQ(pick.toolbarAt(), QPoint(695, -21));
    // A window shrunk to nothing or off the screen gives an empty rectangle, never a negative one.
    pick.choose(kB, QRect(2500, 1200, 300, 200));
    EXPECT_GE(pick.chosenRect().width(), 0);
    EXPECT_GE(pick.chosenRect().height(), 0);
}

} // namespace
