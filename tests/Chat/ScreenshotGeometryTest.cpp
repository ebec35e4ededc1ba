// The overlay's geometry as pure functions: selections, moves held on the
// background, resizes by each handle, handles, cursors and the boxes.
#include <gtest/gtest.h>

#include <QRect>

#include "Chat/ScreenshotGeometry.h"

namespace G = ScreenshotGeometry;

namespace {

// Formats a rect for failure messages: QRect(10, 10, 100, 50) gives "(10,10 100x50)".
std::string str(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

// rectOf treats the second point as the far edge, not the last pixel: (10,10) to (110,60) gives
// 100×50 in any of the four drag directions, and equal points give an empty 0×0 rect at that
// point.
TEST(ScreenshotGeometry, RectOfIsTheSameWhicheverWayTheDragGoes)
{
    const QRect expected(10, 10, 100, 50);
    EXPECT_EQ(G::rectOf(QPoint(10, 10), QPoint(110, 60)), expected);
    EXPECT_EQ(G::rectOf(QPoint(110, 60), QPoint(10, 10)), expected);
    EXPECT_EQ(G::rectOf(QPoint(110, 10), QPoint(10, 60)), expected);
    EXPECT_EQ(G::rectOf(QPoint(7, 7), QPoint(7, 7)), QRect(7, 7, 0, 0));
}

// movedRect shifts the selection by pointer minus start, clamps it onto the W×H background, and
// returns as movePoint the start plus the shift it really took. Example: pointer (20,120) asks a
// shift of -130; the left edge would be -30, so the shift is cut to -100 and the held point is
// (50,120).
TEST(ScreenshotGeometry, MovesStopAtEachEdgeOfTheBackground)
{
    // A 100×50 selection at (100, 100), grabbed at (150, 120), on 800×600.
    const QPoint begin(100, 100), end(200, 150), start(150, 120);
    struct Case {
        QPoint pointer;
        QRect rect;
        QPoint held;
    };
    // Right case: a shift of +750 would put the left at 850; it is clamped to 800-100 = 700, so
    // the right edge lies exactly on 800 and the held point is 150+600 = 750.
    const Case cases[] = {
        {{160, 130}, {110, 110, 100, 50}, {160, 130}}, // free
        {{20, 120}, {0, 100, 100, 50}, {50, 120}},     // left stops at 0
        {{150, 0}, {100, 0, 100, 50}, {150, 20}},      // top stops at 0
        {{900, 120}, {700, 100, 100, 50}, {750, 120}}, // right edge exactly at W
        {{150, 700}, {100, 550, 100, 50}, {150, 570}}, // bottom edge exactly at H
        {{-500, -500}, {0, 0, 100, 50}, {50, 20}},
        {{2000, 2000}, {700, 550, 100, 50}, {750, 570}},
        {{750, 570}, {700, 550, 100, 50}, {750, 570}}, // a held point holds again
    };
    for (const Case &c : cases) {
        const G::MoveResult m = G::movedRect(begin, end, start, c.pointer, 800, 600);
        EXPECT_EQ(m.rect, c.rect) << c.pointer.x() << "," << c.pointer.y() << " gave " << str(m.rect);
        EXPECT_EQ(m.movePoint, c.held) << c.pointer.x() << "," << c.pointer.y();
    }
}

// Handles 1 to 8 run clockwise from the top left (1 top-left, 2 top, 3 top-right, 4 right, 5
// bottom-right, 6 bottom, 7 bottom-left, 8 left); edge handles ignore the other coordinate, and a
// drag past the opposite edge flips the rect: handle 1 to (250,180) spans (200,150) to (250,180),
// 50×30. Handles 0 and 9 leave it as it was.
TEST(ScreenshotGeometry, ResizeByEachHandleAndAcrossTheOppositeEdge)
{
    // Left 100, top 100, right edge 200, bottom edge 150.
    const QPoint begin(100, 100), end(200, 150);
    struct Case {
        int handle;
        QPoint pointer;
        QRect rect;
    };
    const Case cases[] = {
        {1, {90, 80}, {90, 80, 110, 70}},      {1, {250, 180}, {200, 150, 50, 30}},
        {1, {100, 100}, {100, 100, 100, 50}},  {2, {0, 90}, {100, 90, 100, 60}},
        {2, {0, 170}, {100, 150, 100, 20}},    {3, {220, 90}, {100, 90, 120, 60}},
        {3, {50, 170}, {50, 150, 50, 20}},     {4, {230, 0}, {100, 100, 130, 50}},
        {4, {60, 0}, {60, 100, 40, 50}},       {5, {230, 170}, {100, 100, 130, 70}},
        {5, {200, 150}, {100, 100, 100, 50}},  {5, {40, 60}, {40, 60, 60, 40}},
        {6, {0, 170}, {100, 100, 100, 70}},    {6, {0, 80}, {100, 80, 100, 20}},
        {7, {90, 170}, {90, 100, 110, 70}},    {7, {250, 60}, {200, 60, 50, 40}},
        {8, {80, 0}, {80, 100, 120, 50}},      {8, {250, 0}, {200, 100, 50, 50}},
        {0, {1, 1}, {100, 100, 100, 50}},      {9, {1, 1}, {100, 100, 100, 50}},
    };
    for (const Case &c : cases) {
        const QRect r = G::resizedRect(begin, end, c.handle, c.pointer);
        EXPECT_EQ(r, c.rect) << "handle " << c.handle << " to " << c.pointer.x() << "," << c.pointer.y()
                             << " gave " << str(r);
    }
}

// Corners sit on right() and bottom(), the last pixel: for 101×51 those are 100 and 50, and
// midpoints are (0+100)/2 = 50 and (0+50)/2 = 25.
TEST(ScreenshotGeometry, HandlesOfA101By51Selection)
{
    const QRect selection(0, 0, 101, 51);
    const G::HandlePoints points = G::handlePoints(selection);
    const G::HandlePoints expected = {QPoint(0, 0),    QPoint(50, 0),  QPoint(100, 0), QPoint(100, 25),
                                      QPoint(100, 50), QPoint(50, 50), QPoint(0, 50),  QPoint(0, 25)};
    EXPECT_EQ(points, expected);
    const G::HandleRects rects = G::handleRects(selection);
    for (size_t i = 0; i < rects.size(); ++i)
        EXPECT_EQ(rects[i], QRect(expected[i] - QPoint(2, 2), QSize(6, 6))) << "handle " << i + 1;
    // Odd sums round down.
    EXPECT_EQ(G::handlePoints(QRect(0, 0, 4, 4))[1], QPoint(1, 0));
}

// handleAt returns the first of 1 to 8 whose square holds the point, and 0 while Idle or Drawing.
TEST(ScreenshotGeometry, HandleUnderThePoint)
{
    // On a 4×4 selection the squares overlap: the lowest number wins, even
    // at the opposite corner.
    const G::HandleRects small = G::handleRects(QRect(100, 100, 4, 4));
    EXPECT_EQ(G::handleAt(QPoint(100, 100), G::Selected, small), 1);
    // (103,103) is also in handle 5's square (101..106), but 1 is tried first.
    EXPECT_EQ(G::handleAt(QPoint(103, 103), G::Selected, small), 1);
    // Handle 4's point (103,101) gives the square 101..106 by 99..104, which holds (105,104);
    // handle 5 also does, but 4 comes first.
    EXPECT_EQ(G::handleAt(QPoint(105, 104), G::Selected, small), 4);
    EXPECT_EQ(G::handleAt(QPoint(106, 106), G::Selected, small), 5);
    // A square reaching into a large selection still names its handle.
    const G::HandleRects large = G::handleRects(QRect(100, 100, 100, 50));
    EXPECT_EQ(G::handleAt(QPoint(102, 102), G::Moved, large), 1);
    EXPECT_EQ(G::handleAt(QPoint(150, 125), G::Selected, large), 0);
    // Handle 5 is at (199,149), so its square reaches 202 by 152 and catches (201,149) outside the
    // selection.
    EXPECT_EQ(G::handleAt(QPoint(201, 149), G::Resized, large), 5);
    // None while there is no selection yet.
    EXPECT_EQ(G::handleAt(QPoint(100, 100), G::Idle, large), 0);
    EXPECT_EQ(G::handleAt(QPoint(100, 100), G::Drawing, large), 0);
}

// Idle and Drawing give a cross and Moving an open hand; Resizing goes by handle alone (1 and 5
// FDiag, 3 and 7 BDiag, 2 and 6 vertical, 4 and 8 horizontal). In Selected, Moved and Resized,
// being inside wins even over a handle, then the handle's shape, else an arrow.
TEST(ScreenshotGeometry, CursorByStateAndPosition)
{
    struct Case {
        int state, handle;
        bool inside;
        Qt::CursorShape shape;
    };
    const Case cases[] = {
        {G::Idle, 0, false, Qt::CrossCursor},         {G::Drawing, 3, true, Qt::CrossCursor},
        {G::Moving, 0, false, Qt::OpenHandCursor},    {G::Moving, 5, true, Qt::OpenHandCursor},
        {G::Resizing, 1, true, Qt::SizeFDiagCursor},  {G::Resizing, 2, false, Qt::SizeVerCursor},
        {G::Resizing, 3, false, Qt::SizeBDiagCursor}, {G::Resizing, 4, false, Qt::SizeHorCursor},
        {G::Resizing, 5, false, Qt::SizeFDiagCursor}, {G::Resizing, 6, false, Qt::SizeVerCursor},
        {G::Resizing, 7, false, Qt::SizeBDiagCursor}, {G::Resizing, 8, true, Qt::SizeHorCursor},
        {G::Selected, 0, true, Qt::OpenHandCursor},   {G::Selected, 1, true, Qt::OpenHandCursor},
        {G::Selected, 7, false, Qt::SizeBDiagCursor}, {G::Moved, 4, false, Qt::SizeHorCursor},
        {G::Resized, 0, false, Qt::ArrowCursor},      {G::Selected, 0, false, Qt::ArrowCursor},
    };
    for (const Case &c : cases)
        EXPECT_EQ(G::cursorFor(c.state, c.handle, c.inside), c.shape)
            << "state " << c.state << " handle " << c.handle << " inside " << c.inside;
}

TEST(ScreenshotGeometry, CoordinateBoxButtonBarAndTip)
{
    // The box starts at the selection's right edge, x = 10+30 = 40; it goes 50 px above only if
    // that leaves y above 0: top 51 gives 1, top 50 stays at 50.
    EXPECT_EQ(G::coordBoxRect(QRect(10, 50, 30, 20)), QRect(40, 50, 100, 50));
    EXPECT_EQ(G::coordBoxRect(QRect(10, 51, 30, 20)), QRect(40, 1, 100, 50));
    EXPECT_EQ(G::coordBoxRect(QRect(10, 0, 0, 0)), QRect(10, 0, 100, 50));
    // Each number is padded to a fixed field, and 7890, wider than the field, is kept whole.
    EXPECT_EQ(G::coordText(QRect(12, 345, 6, 7890)), QStringLiteral(" 坐标信息\n x:  12 y: 345\n w:   6 h:7890"));
    // The bar is right-aligned under the selection: x = 100+200-190 = 110, y = 100+50 = 150.
    EXPECT_EQ(G::buttonBarPos(QRect(100, 100, 200, 50), QSize(190, 37)), QPoint(110, 150));
    // A 300×100 box centred: (800-300)/2 = 250, (600-100)/2 = 250.
    EXPECT_EQ(G::tipBoxRect(800, 600), QRect(250, 250, 300, 100));
}

// sourceRect subtracts the offset, then scales by the ratio: (10,10) minus (5,4) gives (5,6); at
// 2.0 everything doubles.
TEST(ScreenshotGeometry, SourceRectIsInThePicturesOwnPixels)
{
    EXPECT_EQ(G::sourceRect(QRect(10, 10, 100, 50), QPoint(), 1.0), QRect(10, 10, 100, 50));
    EXPECT_EQ(G::sourceRect(QRect(10, 10, 100, 50), QPoint(), 2.0), QRect(20, 20, 200, 100));
    EXPECT_EQ(G::sourceRect(QRect(10, 10, 100, 50), QPoint(5, 4), 1.0), QRect(5, 6, 100, 50));
    // At 1.5 the position 1 becomes 2 and the size 3 becomes 4.
    EXPECT_EQ(G::sourceRect(QRect(1, 1, 3, 3), QPoint(), 1.5), QRect(2, 2, 4, 4));
}
