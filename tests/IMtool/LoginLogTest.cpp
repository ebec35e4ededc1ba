// Exact log texts of the login layer, and what never reaches the log.

#include "ImTestSupport.h"

#include "IMtool/module/ImServiceKeys.h"
#include "IMtool/module/nim_client_user.h"
#include "LogHandler.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <memory>

using nim::NimScript;
using nim_varorudez::LoginCallback;
using nim_varorudez::QXLoginManager;
using nim_varorudez::QXUserManager;
using nim_varorudez::UserCallback;

namespace {

// Builds a LoginRes with only the code and step set, so the callbacks can be called directly
// without a service.
nim::LoginRes loginRes(int code, int step)
{
    nim::LoginRes r;
    r.res_code = code;
    r.login_step = step;
    return r;
}

} // namespace

TEST_F(ImTest, CallbackLogTexts)
{
    // The recorded account a1 and the own card named N are what the step-3 success case logs in
    // its card line.
    IMLoginInformation::instance()->setLogin("a1", "secret");
    nim::UserNameCard card;
    card.setName("N");
    SetMyUserNameCard(card);
    // other is captured by the multispot case, which lists exactly this one other client.
    nim::OtherClientPres other;
    other.app_account = "a1";

    struct Case {
        const char *name;
        std::function<void()> call;
        QStringList lines;
        int status; // -1: unchanged
    };
    // Each case calls one callback or request directly on this thread. It lists, in order, the
    // exact IM lines that call must log; an empty list means no IM line at all.
    const Case cases[] = {
        {"login step 1", [] { LoginCallback::OnLoginCallback(loginRes(200, 1)); },
         {QStringLiteral("IM登录回调函数，ResCode = 200 login_step = 1")}, -1},
        {"login step 3", [] { LoginCallback::OnLoginCallback(loginRes(200, 3)); },
         {QStringLiteral("IM登录回调函数，ResCode = 200 login_step = 3"),
          QStringLiteral("IM用户模块， 修改自己信息 accid=a1 name=N"),
          QStringLiteral("IM登录回调函数，登录成功   ResCode = 200 ")},
         3},
        {"login failed", [] { LoginCallback::OnLoginCallback(loginRes(302, 3)); },
         {QStringLiteral("IM登录回调函数，ResCode = 302 login_step = 3"),
          QStringLiteral("IM登录回调函数，登录失败   ResCode = 302 ")},
         7},
        {"relogin step 1", [] { LoginCallback::OnReLoginCallback(loginRes(200, 1)); },
         {QStringLiteral("IM重登录登录回调函数，ResCode = 200 login_step = 1")}, -1},
        {"relogin step 3", [] { LoginCallback::OnReLoginCallback(loginRes(200, 3)); },
         {QStringLiteral("IM重登录登录回调函数，ResCode = 200 login_step = 3"),
          QStringLiteral("IM登录回调函数，登录成功   ResCode = 200 ")},
         3},
        {"relogin failed", [] { LoginCallback::OnReLoginCallback(loginRes(408, 2)); },
         {QStringLiteral("IM重登录登录回调函数，ResCode = 408 login_step = 2"),
          QStringLiteral("IM登录回调函数，登录失败  ResCode = 408 ")},
         7},
        {"logout", [] { LoginCallback::OnLogoutCallback(500); },
         {QStringLiteral("IM登出回调函数，登出。Res_code = 500")}, 4},
        {"kick-out", [] { LoginCallback::OnKickoutCallback(nim::KickoutRes{4, 1}); },
         {QStringLiteral("IM被提出回调函数，被提出 。client_type =4 ，kicOutReason =1")}, 4},
        {"disconnect", [] { LoginCallback::OnDisconnectCallback(); },
         {QStringLiteral("IM掉线回调函数， 掉线。")}, 6},
        {"multispot, nobody", [] { LoginCallback::OnMultispotLoginCallback(nim::MultiSpotLoginRes()); }, {}, -1},
        {"multispot",
         [other] {
             // Notify type 1 with one other client logs a line, while the default result in the
             // case above it logs nothing.
             nim::MultiSpotLoginRes r;
             r.notify_type = 1;
             r.other_clients = {other};
             LoginCallback::OnMultispotLoginCallback(r);
         },
         {QStringLiteral("IM多端登录回调函数，多端登录 ")}, -1},
        {"kick-other failed", [] { LoginCallback::OnKickoutOtherClientCallback(nim::KickOtherRes{500, {"d"}}); }, {}, -1},
        {"kick-other nobody", [] { LoginCallback::OnKickoutOtherClientCallback(nim::KickOtherRes{200, {}}); }, {}, -1},
        {"kick-other", [] { LoginCallback::OnKickoutOtherClientCallback(nim::KickOtherRes{200, {"d"}}); },
         {QStringLiteral("IM多端踢下线回调函数，被其他端踢下线  ")}, -1},
        {"own card answer", [] { UserCallback::OnUpdateMyUserNameCardCallBack(200); },
         {QStringLiteral("IM 用户回调， 修改自己信息回调 code = 200")}, -1},
        {"login request", [] { QXLoginManager::DoLogin("a1", "secret"); }, {QStringLiteral("IM 调用登录请求 a1")}, -1},
        {"logout request", [] { QXLoginManager::DoLogout(nim::kNIMLogoutAppExit); },
         {QStringLiteral("IM 调用登出请求")}, -1},
        {"own card without account",
         [] { EXPECT_FALSE(QXUserManager::UpdateMyUserNameCard(nim::UserNameCard())); },
         {QStringLiteral("IM用户模块， 修改自己信息 accid= name=")}, -1},
    };
    for (const Case &c : cases) {
        // Status is set to 5 before every case, so an unchanged status has a known value to
        // compare with.
        IMLoginInformation::instance()->setStatus(5);
        // A fresh capture per case, so each case sees only its own lines.
        LogCapture log;
        c.call();
        // Only lines starting with IM are compared; any other log lines are ignored.
        EXPECT_EQ(log.texts(QStringLiteral("IM")), c.lines) << c.name;
        for (const LogCapture::Line &l : log.lines()) {
            if (l.text.startsWith(QLatin1String("IM"))) {
                // Every IM line must be logged at warning level.
                EXPECT_EQ(l.type, QtWarningMsg) << c.name;
            }
        }
        // For example, logout expects 4, while login step 1 has -1, so the status must still read
        // 5.
        EXPECT_EQ(status(), c.status < 0 ? 5 : c.status) << c.name;
    }
}

