/*
 * Tests the main panel's own behaviour apart from its menus: the static edge-hide position rule,
 * hiding on leave at a screen edge when the Hide setting is on, the tab pictures coloured by
 * selection, closing and tray actions with and without IsExit, and the event filter over the
 * search box, class list and class cards. Fixture tests build the panel with makeForm on
 * MainFormTest's server and IM record. SystemInformation flags that a test turns on are turned off
 * again by the same test, because that singleton outlives each test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "CustomControls/myTreeWidget.h"
#include "Form/ClassHallForm.h"
#include "Form/ClassItem.h"
#include "InformationHanding/SystemInformation.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "support/GrabProbe.h"

namespace {

using MainFormPanelTest = MainFormTest;

// edgeHidePosition is static and pure. It takes a top-left point, a size and an available area,
// returns where the window goes and writes whether it hid. A window touching an edge moves so that
// 5 pixels stay on screen. With the left bar, for example, 60 + 5 − 314 = −249. At the right edge,
// 1606 + 314 = 1920 sends x to 1915. Left wins over top when both edges touch.
TEST(MainFormEdgeHide, PositionTable)
{
    const QSize s(314, 714);
    const QRect screen(0, 0, 1920, 1080);
    const QRect leftBar(60, 0, 1860, 1080); // a 60-pixel bar on the left
    struct Case {
        const char *name;
        QPoint p;
        QRect area;
        QPoint expected;
        bool hidden;
    };
    const std::vector<Case> cases = {
        {"left", {0, 100}, screen, {5 - 314, 100}, true},
        {"left beyond", {-20, 100}, screen, {5 - 314, 100}, true},
        {"top", {300, 0}, screen, {300, 5 - 714}, true},
        {"left and top: left", {0, 0}, screen, {5 - 314, 0}, true},
        {"right", {1920 - 314, 100}, screen, {1915, 100}, true},
        {"bottom", {300, 1080 - 714}, screen, {300, 1075}, true},
        {"none", {10, 10}, screen, {10, 10}, false},
        {"left bar", {60, 100}, leftBar, {65 - 314, 100}, true},
        {"beside the left bar, not at it", {70, 100}, leftBar, {70, 100}, false},
        {"left bar, right edge", {1920 - 314, 100}, leftBar, {1915, 100}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting each case with hidden set to the opposite of the expected value proves the
        // function writes it every time, not only when it hides.
        bool hidden = !c.hidden;
        EXPECT_EQ(MainForm::edgeHidePosition(c.p, s, c.area, &hidden), c.expected);
        EXPECT_EQ(hidden, c.hidden);
    }
}

TEST_F(MainFormPanelTest, LeavingAtAnEdgeHidesAndEnteringBringsItBack)
{
    auto form = makeForm();
    form->show();
    const QRect area = form->screen()->availableGeometry();
    form->move(area.x(), area.y() + 20);
    // The move can land asynchronously, so the test waits for the position before sending any
    // event.
    ASSERT_TRUE(waitUntil([&] { return form->pos() == QPoint(area.x(), area.y() + 20); }));

    // Leave and Enter are sent straight to the form, so no real mouse movement is needed to drive
    // the hide.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form.get(), &leave);
    EXPECT_EQ(form->pos(), QPoint(area.x(), area.y() + 20)) << "\"Hide\" is off";

    // Hide lives in the SystemInformation singleton and outlives the test, hence the reset to
    // false at the end.
    SystemInformation::instance()->Hide = true;
    QApplication::sendEvent(form.get(), &leave);
    EXPECT_TRUE(form->isHiddenAtEdge());
    // Same rule as the table: the form at area.x goes to area.x + 5 − width, keeping its y.
    EXPECT_EQ(form->pos(), QPoint(area.x() + 5 - form->width(), area.y() + 20));

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_FALSE(form->isHiddenAtEdge());
    EXPECT_EQ(form->pos(), QPoint(area.x(), area.y() + 20));
    SystemInformation::instance()->Hide = false;
}

// The two tabs carry no text: each shows its picture, the selected tab's in
// the theme colour and the other's without it, and the colour follows the
// selection.
TEST_F(MainFormPanelTest, EachTabShowsItsPictureTheSelectedOneInTheThemeColour)
{
    auto form = makeForm();
    form->show();
    // Grabbing before the window is exposed could give an unpainted image.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kEventDeadlineMs));
    auto *tabs = form->findChild<QTabWidget *>(QStringLiteral("tabWidget_mainform"));
    ASSERT_NE(tabs, nullptr);
    const QTabBar *bar = tabs->tabBar();
    const QRgb theme = QColor(SystemInformation::instance()->ThemeColor).rgb();
    // The shot with tab 0 selected is kept as an artefact, and a failed save fails the test.
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    for (int selected : {0, 1}) {
        SCOPED_TRACE(selected);
        tabs->setCurrentIndex(selected);
        const QImage shot = form->grab().toImage();
        if (selected == 0) {
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/MainForm.png")));
        }
        for (int i = 0; i < tabs->count(); ++i) {
            EXPECT_TRUE(tabs->tabText(i).isEmpty()) << i;
            // The tab above the selected tab's underline.
            QRect tab = bar->tabRect(i).translated(bar->mapTo(form.get(), QPoint(0, 0)));
            // Three rows are trimmed off the bottom so the selected tab's underline is not counted
            // as the picture.
            tab.setBottom(tab.bottom() - 3);
            EXPECT_GT(grabprobe::inkIn(shot, tab), 60) << "tab " << i << " shows a picture";
            int themed = 0;
            for (int y = tab.top(); y <= tab.bottom(); ++y)
                for (int x = tab.left(); x <= tab.right(); ++x)
                    themed += grabprobe::differs(shot.pixel(x, y), theme, 40) ? 0 : 1;
            if (i == selected) {
                EXPECT_GT(themed, 30) << "tab " << i << " in the theme colour";
            } else {
                // Not a single near-theme pixel is allowed on the tab that is not selected.
                EXPECT_EQ(themed, 0) << "tab " << i << " in the theme colour";
            }
        }
    }
}

TEST_F(MainFormPanelTest, CloseWithoutIsExitHidesOrMinimisesWithoutATray)
{
    // The tray check is injected through setTrayAvailableCheck, so both branches run whatever tray
    // the test platform offers.
    for (bool tray : {true, false}) {
        SCOPED_TRACE(tray);
        MainForm::setTrayAvailableCheck([tray] { return tray; });
        auto form = makeForm();
        form->show();
        im->clear();
        // With IsExit off, close does not quit. With a tray the panel hides. Without one it
        // minimises, and a minimised window still counts as visible.
        form->slot_close();
        if (tray) {
            EXPECT_FALSE(form->isVisible());
        } else {
            EXPECT_TRUE(form->isVisible());
            EXPECT_TRUE(form->isMinimized());
        }
        // A tray click with nothing pending brings the panel back.
        form->onSystemTrayIconClicked(QSystemTrayIcon::Trigger);
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->isHiddenAtEdge());
        EXPECT_FALSE(form->windowFlags() & Qt::X11BypassWindowManagerHint);

        form->slot_min();
        EXPECT_EQ(form->isVisible(), !tray) << "with a tray the panel waits there";
        // Neither close nor minimise may send the IM logout doLogout(3).
        EXPECT_EQ(im->calls().count(QStringLiteral("doLogout(3)")), 0);
    }
}

TEST_F(MainFormPanelTest, CloseWithIsExitEndsTheLoopAndTheLessonWindow)
{
    auto form = makeForm();
    form->show();
    // Joining a class opens a lesson window, so the test can see the exit close it.
    form->slot_JoinClass(classRecord(1001, QStringLiteral("c"), QStringLiteral("d")));
    QPointer<ClassHallForm> lesson = form->classHallWindow();
    ASSERT_TRUE(lesson);
    // IsExit turns close into quitting the event loop. It is cleared right after because the
    // singleton outlives the test.
    SystemInformation::instance()->IsExit = true;
    EXPECT_TRUE(runUntilQuit([&] { form->slot_close(); }));
    SystemInformation::instance()->IsExit = false;
    EXPECT_TRUE(lesson.isNull());
    // The tray may be null on this platform, hence the null check before isVisible.
    EXPECT_TRUE(!form->tray() || !form->tray()->isVisible());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormPanelTest, TrayActionsPlaceThePanelOrQuit)
{
    auto form = makeForm();
    form->hide();
    // 7 is not a known action, so the panel stays hidden.
    form->slot_trayAction(7); // unknown: nothing
    EXPECT_FALSE(form->isVisible());
    form->slot_trayAction(0);
    EXPECT_TRUE(form->isVisible());
    const QSize desktop = form->screen()->size();
    // Action 0 shows the panel at a fixed 313×714, 200 pixels in from the screen's right edge and
    // centred vertically. On 1920×1080 that is (1920 − 313 − 200, (1080 − 714) / 2) = (1407, 183).
    EXPECT_EQ(form->pos(), QPoint(desktop.width() - 313 - 200, (desktop.height() - 714) / 2));
    EXPECT_EQ(form->size(), QSize(313, 714));

    form->slot_JoinClass(classRecord(1001, QStringLiteral("c"), QStringLiteral("d")));
    QPointer<ClassHallForm> lesson = form->classHallWindow();
    // Action 1 quits the loop like the IsExit close and takes the lesson window with it.
    EXPECT_TRUE(runUntilQuit([&] { form->slot_trayAction(1); }));
    EXPECT_TRUE(lesson.isNull());
    EXPECT_TRUE(!form->tray() || !form->tray()->isVisible());
}

TEST_F(MainFormPanelTest, EventFilterTable)
{
    auto form = makeForm();
    form->show();
    auto *search = form->findChild<QLineEdit *>(QStringLiteral("lineEdit_search"));
    auto *top = form->findChild<QWidget *>(QStringLiteral("widget_top"));
    auto *nick = form->findChild<QLabel *>(QStringLiteral("label_nick"));
    auto *classes = form->findChild<myTreeWidget *>(QStringLiteral("listWidget_classList"));
    auto *stack = form->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    auto *searchIcon = form->findChild<QLabel *>(QStringLiteral("label_search"));
    auto *cross = form->findChild<QToolButton *>(QStringLiteral("toolButton_search"));

    // The events are held by shared_ptr so the same table can be replayed in the retry loop at the
    // end.
    auto mouse = [](QEvent::Type t, Qt::MouseButton b) {
        return std::make_shared<QMouseEvent>(t, QPointF(2, 2), b, b, Qt::NoModifier);
    };
    auto key = [](int k) { return std::make_shared<QKeyEvent>(QEvent::KeyPress, k, Qt::NoModifier); };
    struct Case {
        const char *name;
        QObject *watched;
        std::shared_ptr<QEvent> event;
        bool consumed;
    };
    const std::vector<Case> cases = {
        {"Return in the search box", search, key(Qt::Key_Return), true},
        {"Enter in the search box", search, key(Qt::Key_Enter), true},
        {"a letter in the search box", search, key(Qt::Key_A), false},
        {"press on the nick", nick, mouse(QEvent::MouseButtonPress, Qt::LeftButton), true},
        {"press on the list", classes, mouse(QEvent::MouseButtonPress, Qt::RightButton), true},
        {"press on the top bar", top, mouse(QEvent::MouseButtonPress, Qt::LeftButton), false},
        {"double click on the list", classes, mouse(QEvent::MouseButtonDblClick, Qt::LeftButton), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // eventFilter is called directly, bypassing normal delivery, so only its return value and
        // side effects are checked.
        EXPECT_EQ(form->eventFilter(c.watched, c.event.get()), c.consumed);
    }

    // The focus coming back with the window leaves the panel on its classes
    // (the text is set without searching).
    search->blockSignals(true);
    search->setText(QStringLiteral("abc"));
    search->blockSignals(false);
    // Focus that returns with the window (ActiveWindowFocusReason) is passed over: the page and
    // the text stay as they were.
    QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    form->eventFilter(search, &back);
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_EQ(search->text(), QStringLiteral("abc"));

    // Focus on the search box turns to the search page and clears it; the
    // focus leaving turns back and writes the hint.
    search->setText(QStringLiteral("abc"));
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    form->eventFilter(search, &in);
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_FALSE(searchIcon->isVisibleTo(form.get()));
    EXPECT_TRUE(cross->isVisibleTo(form.get()));
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    form->eventFilter(search, &out);
    EXPECT_EQ(stack->currentIndex(), 0);
    // kSearchHint is written into the box as its text, not set as a placeholder.
    EXPECT_EQ(search->text(), MainForm::kSearchHint);
    EXPECT_TRUE(searchIcon->isVisibleTo(form.get()));
    EXPECT_FALSE(cross->isVisibleTo(form.get()));

    // A left release elsewhere resets the box; a right one does not.
    search->setText(QStringLiteral("abc"));
    auto right = mouse(QEvent::MouseButtonRelease, Qt::RightButton);
    // A right release on the list leaves the typed text alone.
    form->eventFilter(classes, right.get());
    EXPECT_EQ(search->text(), QStringLiteral("abc"));
    auto left = mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
    form->eventFilter(classes, left.get());
    EXPECT_EQ(search->text(), MainForm::kSearchHint);

    // The cross closes the search page and keeps the text.
    stack->setCurrentIndex(1);
    cross->show();
    search->setText(QStringLiteral("x"));
    // slot_closeSearchWidget is called directly rather than through a click on the cross.
    form->slot_closeSearchWidget();
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_FALSE(cross->isVisibleTo(form.get()));
    EXPECT_EQ(search->text(), QStringLiteral("x"));

    // While a class entry retries, every watched event is swallowed.
    form->slot_classHall(classRecord(1001, QStringLiteral("c"), QStringLiteral("d")));
    ASSERT_TRUE(form->isEntryRetrying());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cursor is reset each round so the check below can tell which events went on to the
        // retry path, which sets the wait cursor.
        form->setCursor(Qt::ArrowCursor);
        EXPECT_TRUE(form->eventFilter(c.watched, c.event.get()));
        // Enter keys and presses are taken before the retry's own check.
        if (!c.consumed) {
            EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);
        }
    }
}

TEST_F(MainFormPanelTest, PublicCardsAreNotFilteredOwnCardsAre)
{
    auto form = makeForm();
    form->show();
    ClientProtocol::ClassroomIdentify course = classRecord(2001, QStringLiteral("公开"), QStringLiteral("1"));
    // A public card is appended last to classCards, which is why last() picks it out.
    form->slot_AddPublicClass(course);
    ClassItem *card = form->classCards().last();
    form->slot_classHall(classRecord(1001, QStringLiteral("c"), QStringLiteral("d")));
    ASSERT_TRUE(form->isEntryRetrying());
    // The public card still reacts: its double click asks for its class,
    // which restarts the retry for it.
    QSignalSpy spy(card, SIGNAL(signal_loginClassHall(ClientProtocol::ClassroomIdentify)));
    // A real double click through QTest, not eventFilter. The spy's single count shows the card
    // still asks for its class during the retry.
    QTest::mouseDClick(card, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
