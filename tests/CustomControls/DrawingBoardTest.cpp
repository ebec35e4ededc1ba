// The annotation layer: strokes, scaling, the hit test, texts, modes and
// the edges of its input. Pictures are checked on grabs of the target.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QTest>
#include <QTextEdit>

#include <memory>

#include "CustomControls/DrawingBoard.h"
#include "support/QxTestEnv.h"

namespace {

// The target's window colour from SetUp; ink treats every other pixel as drawn.
const QColor kWhite(Qt::white);
const QColor kRed(QStringLiteral("#ff0000"));
// Colour the tests expect for the item under the mouse in mode 3.
const QColor kHighlight(QStringLiteral("#3affc5"));

// Counts the Paint events a widget gets.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    // Union of every painted region; its bounding rect shows how far a repaint reached.
    QRegion painted;
    // Returning false lets the widget still handle and paint the event, so counting changes
    // nothing.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent *>(e)->region();
        }
        return false;
    }
};

// Each test gets a fresh, shown 800×600 white target with a board built on it; the helpers send
// mouse events to the target only, so the board is exercised through the target's events.
class DrawingBoardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        target = std::make_unique<QWidget>();
        // Auto-fill with a white Window colour makes the grabbed background uniformly kWhite, so
        // ink and pixel checks see only what was drawn.
        target->setAutoFillBackground(true);
        QPalette p = target->palette();
        p.setColor(QPalette::Window, kWhite);
        target->setPalette(p);
        target->resize(800, 600);
        board = new DrawingBoard(target.get());
        board->setPenColor(kRed);
        target->show();
        // Grabs and paint counts need a real exposed window; ASSERT in SetUp stops the test if it
        // does not show within kEventDeadlineMs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(target.get(), kEventDeadlineMs));
    }

    // button is the one that changed and buttons the set held after the event, matching real mouse
    // events; the global position is derived from the local one.
    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, pos, target->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target.get(), &e);
    }
    // held is updated before it is passed, so a press reports the pressed button among those held.
    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { send(QEvent::MouseButtonPress, p, b, held |= b); }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        // The button is removed first, so with both held, releasing the right one reports only the
        // left still down.
        held &= ~Qt::MouseButtons(b);
        send(QEvent::MouseButtonRelease, p, b, held);
    }
    void move(QPoint p) { send(QEvent::MouseMove, p, Qt::NoButton, held); }
    void click(QPoint p)
    {
        press(p);
        release(p);
    }
    // A stroke through the given points (the press position is no point).
    void stroke(const QVector<QPoint> &points, Qt::MouseButton b = Qt::LeftButton)
    {
        // Every point is also moved to, the first included: the press position is not recorded, so
        // the repeated first move is what makes it a point, and two points give the two moves a
        // stroke needs.
        press(points.first(), b);
        for (const QPoint &p : points)
            move(p);
        release(points.last(), b);
    }
    // Needs mode 2: the first click opens the text area, the keys go to it, and a click 300 px
    // down and right commits it.
    void typeText(QPoint at, const QString &text)
    {
        click(at);
        QTest::keyClicks(board->textArea(), text);
        click(at + QPoint(300, 300));
    }
    // grab renders the target with its children, so the open text area appears in the picture too.
    QImage picture() { return target->grab().toImage(); }

    std::unique_ptr<QWidget> target;
    DrawingBoard *board = nullptr;
    // Kept across helper calls so every event reports the buttons a real mouse would hold.
    Qt::MouseButtons held = Qt::NoButton;
};

// The bounding box of the pixels that are not white.
QRect ink(const QImage &img)
{
    // Starts as a null rect, and uniting with a null rect yields the other, so an all-white image
    // gives an empty result.
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) != kWhite)
                r |= QRect(x, y, 1, 1);
    return r;
}

