// Move and resize of frameless windows: the pure geometry first, then the
// event filter driven by synthetic mouse events on offscreen windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <vector>

#include "CustomControls/BaseDialog.h"
#include "CustomControls/BaseWidget.h"
#include "CustomControls/CUINcFramelessHelper.h"
#include "CustomControls/NinePiece.h"
#include "support/QxTestEnv.h"

// gtest prints a value in a failure message through a matching PrintTo overload. Without these, a
// failed EXPECT_EQ on a QRect or QPoint shows raw bytes instead of coordinates.
void PrintTo(const QRect &r, std::ostream *os)
{
    *os << "QRect(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}
void PrintTo(const QPoint &p, std::ostream *os)
{
    *os << "QPoint(" << p.x() << "," << p.y() << ")";
}

namespace {

// "TL", "L", "" ... → the EdgeHit with those sides set.
EdgeHit hitOf(const std::string &sides)
{
    // The four side flags come straight from the letters, and the corner and onEdge flags are
    // derived from them, so "TL" also sets topLeft and onEdge. An empty string gives an all-false
    // hit, and other letters are ignored.
    EdgeHit h;
    h.left = sides.find('L') != std::string::npos;
    h.right = sides.find('R') != std::string::npos;
    h.top = sides.find('T') != std::string::npos;
    h.bottom = sides.find('B') != std::string::npos;
    h.topLeft = h.top && h.left;
    h.topRight = h.top && h.right;
    h.bottomLeft = h.bottom && h.left;
    h.bottomRight = h.bottom && h.right;
    h.onEdge = h.left || h.right || h.top || h.bottom;
    return h;
}

// Letters come out in the fixed order T, B, L, R, so "LT" and "TL" both give "TL". The comparison
// in the edge table therefore does not depend on how a case spells its sides.
std::string sidesOf(const EdgeHit &h)
{
    std::string s;
    if (h.top)
        s += 'T';
    if (h.bottom)
        s += 'B';
    if (h.left)
        s += 'L';
    if (h.right)
        s += 'R';
    return s;
}

// Frame used by the pure tables: left 100, top 50, 300×200, border 9.
const int L = 100, T = 50, W = 300, H = 200, B = 9;
// QRect's right() and bottom() are inclusive, so this frame spans x 100..399 and y 50..249. The
// resize tables below use these far sides as the fixed ones.
const QRect kFrame(L, T, W, H);

} // namespace

// By these cases the bands are inclusive at both ends. Left covers x 100..109, and right covers x
// 391..400, measured from x + width (400) rather than right() (399). The tenth pixel in from
// either side, and one pixel outside, hit nothing.
TEST(EdgeHitTest, InclusiveBandsCornersAndOutside)
{
    struct Case {
        int x, y;
        const char *sides;
    };
    // The midpoints (250, 150) lie far from every band, so each side case sets exactly one side.
    const int mx = L + W / 2, my = T + H / 2;
    const std::vector<Case> cases = {
        {L, my, "L"},          {L + 9, my, "L"},      {L + 10, my, ""},     {L + W - 10, my, ""},
        {L + W - 9, my, "R"},  {L + W, my, "R"},      {mx, T, "T"},         {mx, T + 9, "T"},
        {mx, T + 10, ""},      {mx, T + H - 10, ""},  {mx, T + H - 9, "B"}, {mx, T + H, "B"},
        {L, T, "TL"},          {L + W, T, "TR"},      {L, T + H, "BL"},     {L + W, T + H, "BR"},
        {L + 9, T + 9, "TL"},  {L - 1, my, ""},       {mx, T + H + 1, ""},  {L + W + 1, T + H + 1, ""},
    };
    // The first check gives a readable side string on failure. The second uses EdgeHit's
    // operator== so the corner and onEdge flags are compared as well.
    for (const Case &c : cases) {
        const EdgeHit got = CUINcFramelessHelper::edgeHit(QPoint(c.x, c.y), kFrame, B);
        EXPECT_EQ(sidesOf(got), sidesOf(hitOf(c.sides))) << "at " << c.x << "," << c.y;
        EXPECT_TRUE(got == hitOf(c.sides)) << "corner/onEdge flags at " << c.x << "," << c.y;
    }
}

// The dragged sides take the pointer's coordinate exactly, and the other sides keep theirs. For
// example, "BL" to (90, 260) gives left 90 and bottom 260, with top 50 and right 399 unchanged. A
// pure side hit ignores the other axis, which is why y 999 and x -999 make no difference. An empty
// hit returns the frame as it was.
TEST(ResizedRectTest, EachHitMovesItsSides)
{
    struct Case {
        const char *sides;
        QPoint to;
        QRect expected;
    };
    const QSize min(100, 80);
    const std::vector<Case> cases = {
        {"TL", {90, 40}, QRect(QPoint(90, 40), QPoint(399, 249))},
        {"BL", {90, 260}, QRect(QPoint(90, 50), QPoint(399, 260))},
        {"TR", {410, 40}, QRect(QPoint(100, 40), QPoint(410, 249))},
        {"BR", {410, 260}, QRect(QPoint(100, 50), QPoint(410, 260))},
        {"L", {90, 999}, QRect(QPoint(90, 50), QPoint(399, 249))},
        {"R", {410, -999}, QRect(QPoint(100, 50), QPoint(410, 249))},
        {"T", {-999, 40}, QRect(QPoint(100, 40), QPoint(399, 249))},
        {"B", {999, 260}, QRect(QPoint(100, 50), QPoint(399, 260))},
        {"", {10, 10}, kFrame},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CUINcFramelessHelper::resizedRect(kFrame, hitOf(c.sides), c.to, min), c.expected)
            << c.sides;
}

TEST(ResizedRectTest, DraggingPastTheMinimumKeepsTheLastSizeAndTheFarSide)
{
    // Each side dragged inwards in 30-pixel steps, one step at a time as the
    // mouse moves arrive, until well past the minimum of 100×80.
    struct Case {
        const char *sides;
        QPoint step;
        QRect expected; // the last frame not below the minimum
    };
    const QSize min(100, 80);
    const std::vector<Case> cases = {
        {"L", {30, 0}, QRect(QPoint(280, 50), QPoint(399, 249))},
        {"R", {-30, 0}, QRect(QPoint(100, 50), QPoint(219, 249))},
        {"T", {0, 30}, QRect(QPoint(100, 170), QPoint(399, 249))},
        {"B", {0, -30}, QRect(QPoint(100, 50), QPoint(399, 129))},
    };
    for (const Case &c : cases) {
        const EdgeHit hit = hitOf(c.sides);
        QRect frame = kFrame;
        // The pointer starts on the dragged side. For "R" this is (399, 50), and each step then
        // shrinks the frame by 30.
        QPoint p(hit.right ? frame.right() : frame.left(), hit.bottom ? frame.bottom() : frame.top());
        for (int i = 0; i < 8; ++i) {
            p += c.step;
            // Each call starts from the previous result, as during a live drag. For "L" the left
            // edge moves 130, 160 … 280, giving a width of 120. The next step, 310, would give a
            // width of 90, below 100, so the frame stays at 280. The last frame is therefore 120
            // wide, not clamped to 100. "T" stops at top 170 with a height of exactly 80, so
            // reaching the minimum is allowed.
            frame = CUINcFramelessHelper::resizedRect(frame, hit, p, min);
            EXPECT_GE(frame.width(), min.width()) << c.sides << " step " << i;
            EXPECT_GE(frame.height(), min.height()) << c.sides << " step " << i;
        }
        EXPECT_EQ(frame, c.expected) << c.sides;
    }
}

TEST(ResizedRectTest, CornerPastTheOppositeCornerChangesNothing)
{
    struct Case {
        const char *sides;
        QPoint to;
    };
    const std::vector<Case> cases = {
        {"TL", {500, 300}}, {"TR", {50, 300}}, {"BL", {500, 20}}, {"BR", {50, 20}},
        {"L", {500, 100}},  {"T", {200, 400}},
    };
    // Each target puts a dragged side beyond the opposite one, for example "TL" to (500, 300) past
    // right 399. The frame comes back unchanged even with a zero minimum, so an inverted rectangle
    // is refused on its own, not only through the minimum.
    for (const QSize &min : {QSize(0, 0), QSize(100, 80)})
        for (const Case &c : cases)
            EXPECT_EQ(CUINcFramelessHelper::resizedRect(kFrame, hitOf(c.sides), c.to, min), kFrame)
                << c.sides;
}

TEST(ResizedRectTest, MaximumSizePlaysNoPart)
{
    // Only a minimum is passed, so nothing caps growth and the right edge follows the pointer to
    // 5000.
    const QRect r = CUINcFramelessHelper::resizedRect(kFrame, hitOf("R"), QPoint(5000, 0), QSize(10, 10));
    EXPECT_EQ(r.right(), 5000);
}

TEST(CursorForTest, EachHit)
{
    // Opposite corners share a diagonal shape: top-left with bottom-right, and top-right with
    // bottom-left. No hit gives the arrow.
    const std::vector<std::pair<const char *, Qt::CursorShape>> cases = {
        {"TL", Qt::SizeFDiagCursor}, {"BR", Qt::SizeFDiagCursor}, {"TR", Qt::SizeBDiagCursor},
        {"BL", Qt::SizeBDiagCursor}, {"L", Qt::SizeHorCursor},    {"R", Qt::SizeHorCursor},
        {"T", Qt::SizeVerCursor},    {"B", Qt::SizeVerCursor},    {"", Qt::ArrowCursor},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CUINcFramelessHelper::cursorFor(hitOf(c.first)), c.second) << c.first;
}

TEST(NinePieceTest, CornersUnscaledEdgesStretchedAndSmallTargetsSafe)
{
    // 58×58 picture with 20-pixel corners: each of the nine regions has its
    // own colour, so the painted target shows which source piece went where.
    QImage src(58, 58, QImage::Format_ARGB32);
    const QColor colours[3][3] = {{Qt::red, Qt::green, Qt::blue},
                                  {Qt::cyan, Qt::magenta, Qt::yellow},
                                  {Qt::darkRed, Qt::darkGreen, Qt::darkBlue}};
    // Rows and columns 0..19 and 38..57 are the 20-pixel corners, and 20..37 is the 18-pixel
    // middle.
    auto band = [](int v) { return v < 20 ? 0 : v < 38 ? 1 : 2; };
    for (int y = 0; y < 58; ++y)
        for (int x = 0; x < 58; ++x)
            src.setPixelColor(x, y, colours[band(y)][band(x)]);
    const QPixmap pix = QPixmap::fromImage(src);

    QImage big(200, 120, QImage::Format_ARGB32);
    big.fill(Qt::white);
    {
        QPainter p(&big);
        paintNinePiece(p, pix, big.rect());
    }
    const struct {
        QPoint at;
        int row, col;
    } probes[] = {
        {{0, 0}, 0, 0},    {{19, 19}, 0, 0},  {{100, 5}, 0, 1},  {{199, 0}, 0, 2}, {{5, 60}, 1, 0},
        {{100, 60}, 1, 1}, {{195, 60}, 1, 2}, {{0, 119}, 2, 0}, {{100, 110}, 2, 1}, {{199, 119}, 2, 2},
    };
    // (19, 19) is still red, so the top-left corner keeps its 20-pixel source size in the 200×120
    // target. The middle probes, such as (100, 5) and (5, 60), show that the edges and centre were
    // stretched over the remaining space.
    for (const auto &pr : probes)
        EXPECT_EQ(big.pixelColor(pr.at), colours[pr.row][pr.col]) << pr.at.x() << "," << pr.at.y();

    // Under 40 pixels the edge and centre pieces would have negative sizes:
    // they are left out, and only the corners are drawn.
    QImage small(30, 30, QImage::Format_ARGB32);
    small.fill(Qt::white);
    {
        QPainter p(&small);
        paintNinePiece(p, pix, small.rect());
    }
    // Every one of the 900 pixels must show a corner colour. This means the overlapping 20-pixel
    // corners cover the whole 30×30 target, and no white background or edge colour shows through.
    // ASSERT stops at the first bad pixel instead of reporting hundreds.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const QColor c = small.pixelColor(x, y);
            ASSERT_TRUE(c == colours[0][0] || c == colours[0][2] || c == colours[2][0] || c == colours[2][2])
                << x << "," << y;
        }

    QImage untouched(50, 50, QImage::Format_ARGB32);
    untouched.fill(Qt::white);
    {
        QPainter p(&untouched);
        // A null pixmap paints nothing, so the white fill survives.
        paintNinePiece(p, QPixmap(), untouched.rect());
    }
    EXPECT_EQ(untouched.pixelColor(0, 0), QColor(Qt::white));
}

