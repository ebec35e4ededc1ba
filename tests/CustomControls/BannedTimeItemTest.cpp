// Popups that hide on a click outside them: which events count, where the
// cursor is when the notice is handled, and popups watching side by side.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>

#include "CustomControls/BannedTimeItem.h"
#include "CustomControls/OutsideClickWatcher.h"
#include "support/QxTestEnv.h"

namespace {

class OutsideClickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        other.setGeometry(500, 100, 200, 200);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, kEventDeadlineMs));
        popup = makePopup(QRect(100, 100, 150, 100));
    }
    void TearDown() override
    {
        delete popup.data();
        delete second.data();
        EXPECT_EQ(OutsideClickWatcher::instance()->registeredCount(), 0);
    }

    BannedTimeItem *makePopup(const QRect &r)
    {
        auto *p = new BannedTimeItem;
        p->setGeometry(r);
        p->show();
        p->installMouseHook();
        return p;
    }

    // Lets posted notices be handled.
    static void settle() { QCoreApplication::processEvents(); }

    void clickOther(Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseClick(&other, b, Qt::NoModifier, QPoint(50, 50));
        settle();
    }

    QWidget other;
    QPointer<BannedTimeItem> popup;
    QPointer<BannedTimeItem> second;
    const QPoint outside{560, 150};
};

} // namespace

TEST_F(OutsideClickTest, PopupIsAToolWindowWithItsNativeWindow)
{
    EXPECT_EQ(popup->windowType(), Qt::Tool);
    EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(popup->testAttribute(Qt::WA_TranslucentBackground));
    BannedTimeItem fresh;
    EXPECT_TRUE(fresh.testAttribute(Qt::WA_WState_Created));
    fresh.resize(80, 60);
    fresh.grab(); // its frame picture is missing: nothing drawn, no warning
    popup->installMouseHook();
    EXPECT_EQ(OutsideClickWatcher::instance()->registeredCount(), 1);
}

TEST_F(OutsideClickTest, PressOutsideHidesWithoutDeletingAndUnregisters)
{
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
        popup->show();
        popup->installMouseHook();
        QCursor::setPos(outside);
        clickOther(b);
        ASSERT_FALSE(popup.isNull());
        EXPECT_FALSE(popup->isVisible());
        EXPECT_FALSE(popup->isWatching());
    }
}

TEST_F(OutsideClickTest, MovesAndPressesInsideLeaveItShown)
{
    QCursor::setPos(outside);
    QTest::mouseMove(&other, QPoint(60, 60));
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 60), QPointF(outside), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&other, &move);
    settle();
    EXPECT_TRUE(popup->isVisible());

    QCursor::setPos(QPoint(150, 150));
    QTest::mouseClick(popup.data(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    settle();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->isWatching());
}

TEST_F(OutsideClickTest, WheelOutsideHides)
{
    QCursor::setPos(outside);
    QWheelEvent wheel(QPointF(60, 60), QPointF(outside), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&other, &wheel);
    settle();
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(OutsideClickTest, SwitchingToAnotherProgramHidesWhenTheCursorIsOutside)
{
    // The application turning inactive, cursor inside: stays.
    QCursor::setPos(QPoint(120, 120));
    emit static_cast<QGuiApplication *>(QCoreApplication::instance())
        ->applicationStateChanged(Qt::ApplicationInactive);
    settle();
    EXPECT_TRUE(popup->isVisible());

    QCursor::setPos(outside);
    emit static_cast<QGuiApplication *>(QCoreApplication::instance())
        ->applicationStateChanged(Qt::ApplicationInactive);
    settle();
    EXPECT_FALSE(popup->isVisible());

    // The popup's own window losing activation does the same.
    popup->show();
    popup->installMouseHook();
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(popup.data(), &deactivate);
    settle();
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(OutsideClickTest, TwoPopupsWatchOnTheirOwn)
{
    second = makePopup(QRect(300, 100, 150, 100));
    EXPECT_EQ(OutsideClickWatcher::instance()->registeredCount(), 2);

    // Cursor inside the second: only the first hides.
    QCursor::setPos(QPoint(350, 150));
    clickOther();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(second->isWatching());

    // Deleting one popup leaves the other watching.
    popup->show();
    popup->installMouseHook();
    delete second.data();
    EXPECT_TRUE(popup->isWatching());
    QCursor::setPos(outside);
    clickOther();
    EXPECT_FALSE(popup->isVisible());

    // Removing one popup's hook leaves the other's.
    popup->show();
    popup->installMouseHook();
    second = makePopup(QRect(300, 100, 150, 100));
    second->removeMouseHook();
    EXPECT_TRUE(popup->isWatching());
    clickOther();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(second->isVisible());
}

TEST_F(OutsideClickTest, HiddenPopupIgnoresNoticesAndNoticesAreNotHandledInTheFilter)
{
    popup->hide();
    QCursor::setPos(outside);
    clickOther();
    EXPECT_TRUE(popup->isWatching());

    // Shown again: the press is only noted; the check runs from the queue.
    popup->show();
    QTest::mouseClick(&other, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_TRUE(popup->isVisible());
    // The cursor is read when the notice is handled, not at the press.
    QCursor::setPos(QPoint(150, 150));
    settle();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->isWatching());
}

TEST_F(OutsideClickTest, HookActivatesThePopupUnlessSwitchedOff)
{
    for (bool activate : {false, true}) {
        SCOPED_TRACE(activate);
        popup->removeMouseHook();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kEventDeadlineMs));
        popup->setActivateOnHook(activate);
        EXPECT_EQ(popup->activatesOnHook(), activate);
        QCursor::setPos(QPoint(120, 120)); // inside: activation changes hide nothing
        popup->installMouseHook();
        if (activate)
            EXPECT_TRUE(eventually([&] { return QApplication::activeWindow() == popup.data(); }));
        else
            QTest::qWait(20); // room for an activation that must not come
        EXPECT_EQ(QApplication::activeWindow(), activate ? static_cast<QWidget *>(popup.data()) : &other);
        EXPECT_TRUE(popup->isWatching());
    }
}
