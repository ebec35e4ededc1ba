#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "Agreement.pb.h"
#include "CommunicationWithServer/LinkTestSupport.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/LoginComboBox.h"
#include "DevServer.h"
#include "Form/LoginForm.h"
#include "Form/MainForm.h"
#include "InformationHanding/NamePasswordInformation.h"
#include "LoginFormTestSupport.h"
#include "platform/os/AccountGuard.h"
#include "platform/secrets/fake/MemorySecretStore.h"

namespace {

std::string digestOf(const QString &password)
{
    QByteArray b64 = QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5).toBase64();
    while (b64.endsWith('='))
        b64.chop(1);
    return b64.toStdString();
}

// A login window against the in-process devserver, with a fresh session.
class LoginFormServerTest : public LoginFormFixture
{
protected:
    void SetUp() override
    {
        LoginFormFixture::SetUp();
        ASSERT_NE(server.start(), 0);
        SystemInformation_Port0();
        writeInternetIni(QStringLiteral("[General]\nport=%1\nhost=127.0.0.1\nimPassword=im-test-secret\n")
                             .arg(server.port()));
        session = std::make_shared<UserSelf>();
        SessionTimings t;
        // A login reply that is only slow must not count as a lost one.
        t.loginReplyMs = kEventDeadlineMs;
        t.reconnectTickMs = 100;
        session->setTimings(t);
        UserSelf::setInstance(session);
    }
    void TearDown() override
    {
        form.reset();
        session->shutdownNetwork();
        UserSelf::setInstance(nullptr);
        session.reset();
        server.stop();
        LoginFormFixture::TearDown();
    }
    static void SystemInformation_Port0();

    LoginForm &makeForm()
    {
        form = std::make_unique<LoginForm>();
        form->show();
        QApplication::setActiveWindow(form.get());
        return *form;
    }
    LoginComboBox *account() { return form->findChild<LoginComboBox *>(QStringLiteral("comboBox_name")); }
    QLineEdit *password() { return form->findChild<QLineEdit *>(QStringLiteral("lineEdit_password")); }
    QString row()
    {
        auto *w = form->findChild<QWidget *>(QStringLiteral("widget_LoginErro"));
        return w->isVisibleTo(form.get()) ? form->findChild<QLabel *>(QStringLiteral("label_loginErro"))->text()
                                          : QString();
    }
    void type(const QString &acc, const QString &pwd)
    {
        account()->lineEdit()->clear();
        account()->lineEdit()->setFocus();
        QTest::keyClicks(account()->lineEdit(), acc);
        password()->clear();
        QTest::keyClicks(password(), pwd);
    }
    bool signedIn() { return waitUntil([&] { return form->mainForm() && form->mainForm()->isVisible(); }); }
    std::vector<DevServer::Received> logins()
    {
        std::vector<DevServer::Received> out;
        for (const DevServer::Received &r : server.received())
            if (r.type == "LoginRequestMsg")
                out.push_back(r);
        return out;
    }

    DevServer server;
    std::shared_ptr<UserSelf> session;
    std::unique_ptr<LoginForm> form;
};

} // namespace

#include "InformationHanding/SystemInformation.h"