// ---------------------------------------------------------------------------
// Event tests on a shown window.

namespace {

// A BaseDialog that records what reaches its own handlers.
class RecordingDialog : public BaseDialog
{
public:
    // Counts of events that reached the dialog's own handlers after any event filter. They show
    // whether the helper consumed an event.
    int presses = 0;
    int moves = 0;

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        ++presses;
        BaseDialog::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        ++moves;
        BaseDialog::mouseMoveEvent(e);
    }
};

// The same point serves as both the local and the scene position, which fits a top-level window.
// sendEvent runs synchronously, and filters installed on the widget see the event first, so the
// geometry can be checked right after the call.
void sendMouse(QWidget *w, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPointF local = w->mapFromGlobal(global);
    QMouseEvent e(type, local, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A press carries its button both as the trigger and in the held set.
void press(QWidget *w, const QPoint &g, Qt::MouseButton b = Qt::LeftButton)
{
    sendMouse(w, QEvent::MouseButtonPress, g, b, b);
}
// A move never has a triggering button; a drag shows only in the held buttons.
void dragTo(QWidget *w, const QPoint &g, Qt::MouseButtons held = Qt::LeftButton)
{
    sendMouse(w, QEvent::MouseMove, g, Qt::NoButton, held);
}
// After a release no button is held.
void release(QWidget *w, const QPoint &g, Qt::MouseButton b = Qt::LeftButton)
{
    sendMouse(w, QEvent::MouseButtonRelease, g, b, Qt::NoButton);
}
void hover(QWidget *w, const QPoint &g)
{
    const QPoint local = w->mapFromGlobal(g);
    // The old and new positions are the same point; only the position is used here.
    QHoverEvent e(QEvent::HoverMove, local, local);
    QApplication::sendEvent(w, &e);
}
// A top-level window keeps WA_SetCursor after unsetCursor(); its cursor is
// then the arrow again.
bool hasCursor(QWidget *w)
{
    // The attribute alone is not enough: after unsetCursor() a top-level window still has it set,
    // with the arrow shape.
    return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() != Qt::ArrowCursor;
}

class FramelessWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window is frameless, so its frame and client geometry should match. The tests rely
        // on this when they use frame coordinates as global mouse points.
        dialog.setGeometry(start);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kEventDeadlineMs));
        ASSERT_EQ(dialog.frameGeometry(), start);
    }

    // The window spans x 200..499 and y 150..349.
    const QRect start{200, 150, 300, 200};
    RecordingDialog dialog;
};

} // namespace