TEST_F(DrawingBoardTest, ConstructionPushesDefaults)
{
    EXPECT_EQ(board->target(), target.get());
    // Mode 0 is the default, and -1 means nothing lies under the mouse.
    EXPECT_EQ(board->mode(), 0);
    EXPECT_EQ(board->selectedIndex(), -1);
    EXPECT_EQ(board->penWidth(), 2);
    EXPECT_EQ(board->textSize(), 12);
    EXPECT_EQ(board->textColor(), QColor("#000000"));
    ASSERT_NE(board->textArea(), nullptr);
    // The text area is a child of the target, so its pos is in target coordinates: a click at
    // (100, 50) later puts it at (102, 52).
    EXPECT_EQ(board->textArea()->parentWidget(), target.get());
    EXPECT_TRUE(board->textArea()->isHidden());
    EXPECT_FALSE(board->textArea()->acceptRichText());
    EXPECT_TRUE(target->hasMouseTracking());
    EXPECT_EQ(board->textArea()->font().family(), QStringLiteral("微软雅黑"));
}

TEST_F(DrawingBoardTest, PenStrokeNeedsTwoMoves)
{
    board->setMode(1);
    struct Case {
        int moves;
        int items;
    };
    // Zero or one move leaves no item after release; two or more leave one.
    for (const Case &c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{5, 1}}) {
        board->clearAll();
        press({10, 10});
        QVector<QPoint> pts;
        for (int i = 0; i < c.moves; ++i) {
            pts << QPoint(20 + 30 * i, 40 + 10 * i);
            move(pts.last());
        }
        // Releasing at the press position adds no point either, so the points equal pts exactly,
        // for example (20, 40) and (50, 50) with two moves.
        release({10, 10});
        ASSERT_EQ(board->items().size(), c.items) << c.moves << " moves";
        if (c.items) {
            const DrawingItem &item = board->items().first();
            EXPECT_EQ(item.type, 1);
            EXPECT_EQ(item.points, pts); // the press position is not a point
            EXPECT_EQ(item.penColor, kRed);
            EXPECT_EQ(item.penWidth, 2u);
            // The size the item was drawn at; the resize tests expect drawings to scale from it.
            EXPECT_EQ(item.boardSize, QSize(800, 600));
        }
    }
}

TEST_F(DrawingBoardTest, RightDragShowsWhileHeldAndLeavesNothing)
{
    board->setMode(1);
    stroke({{100, 100}, {700, 100}});
    ASSERT_EQ(board->items().size(), 1);

    press({100, 300}, Qt::RightButton);
    move({100, 300});
    move({700, 300});
    // The midpoint of the temporary stroke from x 100 to 700.
    EXPECT_EQ(picture().pixelColor(400, 300), kRed) << "the temporary stroke shows while held";
    release({700, 300}, Qt::RightButton);
    ASSERT_EQ(board->items().size(), 1);
    // The first point is still (100, 100), so the right stroke neither replaced nor extended the
    // committed one.
    EXPECT_EQ(board->items().first().points.first(), QPoint(100, 100));
    const QImage after = picture();
    EXPECT_EQ(after.pixelColor(400, 300), kWhite);
    EXPECT_EQ(after.pixelColor(400, 100), kRed);

    // In the other modes a right stroke also adds nothing, and in mode 2 it opens no text area.
    for (int mode : {0, 2, 3}) {
        board->setMode(mode);
        stroke({{100, 300}, {300, 300}, {500, 300}}, Qt::RightButton);
        EXPECT_EQ(board->items().size(), 1) << "mode " << mode;
        EXPECT_TRUE(board->textArea()->isHidden());
    }
}

TEST_F(DrawingBoardTest, APressWhileTheOtherButtonIsDownChangesNothing)
{
    board->setMode(1);
    press({10, 10});
    move({20, 20});
    press({30, 30}, Qt::RightButton); // ignored
    // A stroke in progress already counts as an item; combined with the two-move rule, a stroke
    // with too few points is dropped on release.
    EXPECT_EQ(board->items().size(), 1);
    release({30, 30}, Qt::RightButton); // not pressed: removes nothing
    move({40, 40});
    release({40, 40});
    ASSERT_EQ(board->items().size(), 1);
    // (30, 30) is missing, so the ignored right press added no point.
    EXPECT_EQ(board->items().first().points, (QVector<QPoint>{{20, 20}, {40, 40}}));

    press({10, 10}, Qt::RightButton);
    press({50, 50}); // ignored: no stroke of its own
    // The temporary right stroke is appended after the committed one, and the ignored left press
    // adds none of its own; releasing right then removes it.
    EXPECT_EQ(board->items().size(), 2);
    release({50, 50});
    release({50, 50}, Qt::RightButton);
    EXPECT_EQ(board->items().size(), 1);
}