namespace {

void LoginFormServerTest::SystemInformation_Port0()
{
    SystemInformation::instance()->Port = 0;
}

TEST_F(LoginFormServerTest, ReturnSignsInWithTheSimplifiedAccountAndThePasswordAsTyped)
{
    for (bool remember : {false, true}) {
        SCOPED_TRACE(remember);
        server.clearReceived();
        makeForm();
        form->findChild<QCheckBox *>(QStringLiteral("checkBox_RmbPwd"))->setChecked(remember);
        type(QStringLiteral(" student  "), QStringLiteral("student"));
        QTest::keyClick(password(), Qt::Key_Return);
        ASSERT_TRUE(signedIn()) << row().toStdString();

        const auto sent = logins();
        ASSERT_EQ(sent.size(), 1u);
        const auto &msg = static_cast<const LoginRequestMsg &>(*sent.front().message);
        EXPECT_EQ(msg.account(), "student");
        EXPECT_EQ(msg.pswd(), digestOf(QStringLiteral("student")));
        EXPECT_EQ(msg.login_type(), 0);

        EXPECT_FALSE(form->isVisible());
        MainForm *main = form->mainForm();
        const QRect placed = LoginForm::mainFormGeometry(form->screen()->size(), main->minimumSize());
        EXPECT_EQ(main->size(), placed.size());
        EXPECT_EQ(session->mainFormX(), main->x());
        // The platform may still nudge a window taller than the screen.
        EXPECT_NEAR(session->mainFormY(), main->y(), 4);
        EXPECT_FALSE(main->nickname().isEmpty());

        // Remembered as typed; the password only when asked, and only in the
        // secret store.
        NamePasswordInformation::instance()->readSqliteDate();
        EXPECT_EQ(NamePasswordInformation::instance()->loginIdList.value(0), QStringLiteral(" student  "));
        EXPECT_EQ(secrets().contains(QStringLiteral(" student  ")), remember);

        // Switching back frees the account for this window.
        main->slot_switchAccountWarinning();
        main->switchAccountBox()->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->isLoginPageShown());
        ASSERT_TRUE(server.waitFor("LoginRequestMsg", kEventDeadlineMs, nullptr, 2));
        const auto again = logins();
        const auto &logout = static_cast<const LoginRequestMsg &>(*again.back().message);
        EXPECT_EQ(logout.login_type(), 1);
        EXPECT_EQ(logout.userid(), session->id());
        EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
        form.reset();
    }
}

TEST_F(LoginFormServerTest, WrongPasswordKeepsItsBlanksAndOffersTheChangePasswordLink)
{
    makeForm();
    type(QStringLiteral("student"), QStringLiteral(" student "));
    form->slot_login();
    ASSERT_TRUE(waitUntil([&] { return !row().isEmpty(); })) << "no report";
    EXPECT_EQ(row(), QStringLiteral("账号或密码错误!"));
    EXPECT_TRUE(form->findChild<QPushButton *>(QStringLiteral("pushButton_ChangePassword"))->isVisibleTo(form.get()));
    EXPECT_TRUE(form->isLoginPageShown());
    const auto sent = logins();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(static_cast<const LoginRequestMsg &>(*sent.front().message).pswd(), digestOf(QStringLiteral(" student ")));
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; })) << "the link is closed";
    EXPECT_EQ(form->mainForm(), nullptr);
}

TEST_F(LoginFormServerTest, ReturnOnTheWaitingPageCancelsAndClosesTheLink)
{
    // The login timer has to outlast the steps up to the cancel, however slow
    // the machine, and the check after the cancel has to outlast the timer.
    SessionTimings timings = session->timings();
    timings.loginReplyMs = 10000;
    session->setTimings(timings);
    server.setScript("LoginRequestMsg", DevServer::silence());
    makeForm();
    type(QStringLiteral("student"), QStringLiteral("student"));
    QTest::keyClick(password(), Qt::Key_Return);
    ASSERT_FALSE(form->isLoginPageShown()) << row().toStdString();
    // The login request is written inside the connect report's slot: the GUI
    // thread has to keep delivering while it waits.
    ASSERT_TRUE(waitUntil([&] { return logins().size() == 1; }));
    EXPECT_FALSE(form->isLoginPageShown());
    EXPECT_TRUE(session->hasLoginTimer());
    // The waiting text runs while the page is shown.
    EXPECT_TRUE(waitUntil([&] {
        return form->findChild<QLabel *>(QStringLiteral("label_logining"))->text().startsWith(QStringLiteral("正在登陆"));
    }));

    QTest::keyClick(password(), Qt::Key_Return);
    EXPECT_TRUE(form->isLoginPageShown());
    EXPECT_FALSE(session->hasLoginTimer());
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
    // The stopped login timer reports nothing later (a coarse timer may be
    // up to 5% late).
    QTest::qWait(timings.loginReplyMs * 21 / 20 + 300);
    EXPECT_EQ(row(), QString());
}

