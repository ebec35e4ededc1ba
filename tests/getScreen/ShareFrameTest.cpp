// The share frame as the teacher uses it: placed around a share, moved by
// its handle, resized on its border, drawn on with its tools and closed;
// its form and its cut-out shape.

#include "KitFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include <algorithm>

#include "CustomControls/DrawingBoard.h"
#include "getScreen/AreaWindowShareWidget.h"
#include "platform/screen/fake/FakeScreenSource.h"

namespace {

using qxscreen::FakeScreenSource;

// Fixture around a share frame over a fake 1920 by 1080 desktop. SetUp builds an area-share frame,
// mode 1, around (100, 100, 800, 600).
class ShareFrameTest : public KitFixture
{
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        make(1);
    }
    void TearDown() override
    {
        // frame is a QPointer, so this is a no-op when a test already deleted the frame.
        delete frame.data();
        KitFixture::TearDown();
    }
    // A frame of that mode around the shared rectangle (100, 100, 800, 600).
    void make(int mode, QRect shared = QRect(100, 100, 800, 600))
    {
        // Any previous frame goes first, so a test can call make() again with another mode or
        // rectangle.
        delete frame.data();
        frame = new AreaWindowShareWidget(source.get());
        frame->setShareMode(mode);
        // The share grown by 5 px on each side becomes the area: (100, 100, 800, 600) gives (95,
        // 95, 810, 610). Reports undo that inset.
        frame->placeAround(shared.adjusted(-5, -5, 5, 5));
        frame->show();
        // Events from showing settle before the spy exists, so only reports caused by a test are
        // counted.
        QCoreApplication::processEvents();
        reports = std::make_unique<QSignalSpy>(frame.data(), &AreaWindowShareWidget::signal_sendPos);
    }
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return frame->findChild<T *>(QLatin1String(name));
    }
    QWidget *area() const { return child("widget_area"); }
    QWidget *handle() const { return child("label_move"); }
    // A mouse event at a global point, delivered to the widget.
    static void mouse(QWidget *w, QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::LeftButton)
    {
        // A press carries its button in both fields, and a release holds no buttons. A move has no
        // event button but reports button as held, so LeftButton drags and NoButton hovers.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                             ? Qt::MouseButtons(type == QEvent::MouseMove ? button : Qt::NoButton)
                                             : Qt::MouseButtons(button);
        // The local position is mapped from the global point, so the widget sees where that point
        // lies on it.
        QMouseEvent e(type, w->mapFromGlobal(global), global, type == QEvent::MouseMove ? Qt::NoButton : button,
                      buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    void drag(QWidget *w, QPoint from, QPoint to)
    {
        mouse(w, QEvent::MouseButtonPress, from);
        mouse(w, QEvent::MouseMove, to);
        mouse(w, QEvent::MouseButtonRelease, to);
    }
    QRect lastReport() const
    {
        // An empty spy gives a null rectangle. Otherwise the four unsigned arguments of the last
        // report are read as x, y, width and height.
        if (reports->isEmpty())
            return QRect();
        const QList<QVariant> &a = reports->last();
        return QRect(int(a.at(0).toUInt()), int(a.at(1).toUInt()), int(a.at(2).toUInt()), int(a.at(3).toUInt()));
    }
    void click(const char *name) { child<QAbstractButton>(name)->click(); }

    std::shared_ptr<FakeScreenSource> source = std::make_shared<FakeScreenSource>(QSize(1920, 1080));
    QPointer<AreaWindowShareWidget> frame;
    std::unique_ptr<QSignalSpy> reports;
};

TEST_F(ShareFrameTest, PlacedAroundTheShare)
{
    // Mode 1 has a 7 px handle row above and a 41 px toolbar row below: y 95-7 = 88 and height
    // 610+7+41 = 658.
    EXPECT_EQ(frame->geometry(), QRect(95, 88, 810, 658));
    EXPECT_EQ(frame->areaOnScreen(), QRect(95, 95, 810, 610));
    // The layout puts the rows where the frame says they are.
    EXPECT_EQ(QRect(area()->mapToGlobal(QPoint(0, 0)), area()->size()), QRect(95, 95, 810, 610));
    EXPECT_EQ(handle()->mapToGlobal(QPoint(0, 0)).y(), 88);
    // The toolbar row starts right after the area: 95+610 = 705.
    EXPECT_EQ(child("widget_bar")->mapToGlobal(QPoint(0, 0)).y(), 705);
    EXPECT_TRUE(reports->isEmpty());

    make(0, QRect(200, 150, 640, 480));
    // Mode 0 has no handle row: y 150-5 = 145 and height 490+41 = 531.
    EXPECT_EQ(frame->geometry(), QRect(195, 145, 650, 531));
    EXPECT_FALSE(handle()->isVisible());

    make(1, QRect(-3, 20, 400, 300)); // grown left edge -8
    // The grown rectangle (-8, 15, 410, 310) is clipped to x 0 with width 402; y is 15-7 = 8 and
    // height 310+7+41 = 358.
    EXPECT_EQ(frame->geometry(), QRect(0, 8, 402, 358));
}

TEST_F(ShareFrameTest, AClickOnTheBorderReportsTheShare)
{
    // A press and release at one border point, with no move, still reports the share and leaves
    // the frame's size unchanged.
    mouse(area(), QEvent::MouseButtonPress, QPoint(96, 400));
    mouse(area(), QEvent::MouseButtonRelease, QPoint(96, 400));
    ASSERT_EQ(reports->count(), 1);
    EXPECT_EQ(lastReport(), QRect(100, 100, 800, 600));
    EXPECT_EQ(frame->geometry(), QRect(95, 88, 810, 658));
}

TEST_F(ShareFrameTest, ResizeCursorsWithin8PxOfTheEdges)
{
    struct Case {
        QPoint at;
        Qt::CursorShape cursor; // ArrowCursor: unset
    };
    // The zone is 8 px wide: 95+8 = 103 is in and 104 is out. The corners give diagonal cursors,
    // and the middle gives none.
    const Case cases[] = {
        {{95 + 8, 400}, Qt::SizeHorCursor},  {{95 + 9, 400}, Qt::ArrowCursor},
        {{905 - 8, 400}, Qt::SizeHorCursor}, {{905 - 9, 400}, Qt::ArrowCursor},
        {{500, 95 + 8}, Qt::SizeVerCursor},  {{500, 705 - 8}, Qt::SizeVerCursor},
        {{100, 100}, Qt::SizeFDiagCursor},
        {{900, 700}, Qt::SizeFDiagCursor},   {{900, 100}, Qt::SizeBDiagCursor},
        {{100, 700}, Qt::SizeBDiagCursor},   {{500, 400}, Qt::ArrowCursor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        mouse(area(), QEvent::MouseMove, c.at, Qt::NoButton);
        EXPECT_EQ(frame->cursor().shape(), c.cursor);
    }
}

TEST_F(ShareFrameTest, ResizingAnEdgeReportsWithinTheLimits)
{
    // (904, 704) is in the bottom-right corner zone, so dragging it to (900, 700) makes those the
    // inclusive right and bottom edges. The frame bottom is 700+41 = 741, and the report is inset
    // 5 px: its right is 895, so its width is 895-100+1 = 796.
    drag(area(), QPoint(904, 704), QPoint(900, 700));
    EXPECT_EQ(frame->areaOnScreen(), QRect(QPoint(95, 95), QPoint(900, 700)));
    EXPECT_EQ(frame->geometry().bottom(), 741);
    EXPECT_EQ(lastReport(), QRect(100, 100, 796, 596));

    struct Case {
        QPoint from, to;
        QRect report;
    };
    // The cases run in sequence. Each one starts on an edge or corner of the area the previous
    // case left, so their order matters.
    const Case cases[] = {
        {{900, 700}, {150, 130}, QRect(100, 100, 360, 240)},    // the lower limit
        {{95, 95}, {-300, -300}, QRect(0, 0, 460, 340)},        // stops at the screen
        {{460, 340}, {5000, 5000}, QRect(0, 0, 1920, 1080)},    // the upper limit and the screen
        {{1920, 1080}, {1000, 1500}, QRect(0, 0, 996, 1080)},   // the corner, the bottom stays
        {{998, 500}, {-200, 500}, QRect(0, 0, 360, 1080)},      // over the opposite edge: stops
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x() << "," << c.to.y());
        drag(area(), c.from, c.to);
        EXPECT_EQ(lastReport(), c.report);
    }
}

TEST_F(ShareFrameTest, HandleDragMovesAndReportsAtItsEnd)
{
    const QPoint grip = handle()->mapToGlobal(handle()->rect().center());
    mouse(handle(), QEvent::MouseButtonPress, grip);
    mouse(handle(), QEvent::MouseMove, grip + QPoint(10, -5));
    mouse(handle(), QEvent::MouseMove, grip + QPoint(30, -20));
    // Moves do not report, and the handle shows the move cursor during the drag.
    EXPECT_TRUE(reports->isEmpty());
    EXPECT_EQ(frame->cursor().shape(), Qt::SizeAllCursor);
    mouse(handle(), QEvent::MouseButtonRelease, grip + QPoint(30, -20));
    // The frame moved by (30, -20), from (95, 88) to (125, 68), and the share moved from (100,
    // 100) to (130, 80). The report comes only on release.
    EXPECT_EQ(frame->geometry(), QRect(125, 68, 810, 658));
    ASSERT_EQ(reports->count(), 1);
    EXPECT_EQ(lastReport(), QRect(130, 80, 800, 600));

    // Dragged above and left of the screen: the share stops at its corner.
    const QPoint grip2 = handle()->mapToGlobal(handle()->rect().center());
    // A drag of 500 px up and left pushes the share past (0, 0), where the report stops.
    drag(handle(), grip2, grip2 - QPoint(500, 500));
    EXPECT_EQ(lastReport(), QRect(0, 0, 800, 600));
}

TEST_F(ShareFrameTest, WindowShareSwallowsTheAreaButTheBoardDraws)
{
    make(0, QRect(200, 150, 640, 480));
    const QRect before = frame->geometry();
    // In window mode a border drag neither moves the frame nor reports, and hovering the border
    // gives no resize cursor.
    drag(area(), QPoint(196, 400), QPoint(100, 400));
    EXPECT_EQ(frame->geometry(), before);
    EXPECT_TRUE(reports->isEmpty());
    mouse(area(), QEvent::MouseMove, QPoint(196, 400), Qt::NoButton);
    EXPECT_NE(frame->cursor().shape(), Qt::SizeHorCursor);

    // With the board on, the area takes strokes: one press, move and release makes one item, still
    // with no report.
    click("radioButton_Drawingboard");
    EXPECT_EQ(frame->board()->mode(), 1);
    mouse(area(), QEvent::MouseButtonPress, QPoint(300, 300));
    mouse(area(), QEvent::MouseMove, QPoint(320, 310));
    mouse(area(), QEvent::MouseMove, QPoint(340, 330));
    mouse(area(), QEvent::MouseButtonRelease, QPoint(340, 330));
    EXPECT_EQ(frame->board()->items().size(), 1);
    EXPECT_TRUE(reports->isEmpty());
}

TEST_F(ShareFrameTest, ToolsSetTheBoard)
{
    DrawingBoard *board = frame->board();
    ASSERT_NE(board, nullptr);
    // These are the defaults before any tool is used.
    EXPECT_EQ(board->mode(), 0);
    EXPECT_EQ(board->penColor(), QColor("#ff0000"));
    EXPECT_EQ(board->penWidth(), 2);
    EXPECT_EQ(board->textSize(), 12);
    QWidget *colour = child("widget_color");
    QWidget *pens = child("widget_paintColor");
    QWidget *texts = child("widget_textColor");
    QWidget *deletes = child("widget_delete");
    struct Step {
        const char *button;
        int mode;
        bool colourBar, pen, text, del, clearedAll;
    };
    // Each step is one click, checked after it. clearedAll stays set through text and delete after
    // a clear, and a pen click resets it.
    const Step steps[] = {
        {"radioButton_Drawingboard", 1, false, true, true, false, false},
        {"radioButton_pen", 1, true, true, false, false, false},
        {"radioButton_text", 2, true, false, true, false, false},
        {"radioButton_delete", 3, true, false, false, true, false},
        {"radioButton_clear", 3, true, false, false, true, true},
        {"radioButton_text", 2, true, false, true, false, true},
        {"radioButton_delete", 2, true, false, false, true, true}, // no erase after a clear
        {"radioButton_pen", 1, true, true, false, false, false},
        {"radioButton_delete", 3, true, false, false, true, false},
        {"radioButton_allDelete", 3, true, false, false, true, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.button);
        click(s.button);
        EXPECT_EQ(board->mode(), s.mode);
        EXPECT_EQ(colour->isVisible(), s.colourBar);
        // The rows of the colour bar are only checked while the bar itself shows.
        if (s.colourBar) {
            EXPECT_EQ(pens->isVisible(), s.pen);
            EXPECT_EQ(texts->isVisible(), s.text);
            EXPECT_EQ(deletes->isVisible(), s.del);
        }
        EXPECT_EQ(frame->clearedAll(), s.clearedAll);
    }

    // The swatch sets both the frame's colour string and the board's pen colour.
    click("radioButton_penBlue");
    EXPECT_EQ(frame->penColor(), QStringLiteral("#00cbff"));
    EXPECT_EQ(board->penColor(), QColor("#00cbff"));
    click("radioButton_textBlack");
    EXPECT_EQ(board->textColor(), QColor("#000000"));

    // A stroke, then the switch twice: annotation off with the item kept.
    click("radioButton_pen");
    mouse(area(), QEvent::MouseButtonPress, QPoint(300, 300));
    mouse(area(), QEvent::MouseMove, QPoint(320, 310));
    mouse(area(), QEvent::MouseMove, QPoint(340, 330));
    mouse(area(), QEvent::MouseButtonRelease, QPoint(340, 330));
    ASSERT_EQ(board->items().size(), 1);
    // The board is on here, so this click turns annotation off: mode 0, tools hidden, a
    // transparent area, and the stroke kept.
    click("radioButton_Drawingboard");
    EXPECT_EQ(board->mode(), 0);
    EXPECT_FALSE(colour->isVisible());
    EXPECT_FALSE(child("widget_drawBoard")->isVisible());
    EXPECT_TRUE(area()->styleSheet().contains(QStringLiteral("background:transparent")));
    // On and then off again: mode stays 0 and the item survives. Only revoke removes it.
    click("radioButton_Drawingboard");
    click("radioButton_Drawingboard");
    EXPECT_EQ(board->mode(), 0);
    EXPECT_EQ(board->items().size(), 1);
    click("toolButton_revoke");
    EXPECT_TRUE(board->items().isEmpty());
}

TEST_F(ShareFrameTest, CloseStopsSendingThenReportsThenHides)
{
    // Publishing with sending on gives the close something to stop.
    publish();
    wrapper->SetVideoSending(true);
    kit->clearCalls();
    bool sendingAtSignal = true, visibleAtSignal = false;
    std::vector<std::string> callsAtSignal;
    // The state is captured at the signal: sending is already off, StopPublish is the only call
    // and the frame is still visible. It is hidden only afterwards and is not deleted.
    QObject::connect(frame.data(), &AreaWindowShareWidget::signal_closeBoard, [&] {
        sendingAtSignal = wrapper->IsVideoSending();
        visibleAtSignal = frame->isVisible();
        callsAtSignal = kit->callNames();
    });
    click("toolButton_close");
    EXPECT_FALSE(sendingAtSignal);
    EXPECT_EQ(callsAtSignal, std::vector<std::string>{"StopPublish"});
    EXPECT_TRUE(visibleAtSignal);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(frame.isNull());
}

// With a compositor the frame's input region (recorded by the fake) keeps
// what takes input and the frame is not cut; without one a mask cuts it.
TEST_F(ShareFrameTest, InputRegionKeepsWhatTakesInput)
{
    // Reads the input region the fake recorded for the frame's native window, in frame-local
    // coordinates.
    auto taking = [&](QPoint global) {
        return source->inputRegion(frame->winId()).contains(frame->mapFromGlobal(global));
    };
    struct Probe {
        const char *what;
        QPoint at;
        bool off, on;
    };
    const QPoint toolbar = child("widget_toolbar")->mapToGlobal(QPoint(40, 20));
    // With annotation off, input is taken only by a 2 px border ring (96 and 97 but not 98), the
    // toolbar and the handle. With it on, the whole area is taken too. The empty part of the
    // toolbar row and the space above the handle never take input.
    const Probe probes[] = {
        {"border", {96, 400}, true, true},
        {"border's inner pixel", {97, 400}, true, true},
        {"inside the border", {98, 400}, false, true},
        {"the share's middle", {500, 400}, false, true},
        {"toolbar", toolbar, true, true},
        {"toolbar row's empty part", {110, 725}, false, false},
        {"handle", handle()->mapToGlobal(QPoint(40, 3)), true, true},
        {"above the handle", {500, 87}, false, false},
    };
    // With a compositor the frame is never masked; input is cut by the region alone.
    EXPECT_TRUE(frame->mask().isEmpty());
    for (const Probe &p : probes)
        EXPECT_EQ(taking(p.at), p.off) << "off: " << p.what;
    click("radioButton_Drawingboard");
    for (const Probe &p : probes)
        EXPECT_EQ(taking(p.at), p.on) << "on: " << p.what;
    EXPECT_TRUE(taking(child("widget_drawBoard")->mapToGlobal(QPoint(20, 10))));
    // The swatch position is read while the board is on.
    const QPoint colours = child("widget_paintColor")->mapToGlobal(QPoint(10, 10));
    click("radioButton_pen");
    EXPECT_TRUE(taking(colours));
    click("radioButton_Drawingboard"); // off again: the colour bar goes
    EXPECT_FALSE(taking(colours));
    EXPECT_FALSE(taking(QPoint(500, 400)));
    EXPECT_TRUE(frame->mask().isEmpty());

    // A resize moves the ring with the border.
    drag(area(), QPoint(903, 400), QPoint(703, 400));
    EXPECT_TRUE(taking(QPoint(702, 400)));
    EXPECT_FALSE(taking(QPoint(690, 400)));

    // A window share: no handle, the ring starts at the frame's top.
    make(0, QRect(200, 150, 640, 480));
    // The window-share frame's top is 145, so 146 is in the ring and 148 is inside it.
    EXPECT_TRUE(taking(QPoint(500, 146)));
    EXPECT_FALSE(taking(QPoint(500, 148)));
    EXPECT_FALSE(taking(QPoint(500, 400)));
    EXPECT_TRUE(taking(child("widget_toolbar")->mapToGlobal(QPoint(40, 20))));
    EXPECT_TRUE(frame->mask().isEmpty());

    // Without a compositor: no annotation, and a mask cuts the frame.
    source->setCompositing(false);
    make(1);
    // The count of region sets so far; it is unchanged at the end, so without a compositor the
    // frame is cut by the mask alone.
    const int sets = source->inputRegionSets(frame->winId());
    auto kept = [&](QPoint global) { return frame->mask().contains(frame->mapFromGlobal(global)); };
    // Annotation is disabled, so the click leaves mode 0.
    EXPECT_FALSE(child<QAbstractButton>("radioButton_Drawingboard")->isEnabled());
    click("radioButton_Drawingboard");
    EXPECT_EQ(frame->board()->mode(), 0);
    // The mask keeps exactly what the annotation-off column expects of the input region.
    for (const Probe &p : probes)
        EXPECT_EQ(kept(p.at), p.off) << "no compositor: " << p.what;
    EXPECT_EQ(source->inputRegionSets(frame->winId()), sets);
}

TEST_F(ShareFrameTest, TheForm)
{
    EXPECT_EQ(frame->objectName(), QStringLiteral("AreaWindowShareWidget"));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("界面分享"));
    struct Part {
        const char *name;
        QSize size;
        const char *text;
        const char *tip;
    };
    const Part parts[] = {
        {"label_move", {91, 7}, "", ""},
        {"radioButton_penRed", {17, 17}, "", ""},
        {"radioButton_TextGreen", {17, 17}, "", ""},
        {"radioButton_allDelete", {57, 19}, "全部删除", ""},
        {"radioButton_oneDalete", {57, 19}, "部分删除", ""},
        {"radioButton_pen", {24, 19}, "", "画笔"},
        {"radioButton_delete", {24, 19}, "", "橡皮"},
        {"radioButton_text", {24, 19}, "", "文字"},
        {"radioButton_clear", {24, 19}, "", "清除全部"},
        {"toolButton_revoke", {24, 19}, "", "退出"},
        {"radioButton_Drawingboard", {32, 19}, "画板", ""},
        {"line_9", {1, 13}, "", ""},
        {"toolButton_close", {19, 19}, "", "关闭分享"},
    };
    // Each part must have the listed minimum size and tooltip, and a button must also have its
    // text.
    for (const Part &p : parts) {
        SCOPED_TRACE(p.name);
        QWidget *w = child(p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->minimumSize(), p.size);
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(p.tip));
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            EXPECT_EQ(b->text(), QString::fromUtf8(p.text));
        }
    }
    // Annotation off at the start, red swatches and "部分删除" checked.
    EXPECT_TRUE(child<QAbstractButton>("radioButton_penRed")->isChecked());
    EXPECT_TRUE(child<QAbstractButton>("radioButton_textRed")->isChecked());
    EXPECT_TRUE(child<QAbstractButton>("radioButton_oneDalete")->isChecked());
    EXPECT_FALSE(child("widget_drawBoard")->isVisible());
    EXPECT_FALSE(child("widget_color")->isVisible());
    // The toolbar is 86 px wide while the board is off; the drawing panel is 175 px once the board
    // is on.
    EXPECT_EQ(child("widget_toolbar")->width(), 86);
    // The drawing tools panel: its minimum over its maximum.
    click("radioButton_Drawingboard");
    EXPECT_EQ(child("widget_drawBoard")->width(), 175);
}

} // namespace