TEST_F(FramelessWindowTest, PressNinePixelsInsideResizesTenPixelsInsideMoves)
{
    // Left edge band: the right edge stays where it was.
    press(&dialog, QPoint(start.left() + 9, start.top() + 100));
    // The press at left + 9 (x 209) lies inside the inclusive band, so the drag resizes. The left
    // edge goes to 239, and the 20-pixel vertical travel has no effect on a left-only hit.
    dragTo(&dialog, QPoint(start.left() + 39, start.top() + 120));
    release(&dialog, QPoint(start.left() + 39, start.top() + 120));
    EXPECT_EQ(dialog.geometry(), QRect(QPoint(start.left() + 39, start.top()), start.bottomRight()));

    // Ten pixels in: a move by the pointer's travel, size unchanged.
    const QRect before = dialog.geometry();
    press(&dialog, QPoint(before.left() + 10, before.top() + 100));
    // The press at x 249 (left + 10) is outside the band, so the window moves. After the second
    // move the pointer has travelled (60, 40) from the press, and that is the final offset.
    dragTo(&dialog, QPoint(before.left() + 60, before.top() + 130));
    dragTo(&dialog, QPoint(before.left() + 70, before.top() + 140));
    release(&dialog, QPoint(before.left() + 70, before.top() + 140));
    EXPECT_EQ(dialog.geometry(), before.translated(60, 40));

    // A move after the release no longer drags.
    const QRect after = dialog.geometry();
    // There are no held buttons after the release, so the move is not a drag.
    sendMouse(&dialog, QEvent::MouseMove, after.center() + QPoint(50, 50), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(dialog.geometry(), after);

    // Nothing was consumed: the dialog's own handlers saw the events.
    EXPECT_EQ(dialog.presses, 2);
    // At least the four moves sent in this test: three drags and the plain move.
    EXPECT_GE(dialog.moves, 4);
}

TEST_F(FramelessWindowTest, RightButtonNeitherMovesNorResizes)
{
    // One point in the edge band and one in the middle. Neither resizes nor moves with the right
    // button.
    for (const QPoint &at : {QPoint(start.left() + 2, start.top() + 100), start.center()}) {
        press(&dialog, at, Qt::RightButton);
        dragTo(&dialog, at + QPoint(40, 30), Qt::RightButton);
        release(&dialog, at + QPoint(40, 30), Qt::RightButton);
        EXPECT_EQ(dialog.geometry(), start);
    }
}

TEST_F(FramelessWindowTest, HoverShowsTheEdgeCursorAndLeaveUnsetsIt)
{
    const struct {
        QPoint at;
        Qt::CursorShape shape;
    } cases[] = {
        {{start.left() + 2, start.top() + 2}, Qt::SizeFDiagCursor},
        {{start.right() - 2, start.bottom() - 2}, Qt::SizeFDiagCursor},
        {{start.right() - 2, start.top() + 2}, Qt::SizeBDiagCursor},
        {{start.left() + 2, start.bottom() - 2}, Qt::SizeBDiagCursor},
        {{start.left() + 2, start.center().y()}, Qt::SizeHorCursor},
        {{start.right() - 2, start.center().y()}, Qt::SizeHorCursor},
        {{start.center().x(), start.top() + 2}, Qt::SizeVerCursor},
        {{start.center().x(), start.bottom() - 2}, Qt::SizeVerCursor},
    };
    for (const auto &c : cases) {
        hover(&dialog, c.at);
        EXPECT_TRUE(hasCursor(&dialog));
        EXPECT_EQ(dialog.cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
        // Off the edges again: the cursor is unset.
        hover(&dialog, start.center());
        EXPECT_FALSE(hasCursor(&dialog));
    }

    // A plain move without a button does the same; leaving unsets it.
    sendMouse(&dialog, QEvent::MouseMove, QPoint(start.left() + 1, start.center().y()), Qt::NoButton,
              Qt::NoButton);
    // A button-less move sets the cursor the same way a hover does.
    EXPECT_EQ(dialog.cursor().shape(), Qt::SizeHorCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&dialog, &leave);
    EXPECT_FALSE(hasCursor(&dialog));
}

TEST_F(FramelessWindowTest, MaximizedShowsNoResizeCursorButStillMoves)
{
    dialog.showMaximized();
    // Maximizing can finish asynchronously, so the test waits for the state before reading the
    // frame.
    ASSERT_TRUE(eventually([&] { return dialog.isMaximized(); }));
    const QRect frame = dialog.frameGeometry();
    hover(&dialog, QPoint(frame.left() + 2, frame.center().y()));
    EXPECT_FALSE(hasCursor(&dialog));

    const QPoint from = frame.center();
    press(&dialog, from);
    dragTo(&dialog, from + QPoint(-30, -20));
    release(&dialog, from + QPoint(-30, -20));
    // While maximized, the resize cursor is off at the edge, but a press in the middle still moves
    // by the pointer's travel of (-30, -20).
    EXPECT_EQ(dialog.pos(), frame.topLeft() + QPoint(-30, -20));
}

TEST_F(FramelessWindowTest, ChildButtonStillGetsItsClickAndEscapeDoesNotClose)
{
    auto *button = new QPushButton(QStringLiteral("child"), &dialog);
    button->setGeometry(100, 80, 80, 30);
    button->show();
    QSignalSpy clicked(button, &QPushButton::clicked);
    // The click goes to the child, not the dialog, so the dialog's filter neither swallows it nor
    // starts a drag. The geometry stays at start.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(dialog.geometry(), start);

    dialog.activateWindow();
    // Escape is sent both to the dialog and to the focused child, and the dialog stays open both
    // times.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(button, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());

    // The same key does close a plain dialog, so the key did arrive.
    QDialog plain;
    plain.show();
    QTest::keyClick(&plain, Qt::Key_Escape);
    EXPECT_FALSE(plain.isVisible());
}

namespace {
class CountingHelper : public CUINcFramelessHelper
{
public:
    int filtered = 0;

protected:
    // Counts only mouse moves that reach the filter, then defers to the base class, so the
    // behaviour is unchanged.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::MouseMove)
            ++filtered;
        return CUINcFramelessHelper::eventFilter(o, e);
    }
};
} // namespace

TEST(FramelessHelperTest, AttachTwiceOnceAndDetachRestores)
{
    QWidget w(nullptr, Qt::Window);
    const Qt::WindowFlags original = w.windowFlags();
    CountingHelper helper;
    helper.attachWidget(&w);
    // A second attach of the same widget is not counted twice.
    helper.attachWidget(&w);
    EXPECT_EQ(helper.attachedCount(), 1);
    // Attaching turns on mouse tracking and hover events, which is how button-less moves and
    // hovers reach the filter.
    EXPECT_TRUE(w.hasMouseTracking());
    EXPECT_TRUE(w.testAttribute(Qt::WA_Hover));

    w.setGeometry(100, 100, 200, 150);
    w.show();
    sendMouse(&w, QEvent::MouseMove, QPoint(150, 150), Qt::NoButton, Qt::NoButton);
    // One move was sent and one reached the filter.
    EXPECT_EQ(helper.filtered, 1);

    // The flags change after attaching; detaching puts the saved ones back
    // and shows the widget again, since new flags hide it.
    w.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    w.show();
    helper.detachWidget(&w);
    EXPECT_EQ(helper.attachedCount(), 0);
    EXPECT_EQ(w.windowFlags(), original);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.hasMouseTracking());
    EXPECT_FALSE(w.testAttribute(Qt::WA_Hover));
    sendMouse(&w, QEvent::MouseMove, QPoint(150, 150), Qt::NoButton, Qt::NoButton);
    // The count stays 1 after detaching, so the filter is no longer installed.
    EXPECT_EQ(helper.filtered, 1);

    // Detaching what is not attached, and deleting an attached widget before
    // the helper, are both harmless.
    helper.detachWidget(&w);
    {
        // This helper goes out of scope while still attached. Its destructor must detach and
        // restore the flags saved at its attach, even though the flags were changed since.
        CUINcFramelessHelper shortLived;
        shortLived.attachWidget(&w);
        w.setWindowFlags(Qt::Tool);
    }
    EXPECT_EQ(w.windowFlags(), original); // the destructor detaches too
    EXPECT_FALSE(w.hasMouseTracking());
    auto *gone = new QWidget;
    // Deleting an attached widget removes it from the helper's count without a detach call.
    helper.attachWidget(gone);
    delete gone;
    EXPECT_EQ(helper.attachedCount(), 0);
}

