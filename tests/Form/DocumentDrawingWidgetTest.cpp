// The document and whiteboard panel: its form, the two modes, the switch,
// page turning, the tools and what reaches its parent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "CustomControls/DrawingBoard.h"
#include "Form/DocumentDrawingWidget.h"
#include "support/EventDeadline.h"

namespace {

class MoveCounter : public QWidget
{
public:
    int moves = 0;

protected:
    void mouseMoveEvent(QMouseEvent *) override { ++moves; }
};

// Each test gets a fresh top-level panel from SetUp, owned by the fixture through the unique_ptr.
// Most tests never show it on screen.
class DocumentDrawingWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override { panel = std::make_unique<DocumentDrawingWidget>(); }

    // Finds a descendant by object name, searching recursively. A missing name is a non-fatal
    // failure, so the test carries on and the caller receives nullptr.
    template <class T = QWidget>
    T *child(const char *name)
    {
        T *w = panel->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Uses isVisibleTo(panel) so the answer reflects the widget's own show/hide state relative to
    // the panel, even though the panel itself is not on screen.
    bool shown(const char *name) { return child(name)->isVisibleTo(panel.get()); }
    // click() runs synchronously: it toggles checkable buttons and emits clicked before returning,
    // so the checks that follow see the result at once.
    void clickOn(const char *name) { child<QAbstractButton>(name)->click(); }

    std::unique_ptr<DocumentDrawingWidget> panel;
};

// Pins the designed form: fixed sizes, a few geometries, captions, the default checked buttons and
// the drawing board's starting settings.
TEST_F(DocumentDrawingWidgetTest, FormAsDrawn)
{
    EXPECT_EQ(panel->size(), QSize(830, 689));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("DocumentDrawingWidget"));
    struct Fixed {
        const char *name;
        QSize size;
    };
    // Each entry has equal minimum and maximum sizes, so the widget is fixed at that size. Equal
    // values are checked from both sides.
    for (const Fixed &f : {Fixed{"toolButton_pre", {42, 42}}, Fixed{"toolButton_next", {42, 42}},
                           Fixed{"toolButton_hide", {35, 11}}, Fixed{"widget_hide", {353, 11}},
                           Fixed{"widget_show", {353, 49}}, Fixed{"radioButton_penBlue", {17, 17}},
                           Fixed{"radioButton_TextGreen", {17, 17}}, Fixed{"radioButton_allDelete", {57, 19}},
                           Fixed{"radioButton_oneDalete", {57, 19}}, Fixed{"radioButton_pen", {24, 19}},
                           Fixed{"radioButton_delete", {24, 19}}, Fixed{"radioButton_text", {24, 19}},
                           Fixed{"toolButton_revoke", {24, 19}}, Fixed{"line", {1, 13}}, Fixed{"line_2", {1, 13}},
                           Fixed{"checkBox_PlayStatus", {42, 19}}, Fixed{"checkBox_switch", {56, 19}},
                           Fixed{"spinBox", {22, 19}}, Fixed{"toolButton_close", {19, 19}}}) {
        QWidget *w = child(f.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->minimumSize(), f.size) << f.name;
        EXPECT_EQ(w->maximumSize(), f.size) << f.name;
    }
    // Geometries are relative to each widget's parent. widget_toolBar and widget_5 both start at y
    // = 7 with the full 353 width.
    EXPECT_EQ(child("widget_toolBar")->geometry(), QRect(0, 7, 353, 41));
    EXPECT_EQ(child("toolButton_hide")->geometry(), QRect(160, 0, 35, 11));
    EXPECT_EQ(child("toolButton_show")->geometry(), QRect(160, 0, 37, 10));
    EXPECT_EQ(child("widget_5")->geometry(), QRect(0, 7, 353, 4));
    EXPECT_EQ(child("widget_color")->maximumWidth(), 353);

    struct Text {
        const char *name;
        const char *text;
    };
    for (const Text &t : {Text{"radioButton_allDelete", "全部删除"}, Text{"radioButton_oneDalete", "部分删除"},
                          Text{"checkBox_PlayStatus", "播放"}, Text{"checkBox_switch", "进入文档"}}) {
        EXPECT_EQ(child<QAbstractButton>(t.name)->text(), QString::fromUtf8(t.text)) << t.name;
    }
    EXPECT_EQ(child<QLabel>("label_2")->text(), QStringLiteral("/"));
    EXPECT_EQ(child<QLabel>("label_num")->text(), QStringLiteral("99"));

