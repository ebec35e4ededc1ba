// The pickers' prompt boxes: their sizes per mode and text, and where the
// cursor prompt goes near the screen's edges.

#include <gtest/gtest.h>

#include <QLabel>

#include "getScreen/MousePromptBox.h"
#include "getScreen/SizePromptBox.h"

namespace {

// Hiding the limit line leaves the compact 70 × 26 box; showing it grows the box to 170 × 46.
TEST(PromptBoxes, SizePromptGrowsWithTheLimitLine)
{
    SizePromptBox box;
    box.hideLimitText();
    EXPECT_EQ(box.size(), QSize(70, 26));
    EXPECT_FALSE(box.limitShown());
    box.showLimitText(QStringLiteral("分享区域需小于1920×1080"));
    EXPECT_EQ(box.size(), QSize(170, 46));
    EXPECT_EQ(box.limitText(), QStringLiteral("分享区域需小于1920×1080"));
    box.setSizeText(QStringLiteral("<b>1×1</b>"));
    EXPECT_EQ(box.size(), QSize(170, 46)); // the text keeps the size
    // Plain text, so markup such as <b> shows as written instead of being rendered.
    EXPECT_EQ(box.findChild<QLabel *>(QStringLiteral("SizeLabel"))->textFormat(), Qt::PlainText);
}

TEST(PromptBoxes, MousePromptModesAndPlaces)
{
    QWidget parent;
    // Mode 0 shows only the area label.
    MousePromptBox area(0, &parent, QSize(1920, 1080));
    EXPECT_EQ(area.size(), QSize(144, 77));
    EXPECT_FALSE(area.areaLabel()->isHidden());
    EXPECT_TRUE(area.windowLabel()->isHidden());
    EXPECT_EQ(area.areaLabel()->text(), QStringLiteral("用鼠标划出分享区域\n按ESC取消             "));

    // Mode 1 gets a smaller box whose flags let input pass through it and keep focus away from it.
    MousePromptBox window(1, nullptr, QSize(1920, 1080));
    EXPECT_EQ(window.size(), QSize(108, 68));
    EXPECT_TRUE(window.areaLabel()->isHidden());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    struct Case {
        QPoint cursor, at;
    };
    // The box is 108 × 68 and flips left or up once it would reach the edge: 1011 + 68 = 1079
    // stays, 1012 + 68 = 1080 moves up to 1012 − 68 = 944.
    const Case cases[] = {
        {{100, 100}, {100, 100}},
        {{1812, 100}, {1704, 100}},  // 1812 + 108 reaches the right edge
        {{1811, 1011}, {1811, 1011}},
        {{100, 1012}, {100, 944}},
        {{-20, -5}, {-128, -73}},    // another monitor: flipped as well
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cursor.x() << "," << c.cursor.y());
        window.moveToPoint(c.cursor.x(), c.cursor.y());
        EXPECT_EQ(window.pos(), c.at);
    }
}

} // namespace
