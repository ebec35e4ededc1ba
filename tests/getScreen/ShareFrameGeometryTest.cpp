// The share frame's geometry: placing, edge zones, resize cursors, resizing
// and the area it reports.

#include <gtest/gtest.h>

#include "getScreen/ShareGeometry.h"

namespace {

using namespace ShareGeometry;

const QRect kScreen(0, 0, 1920, 1080);

TEST(ShareFrameGeometry, PlacingAroundAnAreaOrAWindow)
{
    // An area share of (100, 100, 800, 600): handle row 7 above, toolbar row 41 below.
    EXPECT_EQ(frameGeometry(frameAround(QRect(100, 100, 800, 600)), 7), QRect(95, 88, 810, 658));
    // A window share has no handle row.
    EXPECT_EQ(frameGeometry(frameAround(QRect(200, 150, 640, 480)), 0), QRect(195, 145, 650, 531));
    // A grown left edge of -8: at x 0, 8 narrower; the top likewise.
    EXPECT_EQ(frameGeometry(QRect(-8, 20, 400, 300), 7), QRect(0, 13, 392, 348));
    EXPECT_EQ(frameGeometry(QRect(20, -4, 400, 300), 0), QRect(20, 0, 400, 337));
}

TEST(ShareFrameGeometry, EdgeZonesAndCursors)
{
    const QRect area(95, 95, 810, 610);
    struct Case {
        QPoint at;
        unsigned flags;
        std::optional<Qt::CursorShape> cursor;
    };
    const Case cases[] = {
        {{103, 400}, OnEdge | LeftEdge, Qt::SizeHorCursor},
        {{104, 400}, 0, std::nullopt},
        {{897, 400}, OnEdge | RightEdge, Qt::SizeHorCursor},
        {{500, 95}, OnEdge | TopEdge, Qt::SizeVerCursor},
        {{500, 705}, OnEdge | BottomEdge, Qt::SizeVerCursor},
        {{100, 100}, OnEdge | LeftEdge | TopEdge | TopLeft, Qt::SizeFDiagCursor},
        {{900, 700}, OnEdge | RightEdge | BottomEdge | BottomRight, Qt::SizeFDiagCursor},
        {{900, 100}, OnEdge | RightEdge | TopEdge | TopRight, Qt::SizeBDiagCursor},
        {{100, 700}, OnEdge | LeftEdge | BottomEdge | BottomLeft, Qt::SizeBDiagCursor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        EXPECT_EQ(edgeFlags(area, c.at), c.flags);
        EXPECT_EQ(resizeCursor(edgeFlags(area, c.at)), c.cursor);
    }
}

TEST(ShareFrameGeometry, ResizingToAPointAndTheReport)
{
    const QRect area(95, 95, 810, 610);
    // The bottom-right corner to (900, 700): inclusive edges there.
    const QRect resized = resizeToPoint(area, edgeFlags(area, QPoint(900, 700)), QPoint(900, 700), kScreen);
    EXPECT_EQ(resized.right(), 900);
    EXPECT_EQ(resized.bottom(), 700);
    const QRect frame = frameGeometry(resized, 7);
    EXPECT_EQ(frame.bottom(), 741); // the toolbar row is 701 to 741
    EXPECT_EQ(areaReport(resized, kScreen), QRect(100, 100, 796, 596));
    // A click without a move reports the shared rectangle itself.
    EXPECT_EQ(areaReport(area, kScreen), QRect(100, 100, 800, 600));
}

TEST(ShareFrameGeometry, ResizingNeverCrossesLeavesTheScreenOrTheLimits)
{
    const QRect area(95, 95, 810, 610); // shares (100, 100, 800, 600)
    struct Case {
        const char *what;
        QPoint at;   // where the drag starts (picks the edges)
        QPoint to;   // where it goes
        QRect shared; // what is reported then
    };
    const Case cases[] = {
        {"left edge over the right one", {96, 400}, {1500, 400}, QRect(540, 100, 360, 600)},
        {"top edge above the screen", {500, 96}, {500, -300}, QRect(100, 0, 800, 700)},
        {"bottom-right far out", {900, 700}, {5000, 5000}, QRect(100, 100, 1820, 980)},
        {"tiny", {900, 700}, {120, 110}, QRect(100, 100, 360, 240)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QRect r = resizeToPoint(area, edgeFlags(area, c.at), c.to, kScreen);
        const std::optional<QRect> report = areaReport(r, kScreen);
        ASSERT_TRUE(report);
        EXPECT_EQ(*report, c.shared);
        EXPECT_GE(report->x(), 0);
        EXPECT_GE(report->y(), 0);
    }
    // Wholly off the screen: nothing to report.
    EXPECT_FALSE(areaReport(QRect(3000, 3000, 400, 300), kScreen));
}

} // namespace