TEST_F(DrawingBoardTest, LineStretchesWithTheTargetAndKeepsItsWidth)
{
    board->setMode(1);
    board->setPenWidth(6);
    stroke({{100, 200}, {700, 200}});
    target->resize(400, 300);
    // Lets the resize and repaint happen before the grab.
    QApplication::processEvents();
    const QImage img = picture();
    ASSERT_EQ(img.size(), QSize(400, 300));
    // Drawn at y 200 on 600, now at y 100; 6 px wide covers rows 97..102.
    for (int y : {97, 100, 102})
        EXPECT_EQ(img.pixelColor(200, y), kRed) << y;
    for (int y : {95, 104})
        EXPECT_EQ(img.pixelColor(200, y), kWhite) << y;
    // x halves too: 100 becomes 50 and 700 becomes 350, so x 40 and x 360 lie past the ends.
    EXPECT_EQ(img.pixelColor(40, 100), kWhite) << "starts at x 50";
    EXPECT_EQ(img.pixelColor(360, 100), kWhite) << "ends at x 350";
    EXPECT_EQ(img.pixelColor(60, 100), kRed);
    EXPECT_EQ(img.pixelColor(340, 100), kRed);
}

TEST_F(DrawingBoardTest, TextStretchesAndGrowsByTheMeanScale)
{
    board->setMode(2);
    typeText({100, 50}, QStringLiteral("MMMMMMMM"));
    ASSERT_EQ(board->items().size(), 1);
    const DrawingItem item = board->items().first();
    EXPECT_EQ(item.textSize, 12u);
    // Six pixels right and below the click; the area itself opens at an offset of 2, as the click
    // test shows.
    EXPECT_EQ(item.textRect.topLeft(), QPoint(106, 56));
    const QRect small = ink(picture());
    ASSERT_FALSE(small.isEmpty());

    target->resize(1600, 600);
    QApplication::processEvents();
    const QRect big = ink(picture());
    ASSERT_FALSE(big.isEmpty());
    // x doubles, y stays; the glyphs grow by (2 + 1) / 2.
    EXPECT_GE(big.left(), 212);
    // The lower bound is 106 doubled; the upper bound allows the ink's offset inside the rect to
    // double too, plus 2 px of slack.
    EXPECT_LE(big.left(), 212 + (small.left() - 106) * 2 + 2);
    EXPECT_GE(big.top(), 56);
    EXPECT_LE(big.top(), 56 + (small.top() - 56) * 2 + 2);
    const double h = double(big.height()) / small.height();
    const double w = double(big.width()) / small.width();
    // The ink box is expected to grow about 1.5 times both ways, within 0.2.
    EXPECT_NEAR(h, 1.5, 0.2);
    EXPECT_NEAR(w, 1.5, 0.2);
}

TEST_F(DrawingBoardTest, HitTestTable)
{
    struct Case {
        const char *what;
        int width;
        QPoint a, b, probe;
        bool hit;
    };
    // The segment (0,0)-(200,210) is 290 long: 84 / 29 = 2.9 px, 87 / 29 = 3.0 px.
    const Case cases[] = {
        {"width 2, 2.9 px", 2, {0, 0}, {200, 210}, {4, 0}, true},
        {"width 2, 3.0 px", 2, {0, 0}, {200, 210}, {7, 3}, false},
        {"width 5, 3.0 px", 5, {0, 0}, {200, 210}, {7, 3}, true},
        {"width 5, 4.0 px", 5, {0, 0}, {200, 210}, {16, 11}, false},
        {"on the segment", 2, {10, 100}, {300, 100}, {150, 100}, true},
        {"on a diagonal", 2, {0, 0}, {200, 210}, {20, 21}, true},
        {"in line, 2 past the end", 2, {10, 100}, {300, 100}, {302, 100}, true},
        {"in line, 4 past the end", 2, {10, 100}, {300, 100}, {304, 100}, false},
    };
    // Each case draws one two-point stroke in mode 1, then hovers the probe in mode 3; index 0
    // means hit. For (16, 11): |200·11 − 210·16| = 1160, over 290 gives 4.0 px.
    for (const Case &c : cases) {
        board->setMode(1);
        board->clearAll();
        board->setPenWidth(c.width);
        stroke({c.a, c.b});
        board->setMode(3);
        move(c.probe);
        EXPECT_EQ(board->selectedIndex(), c.hit ? 0 : -1) << c.what;
    }
}

