// The main menu, the tray menu and the panels nothing opens: their items,
// the logout they send to the account service, also with the link down.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <QButtonGroup>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include "Agreement.pb.h"
#include "CommunicationWithServer/UserSelf.h"
#include "Form/ClassShowWidget.h"
#include "Form/MenuList.h"
#include "Form/NoCourseMember.h"
#include "Form/PersonDataShow.h"
#include "Form/SystemSetting.h"
#include "Form/TrayMenuWidget.h"
#include "InformationHanding/SystemInformation.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"

namespace {

// Finds a named push button through the shared child<> helper.
QPushButton *button(QObject *parent, const char *name)
{
    return child<QPushButton>(parent, name);
}

// Records the web pages the program asks the desktop to open.
// The logout frames the server received since the last clearReceived().
std::vector<const LoginRequestMsg *> logouts(const std::vector<DevServer::Received> &all)
{
    // Keeps only LoginRequestMsg frames whose login_type is 1, which these tests count as logouts;
    // the pointers point into the entries of all, so the vector passed in must outlive the result.
    std::vector<const LoginRequestMsg *> out;
    for (const DevServer::Received &r : all)
        if (r.type == "LoginRequestMsg") {
            // The static_cast relies on the type name the server recorded for the frame; the
            // language does not check it.
            const auto *m = static_cast<const LoginRequestMsg *>(r.message.get());
            if (m->login_type() == 1)
                out.push_back(m);
        }
    return out;
}

} // namespace

// The 138 high popup holds a 120 high button column of 30 high buttons: four are shown (4 × 30 =
// 120), while help centre and update stay hidden.
TEST(MenuListTest, ShowsFourItemsInA138HighPopup)
{
    QWidget panel;
    auto *menu = new MenuList(&panel);
    menu->show();
    EXPECT_TRUE(menu->isWindow());
    EXPECT_EQ(menu->windowType(), Qt::Popup);
    EXPECT_EQ(menu->height(), 138);
    EXPECT_EQ(child<QWidget>(menu, "widget_3")->height(), 120);

    QStringList visible;
    for (QPushButton *b : child<QWidget>(menu, "widget_3")->findChildren<QPushButton *>()) {
        EXPECT_EQ(b->height(), 30) << b->objectName().toStdString();
        if (b->isVisible())
            visible << b->text();
    }
    EXPECT_EQ(visible, (QStringList{QStringLiteral("  系统设置"), QStringLiteral("  切换账号"),
                                    QStringLiteral("  修改密码"), QStringLiteral("  退出")}));
    EXPECT_TRUE(button(menu, "pushButton_helpCenter")->isHidden());
    EXPECT_TRUE(button(menu, "pushButton_update")->isHidden());

    // Help centre does nothing; switch account is only reported.
    QSignalSpy switched(menu, SIGNAL(signal_switchAccount()));
    button(menu, "pushButton_switchAccount")->click();
    EXPECT_EQ(switched.count(), 1);
    // Called directly because its button is hidden; it only has to return.
    menu->slot_helpCenter();
}

// Each settings choice builds a new modal SystemSetting without a parent; the menu keeps the
// newest, and the previous one is gone once deferred deletions run.
TEST(MenuListTest, EachSettingsChoiceOpensAFreshModalDialog)
{
    QWidget panel;
    auto *menu = new MenuList(&panel);
    menu->show();
    button(menu, "pushButton_sysyemSetting")->click();
    QPointer<SystemSetting> first = menu->settingsDialog();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isModal());
    EXPECT_EQ(first->parent(), nullptr);

    menu->slot_systemSetting();
    QPointer<SystemSetting> second = menu->settingsDialog();
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(second.data(), first.data());
    EXPECT_TRUE(second->isModal());
    // The previous dialog's deletion is deferred, so posted DeferredDelete events are flushed
    // before its QPointer can read null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the previous dialog goes";

    // The dialog has no parent; it goes with the menu.
    delete menu;
    // This flush again runs deferred deletions; only after it can the QPointer show the second
    // dialog gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
}