TEST(FramelessHelperTest, SettingsBorderAndOutline)
{
    CUINcFramelessHelper helper;
    EXPECT_TRUE(helper.movable());
    EXPECT_TRUE(helper.resizable());
    EXPECT_FALSE(helper.moveOutline());
    EXPECT_FALSE(helper.resizeOutline());

    {
        BaseDialog d;
        // The border is read while a BaseDialog exists; its value here is 9.
        EXPECT_EQ(CUINcFramelessHelper::resizeBorder(), 9);
    }
    CUINcFramelessHelper::setResizeBorder(0);
    // A border of 0 is not taken, and the value stays 9.
    EXPECT_EQ(CUINcFramelessHelper::resizeBorder(), 9);

    // With the move outline on, the window stays put during the drag and
    // takes the outline's place at the release.
    QWidget w(nullptr, Qt::Window | Qt::FramelessWindowHint);
    w.setGeometry(100, 100, 200, 150);
    helper.attachWidget(&w);
    helper.setMoveOutline(true);
    w.show();
    // The press at (200, 170) is local (100, 70), well away from the 9-pixel bands, so it starts a
    // move.
    press(&w, QPoint(200, 170));
    dragTo(&w, QPoint(240, 190));
    EXPECT_EQ(w.pos(), QPoint(100, 100));
    release(&w, QPoint(240, 190));
    // The whole (40, 20) travel is applied at once at the release.
    EXPECT_EQ(w.geometry(), QRect(140, 120, 200, 150));
    helper.setMoveOutline(false);

    // Not resizable: an edge press moves instead; not movable either: nothing.
    helper.setResizable(false);
    // The window now spans x 140..339. Local x 1 is in the left band, but with resizing off the
    // drag moves the window by 10 instead.
    press(&w, QPoint(141, 200));
    dragTo(&w, QPoint(151, 200));
    release(&w, QPoint(151, 200));
    EXPECT_EQ(w.geometry(), QRect(150, 120, 200, 150));
    helper.setMovable(false);
    press(&w, QPoint(200, 200));
    dragTo(&w, QPoint(260, 260));
    release(&w, QPoint(260, 260));
    // With moving off as well, a press in the middle does nothing.
    EXPECT_EQ(w.geometry(), QRect(150, 120, 200, 150));
}