    // The red pen, the red text colour and the partial-delete option are selected by default.
    // Every tool button starts unchecked.
    for (const char *name : {"radioButton_textRed", "radioButton_penRed", "radioButton_oneDalete"})
        EXPECT_TRUE(child<QAbstractButton>(name)->isChecked()) << name;
    for (const char *name : {"radioButton_pen", "radioButton_delete", "radioButton_text", "checkBox_PlayStatus",
                             "radioButton_allDelete", "radioButton_penBlue"})
        EXPECT_FALSE(child<QAbstractButton>(name)->isChecked()) << name;
    EXPECT_TRUE(child<QRadioButton>("radioButton_penBlue")->styleSheet().contains(QStringLiteral("#05b8ec")));

    // The board draws onto the child named "widget". It starts in mode 1 with a red pen of width 2
    // and red text of size 12.
    DrawingBoard *board = panel->drawingBoard();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->target(), child("widget"));
    EXPECT_EQ(board->mode(), 1);
    EXPECT_EQ(board->penColor(), QColor("#ff0000"));
    EXPECT_EQ(board->penWidth(), 2);
    EXPECT_EQ(board->textColor(), QColor("#ff0000"));
    EXPECT_EQ(board->textSize(), 12);
    // Before a mode is set, everything of the tool area is there.
    for (const char *name : {"widget_hide", "widget_color", "widget_show", "widget_delete"})
        EXPECT_TRUE(shown(name)) << name;
}

// Mode 0 hides the page controls (spin box, next, previous) along with the colour row and the
// collapsed bar. The switch stays unchecked with its "enter document" caption.
TEST_F(DocumentDrawingWidgetTest, ShareModes)
{
    panel->setShareMode(0);
    for (const char *name : {"widget_spinBox", "widget_next", "widget_pre", "widget_color", "widget_hide"})
        EXPECT_FALSE(shown(name)) << name;
    EXPECT_TRUE(shown("widget_show"));
    EXPECT_EQ(child<QCheckBox>("checkBox_switch")->text(), QStringLiteral("进入文档"));
    EXPECT_FALSE(child<QCheckBox>("checkBox_switch")->isChecked());

    // A second, separate panel, so mode 1 is checked on a panel that never went through mode 0.
    auto document = std::make_unique<DocumentDrawingWidget>();
    // Mode 1 checks the switch, relabels it, makes the surface background transparent and shows
    // the page controls.
    document->setShareMode(1);
    auto *sw = document->findChild<QCheckBox *>(QStringLiteral("checkBox_switch"));
    EXPECT_TRUE(sw->isChecked());
    EXPECT_EQ(sw->text(), QStringLiteral("打开白板"));
    EXPECT_EQ(document->findChild<QWidget *>(QStringLiteral("widget"))->styleSheet(),
              QStringLiteral("QWidget#widget{background:transparent;}"));
    for (const char *name : {"widget_spinBox", "widget_next", "widget_pre", "widget_show"})
        EXPECT_TRUE(document->findChild<QWidget *>(QString::fromLatin1(name))->isVisibleTo(document.get())) << name;
    EXPECT_FALSE(document->findChild<QWidget *>(QStringLiteral("widget_color"))->isVisibleTo(document.get()));
}

// Each click emits signal_whiteBoardOrFileShare with the value that asks for the other mode: mode
// 0 sends true and mode 1 sends false. The check state does not change.
TEST_F(DocumentDrawingWidgetTest, SwitchStaysAndAsksForTheOther)
{
    struct Case {
        int mode;
        bool checked;
        bool asks;
    };
    // Two clicks per case show that both emissions carry the same value, so the argument does not
    // follow a toggled check state.
    for (const Case &c : {Case{0, false, true}, Case{1, true, false}}) {
        // Reassigning the unique_ptr destroys the previous panel before the new one is built.
        panel = std::make_unique<DocumentDrawingWidget>();
        panel->setShareMode(c.mode);
        QSignalSpy spy(panel.get(), &DocumentDrawingWidget::signal_whiteBoardOrFileShare);
        clickOn("checkBox_switch");
        clickOn("checkBox_switch");
        ASSERT_EQ(spy.count(), 2) << "mode " << c.mode;
        EXPECT_EQ(spy.at(0).at(0).toBool(), c.asks);
        EXPECT_EQ(spy.at(1).at(0).toBool(), c.asks);
        EXPECT_EQ(child<QCheckBox>("checkBox_switch")->isChecked(), c.checked);
    }
}