TEST_F(DrawingBoardTest, TextHitBoxIsFivePixelsSmaller)
{
    board->setMode(2);
    typeText({100, 50}, QStringLiteral("hello"));
    ASSERT_EQ(board->items().size(), 1);
    const QRect r = board->items().first().textRect;
    board->setMode(3);
    struct Case {
        QPoint probe;
        bool hit;
    };
    // left + width − 6 is right − 5 in QRect terms, so the box keeps the top-left but drops 5 px
    // from the right and bottom edges.
    for (const Case &c : {Case{r.topLeft(), true}, Case{{r.left() + r.width() - 6, r.top() + r.height() - 6}, true},
                          Case{{r.left() + r.width() - 5, r.top()}, false},
                          Case{{r.left(), r.top() + r.height() - 5}, false}, Case{r.topLeft() - QPoint(1, 0), false}}) {
        move(c.probe);
        EXPECT_EQ(board->selectedIndex(), c.hit ? 0 : -1) << c.probe.x() << "," << c.probe.y();
    }
}

TEST_F(DrawingBoardTest, LaterItemIsHighlightedAndErasedFirst)
{
    board->setMode(1);
    board->setPenWidth(4);
    stroke({{100, 300}, {700, 300}});
    stroke({{400, 100}, {400, 500}});
    board->setMode(3);
    move({400, 300});
    // At the crossing the later, vertical stroke is selected and only it turns highlight colour.
    EXPECT_EQ(board->selectedIndex(), 1);
    QImage img = picture();
    EXPECT_EQ(img.pixelColor(400, 200), kHighlight);
    EXPECT_EQ(img.pixelColor(200, 300), kRed);

    press({400, 300});
    release({400, 300});
    ASSERT_EQ(board->items().size(), 1);
    EXPECT_EQ(board->items().first().points.first(), QPoint(100, 300));
    // After the erase the selection is found again at the same position with no further move.
    EXPECT_EQ(board->selectedIndex(), 0) << "what lies under the mouse next";
    img = picture();
    EXPECT_EQ(img.pixelColor(400, 200), kWhite);
    EXPECT_EQ(img.pixelColor(200, 300), kHighlight);

    // Leaving erase mode drops the highlight from the next picture.
    board->setMode(1);
    EXPECT_EQ(board->selectedIndex(), -1);
    // The grab repaints fully, so the highlight is gone once the mode has changed.
    EXPECT_EQ(picture().pixelColor(200, 300), kRed);
}

TEST_F(DrawingBoardTest, ClicksOpenCommitAndOpenAgain)
{
    board->setMode(2);
    QTextEdit *area = board->textArea();
    click({100, 50});
    ASSERT_TRUE(area->isVisible());
    EXPECT_EQ(area->pos(), QPoint(102, 52));
    // The maximum size is the room left to the target's bottom-right corner: 800 − 102 by 600 −
    // 52.
    EXPECT_EQ(area->maximumSize(), QSize(800 - 102, 600 - 52));
    QTest::keyClicks(area, QStringLiteral("abc"));
    click({400, 400});
    EXPECT_TRUE(area->isHidden());
    ASSERT_EQ(board->items().size(), 1);
    const DrawingItem &item = board->items().first();
    EXPECT_EQ(item.type, 2);
    EXPECT_EQ(item.text, QStringLiteral("abc"));
    EXPECT_EQ(item.textRect.topLeft(), QPoint(106, 56));
    // The stored rect takes its height from the text area.
    EXPECT_EQ(item.textRect.height(), area->height());
    EXPECT_GT(item.textRect.width(), 0);
    EXPECT_EQ(item.boardSize, QSize(800, 600));

    click({300, 200});
    // The click that committed opened nothing; the next click opens a new box at itself plus 2.
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(area->pos(), QPoint(302, 202));

    // A double click commits through its press and opens at itself.
    QTest::keyClicks(area, QStringLiteral("d"));
    click({500, 300});
    // Qt's order is press, release, double click, release: the press of the click at (500, 300)
    // commits "d", and the double click opens the area there.
    send(QEvent::MouseButtonDblClick, {500, 300}, Qt::LeftButton, Qt::LeftButton);
    release({500, 300});
    EXPECT_EQ(board->items().size(), 2);
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(area->pos(), QPoint(502, 302));

    // An empty box leaves nothing.
    click({10, 10});
    EXPECT_TRUE(area->isHidden());
    EXPECT_EQ(board->items().size(), 2);
}

