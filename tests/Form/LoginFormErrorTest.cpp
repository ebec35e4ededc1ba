/*
 * Signs in, feeds LoginForm::slot_ErrorWarm one error code at a time and reads back through
 * shownBy what the form then shows: the error row, the change-password link, a tip box and its
 * buttons. Each case also checks whether the main window survives and that the login window comes
 * back. A second test checks that a new box replaces the previous one. A third clicks box buttons
 * and checks for a quit, a return to the login page, or a run of an updater stub that leaves a
 * marker file.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <climits>

#include "CustomControls/BaseTipWidget.h"
#include "Form/LoginForm.h"
#include "Form/MainForm.h"
#include "LoginFormTestSupport.h"

namespace {

// The fixture adds nothing to LoginFormFixture; it only names this group of tests.
class LoginFormErrorTest : public LoginFormFixture
{
};

struct Shown {
    QString row;          // error row text; "" when hidden
    bool changePassword = false;
    QString box;          // message of a shown box; "" when none
    QString ok, cancel;   // texts of the box's visible buttons; "" when hidden
};

// The row and the link use isVisibleTo(&form), so the result does not depend on the form being
// shown. The box is its own window, so it uses isVisible, and its buttons use isVisibleTo(box).
Shown shownBy(LoginForm &form)
{
    Shown s;
    auto *row = form.findChild<QWidget *>(QStringLiteral("widget_LoginErro"));
    if (row->isVisibleTo(&form))
        s.row = form.findChild<QLabel *>(QStringLiteral("label_loginErro"))->text();
    s.changePassword = form.findChild<QPushButton *>(QStringLiteral("pushButton_ChangePassword"))->isVisibleTo(&form);
    if (BaseTipWidget *box = form.tipBox(); box && box->isVisible()) {
        s.box = box->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
        auto *ok = box->findChild<QPushButton *>(QStringLiteral("pushButton_ok"));
        auto *cancel = box->findChild<QPushButton *>(QStringLiteral("pushButton_cancel"));
        s.ok = ok->isVisibleTo(box) ? ok->text() : QString();
        s.cancel = cancel->isVisibleTo(box) ? cancel->text() : QString();
    }
    return s;
}

// Every code while signed in: what is shown, whether the main window goes,
// and that a window is left on the screen.
TEST_F(LoginFormErrorTest, EveryCodeWhileSignedInLeavesAWindow)
{
    // An empty Shown means nothing shown, as for -1, 4, 5, 17 and INT_MAX. Codes 3, 6, 8, 11, 13
    // and 14 open a box; the rest fill the row, and only 1 adds the change-password link.
    struct Case {
        int code;
        Shown shown;
    } cases[] = {
        {-1, {}},
        {0, {QStringLiteral("连接数据中心超时。"), false, {}, {}, {}}},
        {1, {QStringLiteral("账号或密码错误!"), true, {}, {}, {}}},
        {2, {QStringLiteral("用户中心系统异常"), false, {}, {}, {}}},
        {3, {{}, false, QStringLiteral("您的ZUre课堂当前版本过低，请更新后使用！"), QStringLiteral("退出"), QStringLiteral("更新")}},
        {4, {}},
        {5, {}},
        {6, {{}, false, QStringLiteral("进教室失败，请重试。"), QStringLiteral("确定"), {}}},
        {7, {QStringLiteral("请检查你的网络设置或稍后再试。"), false, {}, {}, {}}},
        {8, {{}, false, QStringLiteral("您的账号在异地登录,如果非本人操作请注意账号安全。"), QStringLiteral("确定"), QStringLiteral("重新登录")}},
        {9, {QStringLiteral("与服务器断开连接。"), false, {}, {}, {}}},
        {10, {QStringLiteral("登录反馈连接超时。"), false, {}, {}, {}}},
        {11, {{}, false, QStringLiteral("你没有购买此课程。"), QStringLiteral("确定"), {}}},
        {12, {QStringLiteral("未知错误。"), false, {}, {}, {}}},
        {13, {{}, false, QStringLiteral("云信注册失败"), QStringLiteral("确定"), {}}},
        {14, {{}, false, QStringLiteral("与服务器断开连接,您的账号已掉线"), {}, QStringLiteral("重新登录")}},
        {15, {QStringLiteral("登录失败"), false, {}, {}, {}}},
        {16, {QStringLiteral("用户数据错误"), false, {}, {}, {}}},
        {17, {}},
        {INT_MAX, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        LoginForm form;
        form.show();
        // After this call the form must be hidden and have a main window, so each code meets a
        // signed-in form.
        form.slot_HaveLoadedAllClassrooms();
        ASSERT_FALSE(form.isVisible());
        QPointer<MainForm> main = form.mainForm();
        ASSERT_TRUE(main);

        // The int is cast to the enum, so values outside its named range such as -1 and INT_MAX
        // are passed too.
        form.slot_ErrorWarm(ClientProtocol::ERRORCODE(c.code));
        const Shown s = shownBy(form);
        EXPECT_EQ(s.row, c.shown.row);
        EXPECT_EQ(s.changePassword, c.shown.changePassword);
        EXPECT_EQ(s.box, c.shown.box);
        EXPECT_EQ(s.ok, c.shown.ok);
        EXPECT_EQ(s.cancel, c.shown.cancel);
        if (BaseTipWidget *box = form.tipBox()) {
            EXPECT_EQ(box->size(), QSize(391, 210));
            EXPECT_EQ(box->parent(), nullptr);
            EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        }

        // Only code 13 keeps the main window. Every other code, including those that show nothing,
        // drops it later and brings back the login page.
        if (c.code == 13) {
            EXPECT_TRUE(main && main->isVisible()) << "the main window stays";
            EXPECT_EQ(form.mainForm(), main.data());
        } else {
            EXPECT_EQ(form.mainForm(), nullptr);
            EXPECT_TRUE(waitUntil([&] { return main.isNull(); })) << "deleted later";
            EXPECT_TRUE(form.isVisible());
            EXPECT_TRUE(form.isLoginPageShown());
        }
    }
}

TEST_F(LoginFormErrorTest, ANewBoxReplacesThePreviousOne)
{
    LoginForm form;
    form.slot_ErrorWarm(ClientProtocol::EnterClassFailed);
    QPointer<BaseTipWidget> first = form.tipBox();
    ASSERT_TRUE(first);
    // The second code opens a new box; the previous one is deleted later, so the test waits for
    // its QPointer to become null.
    form.slot_ErrorWarm(ClientProtocol::CourseNotBought);
    EXPECT_NE(form.tipBox(), first.data());
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    // The last box closed stays until the next one or the window's end.
    QPointer<BaseTipWidget> last = form.tipBox();
    // Clicking ok hides the box but leaves the login window shown.
    last->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
    EXPECT_FALSE(last->isVisible());
    EXPECT_TRUE(form.isVisible());
}

// What the box buttons do; the close button in a box's title counts as its
// cancel.
TEST_F(LoginFormErrorTest, BoxButtonsQuitSwitchOrStartTheUpdater)
{
    // The updater is a stub shell script next to the test binary; it writes a marker file, so the
    // test can see whether it ran.
    const QString updater = QCoreApplication::applicationDirPath() + QStringLiteral("/qxrenew.exe");
    {
        QFile stub(updater);
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stub.write("#!/bin/sh\necho ran > updater.marker\n");
        stub.close();
        // The stub needs its owner's execute permission to run.
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Every button of code 3 quits, and cancel and close also start the updater. The buttons of
    // codes 8 and 14 go back to the login page without it.
    struct Case {
        int code;
        const char *button;
        bool quits, updater;
    } cases[] = {
        {3, "pushButton_ok", true, false},
        {3, "pushButton_cancel", true, true},
        {3, "pushButton_close", true, true},
        {8, "pushButton_ok", false, false},
        {14, "pushButton_cancel", false, false},
        {14, "pushButton_close", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.button);
        // The marker is removed before each case, so one left from an earlier case cannot pass it.
        QFile::remove(path(QStringLiteral("updater.marker")));
        LoginForm form;
        form.slot_HaveLoadedAllClassrooms();
        form.slot_ErrorWarm(ClientProtocol::ERRORCODE(c.code));
        BaseTipWidget *box = form.tipBox();
        ASSERT_NE(box, nullptr);
        auto *button = box->findChild<QPushButton *>(QLatin1String(c.button));
        ASSERT_NE(button, nullptr);
        // The click is queued to run inside exec. The app's quit makes exec return 0, while the
        // watchdog exits with 99 after the deadline, so a missing quit fails instead of hanging.
        if (c.quits) {
            QTimer::singleShot(0, button, &QPushButton::click);
            QTimer watchdog;
            watchdog.setSingleShot(true);
            QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
            watchdog.start(kEventDeadlineMs);
            EXPECT_EQ(QCoreApplication::exec(), 0);
        } else {
            button->click();
            EXPECT_TRUE(form.isVisible());
            EXPECT_TRUE(form.isLoginPageShown());
            EXPECT_FALSE(box->isVisible());
        }
        // The updater runs on its own, so its marker is waited for; when none is expected, it must
        // be absent right away.
        if (c.updater)
            EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(path(QStringLiteral("updater.marker"))); }));
        else
            EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("updater.marker"))));
    }
    QFile::remove(updater);
}

} // namespace