TEST_F(DocumentDrawingWidgetTest, PageTurning)
{
    panel->setShareMode(1);
    // With five pages, label_num reads "5" and the spin box starts at 1. Previous is disabled on
    // the first page.
    panel->setPageCount(5);
    auto *pre = child<QToolButton>("toolButton_pre");
    auto *next = child<QToolButton>("toolButton_next");
    auto *spin = child<QSpinBox>("spinBox");
    EXPECT_EQ(child<QLabel>("label_num")->text(), QStringLiteral("5"));
    EXPECT_EQ(spin->value(), 1);
    EXPECT_FALSE(pre->isEnabled());
    EXPECT_TRUE(next->isEnabled());

    QSignalSpy spy(panel.get(), &DocumentDrawingWidget::signal_Changepage);
    struct Step {
        const char *button;
        int emitted;
        bool preEnabled, nextEnabled;
    };
    // The walk goes 1 to 5 and back again. Each emission is the new 1-based page, which also
    // equals the spin value. Next turns off only at 5 and previous only at 1.
    const Step steps[] = {
        {"toolButton_next", 2, true, true},  {"toolButton_next", 3, true, true},
        {"toolButton_next", 4, true, true},  {"toolButton_next", 5, true, false},
        {"toolButton_pre", 4, true, true},   {"toolButton_pre", 3, true, true},
        {"toolButton_pre", 2, true, true},   {"toolButton_pre", 1, false, true},
    };
    for (const Step &s : steps) {
        spy.clear();
        clickOn(s.button);
        ASSERT_EQ(spy.count(), 1) << s.button << " to " << s.emitted;
        EXPECT_EQ(spy.at(0).at(0).toInt(), s.emitted);
        EXPECT_EQ(spin->value(), s.emitted);
        EXPECT_EQ(pre->isEnabled(), s.preEnabled) << s.emitted;
        EXPECT_EQ(next->isEnabled(), s.nextEnabled) << s.emitted;
    }
    // A disabled button does nothing even when asked directly.
    spy.clear();
    // invokeMethod calls the slot by name, bypassing the disabled button. It must emit nothing.
    // currentPage() reports 0 while the spin box shows page 1.
    QMetaObject::invokeMethod(panel.get(), "on_toolButton_pre_clicked");
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(panel->currentPage(), 0);

    // Page counts of 1 and 0 both leave both buttons disabled. Calling the next slot directly
    // still emits nothing.
    for (int count : {1, 0}) {
        panel = std::make_unique<DocumentDrawingWidget>();
        panel->setShareMode(1);
        panel->setPageCount(count);
        EXPECT_FALSE(child<QToolButton>("toolButton_pre")->isEnabled()) << count;
        EXPECT_FALSE(child<QToolButton>("toolButton_next")->isEnabled()) << count;
        QSignalSpy none(panel.get(), &DocumentDrawingWidget::signal_Changepage);
        QMetaObject::invokeMethod(panel.get(), "on_toolButton_next_clicked");
        EXPECT_EQ(none.count(), 0);
    }

    // These setters enable the buttons even when the page count would not. The owner in the
    // composition test uses them after every page change.
    panel->setPreviousEnabled(true);
    panel->setNextEnabled(true);
    EXPECT_TRUE(child<QToolButton>("toolButton_pre")->isEnabled());
    EXPECT_TRUE(child<QToolButton>("toolButton_next")->isEnabled());
}