TEST(WindowBasesTest, FlagsAndParents)
{
    BaseDialog top;
    EXPECT_TRUE(top.isWindow());
    // Apart from the window type, a top-level BaseDialog carries exactly these three flags.
    EXPECT_EQ(top.windowFlags() & ~Qt::Window,
              Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(top.framelessHelper()->isAttached(&top));

    QWidget host;
    auto *embedded = new BaseDialog(&host);
    // Given a parent, a BaseDialog becomes an embedded child rather than a window.
    EXPECT_FALSE(embedded->isWindow());

    // A BaseWidget with a parent is still its own frameless, translucent tool window, with a
    // helper that can move and resize it.
    auto *panel = new BaseWidget(&host);
    EXPECT_TRUE(panel->isWindow());
    EXPECT_EQ(panel->windowType(), Qt::Tool);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(panel->framelessHelper()->isAttached(panel));
    EXPECT_TRUE(panel->framelessHelper()->movable());
    EXPECT_TRUE(panel->framelessHelper()->resizable());
    panel->setGeometry(300, 300, 120, 90);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, kEventDeadlineMs));
    // (360, 340) is local (60, 40), far from the bands, so the (20, 10) drag moves the panel to
    // (320, 310).
    press(panel, QPoint(360, 340));
    dragTo(panel, QPoint(380, 350));
    release(panel, QPoint(380, 350));
    EXPECT_EQ(panel->pos(), QPoint(320, 310));
    panel->grab(); // paints without the picture as well as with it

    // Shown windows go away cleanly with their helpers.
    auto *shown = new BaseDialog;
    shown->resize(100, 100);
    shown->show();
    delete shown;
}