// Runs a wrong-password login, a good login, relogins, a logout, the clean-up and a late login. It
// then checks that neither the captured lines nor the log file contain the password or either
// service key.
TEST_F(ImTest, SecretsNeverReachTheLog)
{
    const std::string password = "Pa55-word-never-logged";
    const nim_varorudez::ImServiceKeys keys = nim_varorudez::imServiceKeys();
    NimScript::addAccount("a1", password);
    ASSERT_TRUE(openLogFile(path(QStringLiteral("log.txt"))));
    // The file handler is installed first and its predecessor is kept in guard. The capture
    // installed next forwards each line to the file handler, so the capture and the file see the
    // same lines.
    const QtMessageHandler guard = qInstallMessageHandler(logMessageHandler);
    auto log = std::make_unique<LogCapture>(); // forwards to the log file's handler
    QXLoginManager::InitClient();
    LoginReceiver receiver;
    QXLoginManager::DoLogin("a1", "wrong-" + password);
    QXLoginManager::DoLogin("a1", password);
    QXLoginManager::ReLogin();
    NimScript::relogin();
    QXLoginManager::DoLogout(nim::kNIMLogoutAppExit);
    QXLoginManager::UninitClient();
    QXLoginManager::DoLogin("a1", password); // dropped after the clean-up, and said so
    // Waits until the service is idle, so every answer has been logged before the lines are read.
    ASSERT_TRUE(NimScript::waitIdle());
    const std::vector<LogCapture::Line> lines = log->lines();
    // The capture is destroyed before guard is restored, because its destructor reinstalls
    // logMessageHandler. Restoring guard afterwards brings back the handler from before the test.
    log.reset();
    qInstallMessageHandler(guard);
    // A non-empty capture keeps the checks below from passing with nothing checked.
    ASSERT_FALSE(lines.empty());
    for (const LogCapture::Line &l : lines) {
        EXPECT_FALSE(l.text.contains(QString::fromStdString(password))) << l.text.toStdString();
        EXPECT_FALSE(l.text.contains(QString::fromStdString(keys.appKey))) << l.text.toStdString();
        EXPECT_FALSE(l.text.contains(QString::fromStdString(keys.dataKey))) << l.text.toStdString();
    }
    QFile file(path(QStringLiteral("log.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Proves the file really received lines, so the absence checks that follow mean something.
    EXPECT_TRUE(written.contains(QStringLiteral("IM 调用登录请求 a1").toUtf8()));
    EXPECT_FALSE(written.contains(QByteArray::fromStdString(password)));
    EXPECT_FALSE(written.contains(QByteArray::fromStdString(keys.appKey)));
    EXPECT_FALSE(written.contains(QByteArray::fromStdString(keys.dataKey)));
}
