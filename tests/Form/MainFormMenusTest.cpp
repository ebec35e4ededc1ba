// The panel's main menu and tray menu: where they open, what their items
// reach on the panel, and the two exits with their one logout.
#include <gtest/gtest.h>

#include <QCursor>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include "Agreement.pb.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/BaseTipWidget.h"
#include "Form/MenuList.h"
#include "Form/SystemSetting.h"
#include "Form/TrayMenuWidget.h"
#include "MainFormTestSupport.h"

namespace {

// Finds the push button with this object name under parent. If none exists, a non-fatal failure
// naming it is recorded and null is returned.
QPushButton *button(QObject *parent, const char *name)
{
    auto *b = parent->findChild<QPushButton *>(QLatin1String(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

using MainFormMenusTest = MainFormTest;

// Counts the LoginRequestMsg messages received by the dev server whose login_type is 1, which
// these tests read as a logout. Callers clear the server's record first, so only the exit's
// messages count.
int logoutCount(const DevServer &server)
{
    int n = 0;
    for (const DevServer::Received &r : server.received())
        if (r.type == "LoginRequestMsg" && static_cast<const LoginRequestMsg &>(*r.message).login_type() == 1)
            ++n;
    return n;
}

} // namespace

TEST_F(MainFormMenusTest, SettingsButtonOpensAFreshMenuAboveTheBottomBar)
{
    auto form = makeForm();
    // A known position makes the expected geometry computable: a 138-pixel-tall menu whose bottom
    // sits 38 pixels above the form's bottom edge, 15 pixels in from its left. With the form at y
    // = 50, the top is 50 + height − 176.
    form->move(300, 50);
    form->show();
    button(form.get(), "pushButton_setting")->click();
    // QPointer becomes null once the menu is deleted, which is how the second click's replacement
    // is detected.
    QPointer<MenuList> first = form->mainMenu();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->parent(), form.get());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry(),
              QRect(form->x() + 15, form->y() + form->height() - 138 - 38, first->width(), 138));

    // A second click deletes the old menu at once rather than reusing it.
    button(form.get(), "pushButton_setting")->click();
    EXPECT_TRUE(first.isNull()) << "the previous menu goes";
    ASSERT_NE(form->mainMenu(), nullptr);
}

TEST_F(MainFormMenusTest, SettingsDialogOfTheMenuPutsThePanelOnTop)
{
    auto form = makeForm();
    form->show();
    form->slot_showMenuList();
    MenuList *menu = form->mainMenu();
    ASSERT_NE(menu, nullptr);
    // Two rounds check that the settings item opens a dialog again after the first one, and that
    // the stay-on-top flag toggles both ways each time.
    for (int round = 0; round < 2; ++round) {
        button(menu, "pushButton_sysyemSetting")->click();
        SystemSetting *dialog = menu->settingsDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isModal());
        // The form answers signal_mainTop by setting or clearing Qt::WindowStaysOnTopHint on
        // itself.
        emit dialog->signal_mainTop(true);
        EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
        emit dialog->signal_mainTop(false);
        EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    }
}

TEST_F(MainFormMenusTest, SwitchAccountAsksFirstAndOnlyOkSwitches)
{
    auto form = makeForm();
    form->show();
    QSignalSpy switched(form.get(), SIGNAL(signal_switchAccount()));
    // Cancel comes first, then OK, with one spy across both. Each round opens a fresh menu and
    // checks nothing was switched before the answer, so the total ends at one.
    for (const char *answer : {"pushButton_cancel", "pushButton_ok"}) {
        SCOPED_TRACE(answer);
        form->slot_showMenuList();
        button(form->mainMenu(), "pushButton_switchAccount")->click();
        BaseTipWidget *box = form->switchAccountBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(switched.count(), 0);
        button(box, answer)->click();
    }
    EXPECT_EQ(switched.count(), 1);
}

TEST_F(MainFormMenusTest, MenuExitLogsOutOnceEverywhereAndDeletesThePanel)
{
    // A student session gives the exit something to log out of. The server and IM records are
    // cleared after the barrier so only the exit's traffic is counted.
    ASSERT_TRUE(login(QStringLiteral("student")));
    // The form is released from its unique_ptr because the exit deletes it. The QPointer watches
    // for that deletion.
    QPointer<TestMainForm> form = makeForm().release();
    form->show();
    ASSERT_TRUE(barrier());
    server.clearReceived();
    im->clear();

    form->slot_showMenuList();
    MenuList *menu = form->mainMenu();
    // runUntilQuit passes only if the click makes the event loop quit.
    EXPECT_TRUE(runUntilQuit([&] { button(menu, "pushButton_exit")->click(); }));
    // Deferred deletes are not processed once the loop has quit, so they are flushed here before
    // checking that the form is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    // Comparing the whole recorded call list also rules out any other IM call after the clear.
    EXPECT_EQ(im->calls(), RecordingIm::stopOrder()) << "IM logout and shutdown, once";
    // The barrier lets the server receive the logout before its record is counted.
    ASSERT_TRUE(barrier());
    EXPECT_EQ(logoutCount(server), 1);
}

TEST_F(MainFormMenusTest, TrayRightClickMakesAFreshMenuAtTheIconOrTheCursor)
{
    auto form = makeForm();
    // The form builds one tray menu when it is constructed, and leaves it hidden.
    QPointer<TrayMenuWidget> first = form->trayMenuWidget();
    ASSERT_FALSE(first.isNull()) << "one from the start";
    EXPECT_FALSE(first->isVisible());

    // The offscreen desktop gives the icon no place: the cursor stands in.
    ASSERT_TRUE(form->tray()->geometry().isEmpty());
    // The cursor at (400, 300) gives QRect(336, 222, 128, 78): centred across the cursor, with its
    // bottom at the cursor's y.
    QCursor::setPos(400, 300);
    // Context is the right click. It deletes the previous menu and builds a new one.
    form->onSystemTrayIconClicked(QSystemTrayIcon::Context);
    EXPECT_TRUE(first.isNull());
    QPointer<TrayMenuWidget> menu = form->trayMenuWidget();
    ASSERT_FALSE(menu.isNull());
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(menu->isWatching());
    EXPECT_EQ(menu->geometry(), QRect(400 - 64, 300 - 78, 128, 78));

    // "打开主面板" shows the panel.
    form->hide();
    button(menu, "pushButton_openMainFrom")->click();
    EXPECT_TRUE(form->isVisible());
    // The item hides the menu as it shows the panel.
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(menu.isNull()) << "a hidden menu stays until the next right click";
}

TEST_F(MainFormMenusTest, TrayExitLogsOutOnceEverywhereAndKeepsThePanel)
{
    ASSERT_TRUE(login(QStringLiteral("student")));
    auto form = makeForm();
    form->show();
    ASSERT_TRUE(barrier());
    server.clearReceived();
    im->clear();

    // This exit keeps the panel, so the unique_ptr stays. Resetting it later checks that
    // destroying the panel repeats no logout or shutdown.
    form->onSystemTrayIconClicked(QSystemTrayIcon::Context);
    TrayMenuWidget *menu = form->trayMenuWidget();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(runUntilQuit([&] { button(menu, "pushButton_exit")->click(); }));
    EXPECT_EQ(im->calls(), RecordingIm::stopOrder());
    ASSERT_TRUE(barrier());
    EXPECT_EQ(logoutCount(server), 1);
    form.reset();
    EXPECT_EQ(im->calls(), RecordingIm::stopOrder()) << "nothing twice";
}