// writeIni replaces internet.ini in the working directory; an ASSERT inside this void helper only
// leaves the helper, not the test. The recorder collects the URLs asked for, so no browser opens.
class MenuWebTest : public QxTempDirTest
{
protected:
    static void writeIni(const QByteArray &text)
    {
        QFile ini(QStringLiteral("internet.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
    }
    UrlRecorder recorder;
};

// Without a configured webHost, neither page opens; with one, the relative page paths are joined
// to it with its base path segment kept.
TEST_F(MenuWebTest, PasswordAndUpdatePagesOpenOnTheConfiguredSiteOnly)
{
    QWidget panel;
    auto *menu = new MenuList(&panel);

    // No site set up: nothing opens.
    menu->slot_changePassword();
    menu->slot_QXUpdate();
    EXPECT_TRUE(recorder.urls.isEmpty());

    // webHost ends in a slash, which is why the expected URLs keep the base segment and add
    // mall/initAccount and download after it.
    writeIni("[General]\nwebHost=https://web.example.org/base/\n");
    button(menu, "pushButton_changePassword")->click();
    menu->slot_QXUpdate();
    ASSERT_EQ(recorder.urls.size(), 2);
    EXPECT_EQ(recorder.urls.at(0), QUrl(QStringLiteral("https://web.example.org/base/mall/initAccount")));
    EXPECT_EQ(recorder.urls.at(1), QUrl(QStringLiteral("https://web.example.org/base/download")));
}

// With the account service of the devserver.
using MenuExitTest = MainFormTest;

// After login the exit click must end the event loop, the panel that owns the menu must be
// deleted, and exactly one logout carrying the session's own id and device type 0 must reach the
// server.
TEST_F(MenuExitTest, MenuExitSendsOneLogoutWithTheFullUserIdThenLetsThePanelGoAndQuits)
{
    ASSERT_TRUE(login(QStringLiteral("student")));
    ASSERT_TRUE(barrier());
    // Clearing after the barrier drops the login traffic, so only frames caused by the exit are
    // counted.
    server.clearReceived();

    // The panel is heap allocated and watched through a QPointer because the exit path deletes it;
    // a panel on the stack would be deleted twice.
    auto *panel = new QWidget;
    QPointer<QWidget> guard(panel);
    auto *menu = new MenuList(panel);
    menu->show();
    // runUntilQuit is expected to return true, so the exit path has to reach a quit.
    EXPECT_TRUE(runUntilQuit([&] { button(menu, "pushButton_exit")->click(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()) << "the main window is deleted, after the click";

    // A second barrier lets the server handle the logout before its frames are read.
    ASSERT_TRUE(barrier());
    const auto all = server.received();
    // all is kept in a named variable because logouts returns pointers into it.
    const auto out = logouts(all);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front()->userid(), session->id());
    EXPECT_EQ(out.front()->login_dev_type(), 0);
}

// The tray menu is a 128 by 78 translucent popup; opening the main form emits while the menu is
// still shown and then hides it, while exit hides first, then emits, and sends one logout.
TEST_F(MenuExitTest, TrayOpenEmitsBeforeHidingAndExitHidesAfterOneLogout)
{
    ASSERT_TRUE(login(QStringLiteral("student")));
    ASSERT_TRUE(barrier());
    server.clearReceived();

    TrayMenuWidget menu;
    EXPECT_EQ(menu.size(), QSize(128, 78));
    EXPECT_EQ(menu.windowType(), Qt::Popup);
    EXPECT_TRUE(menu.testAttribute(Qt::WA_TranslucentBackground));
    const QString theme = SystemInformation::instance()->ThemeColor;
    // The exit button's hover colour is taken from SystemInformation's theme colour, so the
    // expected style text is built from it.
    EXPECT_TRUE(button(&menu, "pushButton_exit")->styleSheet().contains(QStringLiteral("hover{background:%1").arg(theme)));
    EXPECT_TRUE(button(&menu, "pushButton_openMainFrom")->styleSheet().contains(QStringLiteral("border-top-left-radius:4px")));

    struct Seen {
        int action;
        bool visible;
    };
    std::vector<Seen> seen;
    // Records for each emitted action whether the menu was visible at that moment; that is how the
    // order of emitting and hiding is seen.
    QObject::connect(&menu, &TrayMenuWidget::signal_trayAction, [&](TrayMenuWidget::en_trayAction a) {
        seen.push_back({int(a), menu.isVisible()});
    });

    menu.show();
    button(&menu, "pushButton_openMainFrom")->click();
    EXPECT_FALSE(menu.isVisible());
    menu.show();
    button(&menu, "pushButton_exit")->click();
    EXPECT_FALSE(menu.isVisible());

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].action, TrayMenuWidget::en_openMainFrom);
    EXPECT_TRUE(seen[0].visible) << "0 is emitted before the menu hides";
    EXPECT_EQ(seen[1].action, TrayMenuWidget::en_exit);
    EXPECT_FALSE(seen[1].visible) << "1 is emitted after the menu hid";

    ASSERT_TRUE(barrier());
    const auto all = server.received();
    const auto out = logouts(all);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front()->userid(), session->id());
}

// For each of the two exit paths a fresh session logs in, its network thread is held, the server
// drops the connection and three heartbeats are written to the dead socket; the exit must still
// quit the loop.
TEST_F(MenuExitTest, BothExitsEndTheProgramWithTheServerGone)
{
    // A write to a connection the peer has closed must fail quietly, not
    // end the process by SIGPIPE: the default disposition is put in place
    // for this test, whatever an earlier one set.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // before receives the disposition in force, so it can be put back afterwards.
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGPIPE, &dfl, &before), 0);
    // The shared_ptr's deleter puts the earlier SIGPIPE disposition back when the test leaves,
    // also after a failed ASSERT.
    const std::shared_ptr<void> restore(nullptr, [before](void *) { sigaction(SIGPIPE, &before, nullptr); });

    const std::vector<std::function<void()>> exits = {
        [] {
            auto *panel = new QWidget;
            auto *menu = new MenuList(panel);
            menu->slot_exit();
        },
        [] {
            auto *menu = new TrayMenuWidget;
            // The tray menu's exit only emits; deleting the menu and quitting come from this
            // handler, so runUntilQuit can end.
            QObject::connect(menu, &TrayMenuWidget::signal_trayAction, menu, [menu](TrayMenuWidget::en_trayAction) {
                menu->deleteLater();
                QCoreApplication::quit();
            });
            menu->show();
            menu->on_pushButton_exit_clicked();
        },
    };
    for (const auto &exitRoad : exits) {
        // Each round gets a fresh session, so the second exit path does not start from the
        // connection the first one closed.
        newSession();
        ASSERT_TRUE(login(QStringLiteral("student")));

        // Hold the link's network thread inside a report, so that it does not
        // see the server leave and the socket stays open for the writes below.
        struct Hold {
            std::atomic<bool> held{false};
            std::atomic<bool> release{false};
            std::atomic<bool> left{false};
        };
        auto h = std::make_shared<Hold>();
        QMetaObject::Connection hold = QObject::connect(
            session.get(), &UserSelf::Signal_classStatusChange, session.get(),
            [h](ClientProtocol::ClassRoomStatus) {
                // exchange lets only the first report block; any later one returns at once.
                if (h->held.exchange(true))
                    return;
                // Runs in the network thread through the direct connection and spins there until
                // letGo sets release.
                while (!h->release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                h->left = true;
            },
            Qt::DirectConnection);
        // Whatever happens below, the network thread goes on at the end.
        const std::shared_ptr<void> letGo(nullptr, [h, hold](void *) {
            // Runs at the end of each round, also after a failed ASSERT: disconnecting stops
            // further reports, release frees the held one, and the wait (up to kEventDeadlineMs)
            // lets it leave before the next round or teardown.
            QObject::disconnect(hold);
            h->release = true;
            const QDeadlineTimer limit(kEventDeadlineMs);
            while (h->held && !h->left && !limit.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        // A heartbeat answer with one class status is pushed to bring the class status report the
        // hold waits on.
        HeartBeatResponse beat;
        beat.set_userid(session->id());
        ClassStatusMsg *status = beat.add_classstatuslist();
        status->set_classid(1);
        status->set_onlinenum(1);
        status->set_status(1);
        server.push(beat);
        // The same deadline bounds both waits below, for the hold and for the server side closing.
        const QDeadlineTimer deadline(kEventDeadlineMs);
        while (!h->held && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(h->held);

        server.closeConnection();
        // The heartbeats are sent only once the server has no open connection, so they go to a
        // socket the peer has closed.
        while (server.openConnections() > 0 && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The first write is answered by a reset; the next ones meet a broken pipe.
        for (int i = 0; i < 3; ++i) {
            // The short pause after each write gives the reset time to arrive before the next
            // write.
            session->SendHeartBeat();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        EXPECT_TRUE(runUntilQuit(exitRoad));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The two clicks below are identical and go to another window; only the cursor position differs,
// inside the menu the first time and outside it the second.
TEST(TrayMenuTest, PressOutsideHidesTheMenuWithoutDeletingIt)
{
    QWidget other;
    other.setGeometry(500, 100, 200, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, kEventDeadlineMs));
    QPointer<TrayMenuWidget> menu = new TrayMenuWidget;
    menu->move(100, 100);
    menu->show();
    menu->installMouseHook();

    // A press inside keeps it.
    QCursor::setPos(menu->mapToGlobal(QPoint(20, 20)));
    QTest::mouseClick(&other, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QCoreApplication::processEvents();
    EXPECT_TRUE(menu->isVisible());

    // 560,150 lies inside the other window (x 500 to 700, y 100 to 300) and outside the menu
    // placed at 100,100.
    QCursor::setPos(QPoint(560, 150));
    QTest::mouseClick(&other, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QCoreApplication::processEvents();
    // Deferred deletions run before the check, so a non-null QPointer shows the menu was hidden
    // and not deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(menu.isNull());
    EXPECT_FALSE(menu->isVisible());
    // Nothing owns the menu, so the test deletes it.
    delete menu.data();
}

// showPanel shows only the panel at the index; -1, 3 and 100 lie outside 0 to 2 and leave all
// three hidden.
TEST(PanelsNothingOpensTest, NoCourseMemberShowsOnePanelOrNone)
{
    NoCourseMember member;
    member.show();
    const QList<QWidget *> panels = member.panels();
    ASSERT_EQ(panels.size(), 3);
    EXPECT_EQ(panels.at(0)->objectName(), QStringLiteral("widget_myClass"));
    EXPECT_EQ(panels.at(1)->objectName(), QStringLiteral("widget_collect"));
    EXPECT_EQ(panels.at(2)->objectName(), QStringLiteral("widget_study"));
    for (int index : {0, 1, 2, -1, 3, 100}) {
        member.showPanel(index);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(panels.at(i)->isVisible(), i == index) << "index " << index << " panel " << i;
    }
    auto *group = member.findChild<QButtonGroup *>();
    // findChild searches only children, so a null result shows the group has no parent in this
    // widget.
    EXPECT_EQ(group, nullptr) << "the button group has no parent";
    button(&member, "pushButton_collect")->click(); // does nothing
    EXPECT_EQ(button(&member, "pushButton_study")->text(), QStringLiteral("去学习"));
}

// The first widget added is a header that stays visible; later ones start hidden and follow
// slot_clicked. signal_adjustSize counts one per add and one per click: 1 after the header, 3
// after two clicks, then two adds and two clicks reach 7.
TEST(PanelsNothingOpensTest, ClassShowWidgetKeepsTheHeaderAndFoldsTheRest)
{
    ClassShowWidget column;
    column.show();
    QSignalSpy adjusted(&column, SIGNAL(signal_adjustSize()));

    auto *header = new QLabel(QStringLiteral("header"));
    column.addItemWidget(header);
    QCoreApplication::processEvents(); // a widget added to a shown one shows
    EXPECT_EQ(adjusted.count(), 1);
    for (bool open : {true, false}) {
        column.slot_clicked(open);
        EXPECT_TRUE(header->isVisible()) << "one entry: nothing changes";
    }
    EXPECT_EQ(adjusted.count(), 3);

    auto *a = new QLabel(QStringLiteral("a"));
    auto *b = new QLabel(QStringLiteral("b"));
    column.addItemWidget(a);
    column.addItemWidget(b);
    QCoreApplication::processEvents();
    EXPECT_TRUE(a->isHidden());
    EXPECT_TRUE(b->isHidden());
    column.slot_clicked(true);
    EXPECT_TRUE(a->isVisible() && b->isVisible() && header->isVisible());
    // The open height is kept to show that folding makes the column shorter.
    const int open = column.height();
    column.slot_clicked(false);
    EXPECT_TRUE(a->isHidden() && b->isHidden() && header->isVisible());
    EXPECT_LT(column.height(), open);
    EXPECT_EQ(adjusted.count(), 7);
    EXPECT_EQ(column.itemWidgets(), (QList<QWidget *>{header, a, b}));
}

TEST(PanelsNothingOpensTest, PersonDataShowBuildsItsCard)
{
    PersonDataShow card;
    card.show();
    EXPECT_EQ(child<QLabel>(&card, "label_grade")->text(), QStringLiteral("LV.10"));
    EXPECT_EQ(child<QLabel>(&card, "label_integral")->text(), QStringLiteral("当前积分：500"));
    EXPECT_EQ(child<QLabel>(&card, "label_onlinehint")->text(), QStringLiteral("待完成"));
    auto *bar = child<QProgressBar>(&card, "progressBar");
    EXPECT_EQ(bar->value(), 24);
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_EQ(child<QWidget>(&card, "widget_message")->size(), QSize(344, 110));
}