TEST_F(LoginFormServerTest, LoginElsewhereThenReLoginSignsInAgainWithAVisibleWindow)
{
    makeForm();
    type(QStringLiteral("student"), QStringLiteral("student"));
    form->slot_login();
    ASSERT_TRUE(signedIn());
    QPointer<MainForm> first = form->mainForm();

    LoginOfflineNotifyResponseMsg offline;
    offline.set_notify_offline_msg("elsewhere");
    server.push(offline);
    ASSERT_TRUE(waitUntil([&] { return form->tipBox() && form->tipBox()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    EXPECT_TRUE(form->isVisible());

    // "重新登录": the window's own guard does not refuse its account.
    form->tipBox()->findChild<QPushButton *>(QStringLiteral("pushButton_cancel"))->click();
    EXPECT_EQ(row(), QString());
    ASSERT_TRUE(signedIn()) << row().toStdString();
    EXPECT_NE(form->mainForm(), first.data());
}

TEST_F(LoginFormServerTest, AnAccountHeldByAnotherProgramIsRefusedBeforeConnecting)
{
    qxos::AccountGuard other;
    ASSERT_TRUE(other.hold(QStringLiteral("student")));
    makeForm();
    type(QStringLiteral("student"), QStringLiteral("student"));
    form->slot_login();
    EXPECT_EQ(row(), QStringLiteral("该账号已登录!"));
    QTest::qWait(100);
    EXPECT_EQ(server.openConnections(), 0);
    other.release();

    // Signed in here, another window of the same account is refused.
    form->slot_login();
    ASSERT_TRUE(signedIn());
    qxos::AccountGuard probe;
    EXPECT_FALSE(probe.probe(QStringLiteral(" student")));
}

TEST_F(LoginFormServerTest, AFailedWriteOnTheGuiThreadReachesTheWindowWithoutHanging)
{
    makeForm();
    type(QStringLiteral("student"), QStringLiteral("student"));
    form->slot_login();
    ASSERT_TRUE(signedIn());
    server.stopListening();
    server.resetConnection();
    // The request goes out on the GUI thread while the link is gone; a
    // watchdog ends the test rather than hanging.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventDeadlineMs);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done)
            std::abort();
    });
    for (int i = 0; i < 20 && form->mainForm(); ++i) {
        session->SendHeartBeat();
        QTest::qWait(50);
    }
    done = true;
    watchdog.join();
    EXPECT_TRUE(waitUntil([&] { return form->mainForm() == nullptr; }));
    EXPECT_TRUE(form->isVisible() || (form->tipBox() && form->tipBox()->isVisible()));
}

// A switch of account while the link is being restored ends the
// reconnection: the account left is not signed in again behind the login
// page, and the next sign-in is a session of its own (one login, a new
// signature).
TEST_F(LoginFormServerTest, ASwitchOfAccountWhileReconnectingLeavesTheNextSignInItsOwnSession)
{
    // No tick within the test: the reconnection waits at its first refusal.
    SessionTimings t = session->timings();
    t.reconnectTickMs = kEventDeadlineMs;
    session->setTimings(t);
    makeForm();
    type(QStringLiteral("student"), QStringLiteral("student"));
    form->slot_login();
    ASSERT_TRUE(signedIn());
    const std::string left = UserSelf::connectionSignature();
    server.stopListening();
    server.closeConnection();
    ASSERT_TRUE(waitUntil([&] { return session->isReconnecting(); }));

    MainForm *main = form->mainForm();
    main->slot_switchAccountWarinning();
    main->switchAccountBox()->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
    ASSERT_TRUE(form->isLoginPageShown());
    EXPECT_FALSE(session->isReconnecting());
    server.clearReceived();
    ASSERT_TRUE(server.resumeListening());
    type(QStringLiteral("teacher"), QStringLiteral("teacher"));
    form->slot_login();
    ASSERT_TRUE(signedIn()) << row().toStdString();
    const auto sent = logins();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(static_cast<const LoginRequestMsg &>(*sent.front().message).account(), "teacher");
    EXPECT_NE(sent.front().signature, left);
    EXPECT_EQ(server.acceptedConnections(), 2);
}

// A connection of a test's own to one of the session's reports, made on the
// emitting thread (the network thread's): a direct call of f at each emit.
using ReportHook = std::function<QMetaObject::Connection(UserSelf *, std::function<void()>)>;

template <typename Signal>
ReportHook onReport(Signal signal)
{
    return [signal](UserSelf *u, std::function<void()> f) {
        return QObject::connect(u, signal, u, [f] { f(); }, Qt::DirectConnection);
    };
}

// The user cancels the sign-in (Return on the waiting page) while a report of
// it is on its way to the window: the network thread is held in the report,
// ahead of the window's own connection, until the cancel is made. The
// cancelled sign-in then shows nothing: no main window, no login on the
// closed link and no login timer, no error row, the account free. The next
// sign-in is one of its own: it sends its login and signs in.
TEST_F(LoginFormServerTest, ACancelWhileAReportOfTheSignInIsOnItsWayEndsThatSignIn)
{
    const struct {
        const char *name;
        ReportHook report;
        const char *password;
        std::size_t loginsSent; // by the cancelled sign-in
    } rows[] = {
        {"the connect report", onReport(&UserSelf::signal_connected), "student", 0},
        {"the login reply", onReport(&UserSelf::Signal_LoginSuccess), "student", 1},
        {"the class lists", onReport(&UserSelf::Signal_HaveLoadedAllClassrooms), "student", 1},
        {"a refusal", onReport(&UserSelf::Signal_ErrorWarm), "wrong", 1},
    };
    for (const auto &c : rows) {
        SCOPED_TRACE(c.name);
        server.clearReceived();
        const int mainForms = m_mainForms.size();
        Gate held;
        Gate handedOn;
        const auto first = std::make_shared<std::atomic<bool>>(true);
        const QMetaObject::Connection hold = c.report(session.get(), [held, first] {
            if (first->exchange(false))
                held.pass();
        });
        makeForm();
        // After the window's connection: the report has been handed on.
        const QMetaObject::Connection after = c.report(session.get(), [handedOn] { handedOn.enter(); });
        type(QStringLiteral("student"), QString::fromLatin1(c.password));
        QTest::keyClick(password(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return held.entered(); })) << row().toStdString();
        ASSERT_FALSE(form->isLoginPageShown());
        const std::string cancelled = UserSelf::connectionSignature();

        QTest::keyClick(password(), Qt::Key_Return);
        ASSERT_TRUE(form->isLoginPageShown());
        held.release();
        ASSERT_TRUE(waitUntil([&] { return handedOn.entered(); }));
        QObject::disconnect(hold);
        QObject::disconnect(after);
        QCoreApplication::processEvents();
        EXPECT_EQ(form->mainForm(), nullptr);
        EXPECT_EQ(m_mainForms.size(), mainForms);
        EXPECT_TRUE(form->isLoginPageShown());
        EXPECT_EQ(row(), QString());
        EXPECT_FALSE(session->hasLoginTimer());
        EXPECT_NE(session->loginState(), UserSelf::kLoggedIn);
        EXPECT_EQ(logins().size(), c.loginsSent);
        {
            qxos::AccountGuard probe;
            EXPECT_TRUE(probe.probe(QStringLiteral("student")));
        }

        type(QStringLiteral("student"), QStringLiteral("student"));
        QTest::keyClick(password(), Qt::Key_Return);
        ASSERT_TRUE(signedIn()) << row().toStdString();
        const auto sent = logins();
        ASSERT_EQ(sent.size(), c.loginsSent + 1);
        EXPECT_NE(sent.back().signature, cancelled);
        form->slot_switchAccount();
        form.reset();
        ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
    }
}

} // namespace