TEST_F(DrawingBoardTest, RevokeAndClearAllWithAnOpenText)
{
    board->setMode(1);
    stroke({{10, 10}, {100, 100}});
    stroke({{10, 100}, {100, 10}});
    board->setMode(2);

    click({200, 200});
    QTest::keyClicks(board->textArea(), QStringLiteral("typed"));
    board->revoke();
    // Revoke drops the uncommitted text first and keeps the committed lines.
    EXPECT_EQ(board->items().size(), 2) << "the typed text went, the lines stay";
    EXPECT_TRUE(board->textArea()->isHidden());

    click({200, 200}); // an empty box
    // With only an empty box open, revoke removes the last committed line.
    board->revoke();
    EXPECT_EQ(board->items().size(), 1);

    click({200, 200});
    QTest::keyClicks(board->textArea(), QStringLiteral("more"));
    board->clearAll();
    EXPECT_TRUE(board->items().isEmpty());
    EXPECT_TRUE(board->textArea()->isHidden());
}

TEST_F(DrawingBoardTest, TextColourAndSizeApplyWhileOpen)
{
    board->setMode(2);
    click({100, 100});
    QTest::keyClicks(board->textArea(), QStringLiteral("x"));
    const QColor blue(QStringLiteral("#00cbff"));
    // With a target both setters return true and act on the open area right away.
    EXPECT_TRUE(board->setTextColor(blue));
    EXPECT_TRUE(board->setTextSize(20));
    EXPECT_EQ(board->textArea()->palette().color(QPalette::Text), blue);
    EXPECT_EQ(board->textArea()->font().pointSize(), 20);
    click({500, 500});
    ASSERT_EQ(board->items().size(), 1);
    EXPECT_EQ(board->items().first().textColor, blue);
    EXPECT_EQ(board->items().first().textSize, 20u);
    EXPECT_NE(ink(picture()), QRect());
}

TEST_F(DrawingBoardTest, BackspaceUnwrapsAndTheNextChangeWrapsAgain)
{
    board->setMode(2);
    QTextEdit *area = board->textArea();
    click({100, 100});
    QTest::keyClicks(area, QStringLiteral("abcdefghij"));
    EXPECT_NE(area->wordWrapMode(), QTextOption::NoWrap);
    const int wide = area->width();
    QTest::keyClick(area, Qt::Key_Backspace);
    QTest::keyClick(area, Qt::Key_Backspace);
    // Two backspaces switch to no wrapping and shrink the area within its maximum; the next typed
    // character brings WrapAnywhere back.
    EXPECT_EQ(area->wordWrapMode(), QTextOption::NoWrap);
    EXPECT_LT(area->width(), wide);
    EXPECT_LE(area->width(), area->maximumWidth());
    QTest::keyClicks(area, QStringLiteral("k"));
    EXPECT_EQ(area->wordWrapMode(), QTextOption::WrapAnywhere);

    // A text longer than the room left wraps inside the target.
    QTest::keyClicks(area, QString(400, QLatin1Char('w')));
    // 400 characters are far more than fit, so the area must wrap rather than grow past the
    // target's right edge.
    EXPECT_LE(area->geometry().right(), target->width());
}