// Each case is tool, board mode, then which option row shows. Delete gives mode 3 with the delete
// options, pen gives mode 1 with the pen colours, and text gives mode 2 with the text colours.
TEST_F(DocumentDrawingWidgetTest, ToolsSetTheBoardAndTheOptionRow)
{
    panel->setShareMode(1);
    DrawingBoard *board = panel->drawingBoard();
    struct Case {
        const char *tool;
        int mode;
        bool textColours, penColours, deletes;
    };
    // Text is clicked twice, so a repeat click on an already selected tool keeps the same mode and
    // row.
    for (const Case &c : {Case{"radioButton_delete", 3, false, false, true}, Case{"radioButton_pen", 1, false, true, false},
                          Case{"radioButton_text", 2, true, false, false}, Case{"radioButton_text", 2, true, false, false}}) {
        clickOn(c.tool);
        EXPECT_EQ(board->mode(), c.mode) << c.tool;
        EXPECT_TRUE(shown("widget_color")) << c.tool;
        EXPECT_EQ(shown("widget_textColor"), c.textColours) << c.tool;
        EXPECT_EQ(shown("widget_paintColor"), c.penColours) << c.tool;
        EXPECT_EQ(shown("widget_delete"), c.deletes) << c.tool;
    }
    // Switching tools leaves the partial-delete option selected.
    EXPECT_TRUE(child<QAbstractButton>("radioButton_oneDalete")->isChecked());

    // "Clear all" empties the board and keeps its tool, then and on the eraser.
    board->setMode(1);
    // Choosing "clear all" sets allDelete() but leaves the board in mode 1. While it stays
    // selected, picking the eraser does not switch the board to mode 3. Only after partial delete
    // is chosen again does the eraser give mode 3.
    clickOn("radioButton_allDelete");
    EXPECT_TRUE(panel->allDelete());
    EXPECT_EQ(board->mode(), 1);
    clickOn("radioButton_pen");
    clickOn("radioButton_delete");
    EXPECT_EQ(board->mode(), 1);
    clickOn("radioButton_oneDalete");
    EXPECT_EQ(board->mode(), 1);
    clickOn("radioButton_delete");
    EXPECT_EQ(board->mode(), 3);
}

// Each pen and text radio button sets the matching board colour. The blue pair gives #00cbff, even
// though the blue button's style sheet uses #05b8ec.
TEST_F(DocumentDrawingWidgetTest, ColourIdsPickTheBoardColours)
{
    DrawingBoard *board = panel->drawingBoard();
    struct Case {
        const char *pen;
        const char *text;
        const char *colour;
    };
    for (const Case &c : {Case{"radioButton_penBlue", "radioButton_textBlue", "#00cbff"},
                          Case{"radioButton_penGreen", "radioButton_TextGreen", "#00ff00"},
                          Case{"radioButton_penBlack", "radioButton_textBlack", "#000000"},
                          Case{"radioButton_penRed", "radioButton_textRed", "#ff0000"}}) {
        clickOn(c.pen);
        EXPECT_EQ(board->penColor(), QColor(c.colour)) << c.pen;
        clickOn(c.text);
        EXPECT_EQ(board->textColor(), QColor(c.colour)) << c.text;
    }
}

// Collapsing swaps widget_show for widget_hide and also hides the open colour row. Expanding again
// brings back widget_show but not the colour row.
TEST_F(DocumentDrawingWidgetTest, CollapseClosesTheOptionRow)
{
    panel->setShareMode(0);
    clickOn("radioButton_pen");
    ASSERT_TRUE(shown("widget_color"));
    clickOn("toolButton_hide");
    EXPECT_FALSE(shown("widget_show"));
    EXPECT_TRUE(shown("widget_hide"));
    EXPECT_FALSE(shown("widget_color"));
    clickOn("toolButton_show");
    EXPECT_TRUE(shown("widget_show"));
    EXPECT_FALSE(shown("widget_hide"));
    EXPECT_FALSE(shown("widget_color"));
}

// A plain QWidget ignores mouse moves, which then propagate to its parent. The counter staying at
// 0 shows the panel and its surface consume them.
TEST_F(DocumentDrawingWidgetTest, MovesNeverReachTheParentAndCloseOnlyEmits)
{
    MoveCounter parent;
    parent.resize(900, 700);
    auto *p = new DocumentDrawingWidget(&parent);
    p->setShareMode(1);
    parent.show();
    // The parent must be exposed so mapToGlobal gives real coordinates and the panel sits in a
    // live window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent, kEventDeadlineMs));
    QWidget *surface = p->findChild<QWidget *>(QStringLiteral("widget"));
    for (QWidget *w : {surface, static_cast<QWidget *>(p)}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(100, 100), w->mapToGlobal(QPoint(100, 100)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    EXPECT_EQ(parent.moves, 0);

    QSignalSpy closed(p, &DocumentDrawingWidget::signal_close);
    QSignalSpy page(p, &DocumentDrawingWidget::signal_Changepage);
    QSignalSpy sw(p, &DocumentDrawingWidget::signal_whiteBoardOrFileShare);
    // Close only emits signal_close, exactly once. No page or switch signal fires, and the panel
    // stays visible, so hiding or deleting it is left to the owner.
    p->findChild<QToolButton *>(QStringLiteral("toolButton_close"))->click();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(page.count() + sw.count(), 0);
    EXPECT_TRUE(p->isVisible());
}

} // namespace