TEST_F(DrawingBoardTest, SetModeCommitsAndAsksForNoRepaint)
{
    board->setMode(1);
    stroke({{100, 300}, {700, 300}});
    board->setMode(3);
    move({400, 300});
    ASSERT_EQ(board->selectedIndex(), 0);
    // Flushing pending paints before installing the counter makes it count only what setMode
    // causes; zero paints are expected even though the highlight goes.
    QApplication::processEvents();
    PaintCounter counter;
    target->installEventFilter(&counter);
    board->setMode(1);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(board->selectedIndex(), -1);

    board->setMode(2);
    click({50, 50});
    QTest::keyClicks(board->textArea(), QStringLiteral("t"));
    board->setMode(0);
    // Switching to mode 0 commits the open text, so there are two items.
    EXPECT_EQ(board->items().size(), 2);
    EXPECT_TRUE(board->textArea()->isHidden());
    target->removeEventFilter(&counter);
}

TEST_F(DrawingBoardTest, MovesRepaintOnlyWhatChanged)
{
    board->setMode(1);
    board->setPenWidth(4);
    press({100, 100});
    move({100, 100});
    QApplication::processEvents();
    PaintCounter counter;
    target->installEventFilter(&counter);
    move({110, 105});
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    const QRect segment = counter.painted.boundingRect();
    // The 11×6 rect spans (100, 100) to (110, 105) inclusive; with at most 30×30 painted, the
    // repaint is held to the new segment plus pen margin, not the whole target.
    EXPECT_TRUE(segment.contains(QRect(100, 100, 11, 6)));
    EXPECT_LE(segment.width(), 30);
    EXPECT_LE(segment.height(), 30);
    release({110, 105});
    stroke({{100, 400}, {700, 400}});
    QApplication::processEvents();

    board->setMode(3);
    move({400, 400});
    QApplication::processEvents();
    counter.paints = 0;
    counter.painted = QRegion();
    // Staying on the selected item is expected to cause no paint at all.
    move({420, 400}); // the same item stays selected
    move({440, 401});
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    move({400, 300}); // off it: its bounds are repainted
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    // x 100 to 700 and y 398 to 402: the bounds of the 4 px line at y 400.
    EXPECT_TRUE(counter.painted.boundingRect().contains(QRect(100, 398, 601, 5)));
    EXPECT_EQ(picture().pixelColor(400, 400), kRed);
    target->removeEventFilter(&counter);
}

TEST(DrawingBoardWithoutParent, TouchesOnlyItsOwnState)
{
    DrawingBoard board(nullptr);
    EXPECT_EQ(board.target(), nullptr);
    EXPECT_EQ(board.textArea(), nullptr);
    // Without a target the text setters return false while the pen setters still return true.
    EXPECT_FALSE(board.setTextColor(Qt::red));
    EXPECT_FALSE(board.setTextSize(20));
    EXPECT_TRUE(board.setPenColor(Qt::red));
    EXPECT_TRUE(board.setPenWidth(4));
    board.setMode(3);
    EXPECT_EQ(board.mode(), 3);
    board.revoke();
    board.clearAll();
    EXPECT_TRUE(board.items().isEmpty());
    EXPECT_EQ(board.penWidth(), 4);
}

TEST_F(DrawingBoardTest, BadInputDoesNotBreakIt)
{
    board->setMode(1);
    press({0, 0});
    for (int i = 0; i < 20000; ++i)
        move({i % 800, (i / 800) % 600});
    release({0, 0});
    for (int i = 0; i < 2000; ++i)
        stroke({{i % 800, 10}, {i % 800, 20}});
    board->setMode(2);
    board->setTextSize(1); // scaled below 1 on a smaller target
    typeText({10, 500}, QString(3000, QLatin1Char('z')));
    // One long stroke, 2000 two-point strokes and one text make 2002 items.
    ASSERT_EQ(board->items().size(), 2002);
    target->resize(50, 40);
    QApplication::processEvents();
    EXPECT_FALSE(picture().isNull());
    board->setMode(3);
    move({5, 5});
    // Items begun on a target of no size, then shown at a real one.
    target->resize(0, 0);
    QApplication::processEvents();
    board->setMode(1);
    stroke({{0, 0}, {1, 1}, {2, 2}});
    target->resize(300, 200);
    QApplication::processEvents();
    EXPECT_FALSE(picture().isNull());
    board->setMode(3);
    move({1, 1});
    // Any index from −1 up passes, so this checks only that the hit test returns.
    EXPECT_GE(board->selectedIndex(), -1);
}

} // namespace
