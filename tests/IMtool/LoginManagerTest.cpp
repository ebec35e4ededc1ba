// The IM client's login through the scripted stand-in, with a GUI-thread
// receiver connected the way the windows connect.

#include "ImTestSupport.h"

#include "IMtool/module/ImServiceKeys.h"
#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimService.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>

using nim::NimScript;
using nim_varorudez::LoginCallback;
using nim_varorudez::QXLoginManager;

namespace {

// The password every scripted account is added with; tests pass other strings to get a login
// failure.
const char *const kPassword = "im-password-1";

} // namespace

// Initialisation must call nim_client_init first, then register the five callbacks in this order,
// and log exactly two IM lines.
TEST_F(ImTest, InitRecordsTheDataKeyThenRegistersTheFiveCallbacksInOrder)
{
    LogCapture log;
    QXLoginManager::InitClient();
    EXPECT_EQ(NimScript::callNames(),
              (std::vector<std::string>{"nim_client_init", "nim_client_reg_auto_relogin_cb", "nim_client_reg_kickout_cb",
                                        "nim_client_reg_disconnect_cb", "nim_client_reg_multispot_login_notify_cb",
                                        "nim_client_reg_kickout_other_client_cb"}));
    Json::Value args;
    // front() is nim_client_init, since the list checked above starts with it.
    ASSERT_TRUE(nim::json::parseObject(NimScript::calls().front().args, &args));
    const std::string dataKey = nim_varorudez::imServiceKeys().dataKey;
    EXPECT_EQ(dataKey.size(), 10u);
    // The data key doubles as the data directory and the database encryption key.
    EXPECT_EQ(args["app_data_dir"].asString(), dataKey);
    EXPECT_EQ(args["app_install_dir"].asString(), "");
    EXPECT_EQ(args["config"]["database_encrypt_key"].asString(), dataKey);
    EXPECT_FALSE(args["config"]["preload_attach"].asBool());
    EXPECT_EQ(log.texts(QStringLiteral("IM")),
              (QStringList{QStringLiteral("IM初始化，注册重连、被踢、掉线、多点登录、把移动端踢下线的回调"),
                           QStringLiteral("IM初始化，初始化模块成功")}));
}

// Writes internet.ini into the test's directory before InitClient, then expects its two values in
// the init and login arguments.
TEST_F(ImTest, KeysComeFromTheServiceConfiguration)
{
    {
        QFile file(path(QStringLiteral("internet.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write("imAppKey=fedcba9876543210fedcba9876543210\nimDataKey=dataKey_01\n");
    }
    NimScript::addAccount("a1", kPassword);
    QXLoginManager::InitClient();
    QXLoginManager::DoLogin("a1", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    Json::Value init;
    Json::Value login;
    // Takes the last call of each kind, so a repeated call would overwrite the earlier arguments.
    for (const nim::NimCall &c : NimScript::calls()) {
        if (c.op == "nim_client_init") {
            ASSERT_TRUE(nim::json::parseObject(c.args, &init));
        }
        if (c.op == "nim_client_login") {
            ASSERT_TRUE(nim::json::parseObject(c.args, &login));
        }
    }
    EXPECT_EQ(init["app_data_dir"].asString(), "dataKey_01");
    EXPECT_EQ(init["config"]["database_encrypt_key"].asString(), "dataKey_01");
    EXPECT_EQ(login["app_key"].asString(), "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(login["password"].asString(), kPassword);
    EXPECT_EQ(status(), 3);
}

// All cases run in one test body, so each case calls SetUp and TearDown by hand to start clean.
TEST_F(ImTest, LoginTable)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> steps; // empty: the service decides
        const char *password;
        int status;
        int code;
        // Number of login-step lines logged: one per step reached. For example, failure at step 2
        // reaches steps 1 and 2, so 2.
        int stepLines;
    };
    const Case cases[] = {
        {"200 at steps 1, 2, 3", {}, kPassword, 3, 200, 3},
        {"failure at step 1", {{1, 408}}, kPassword, 7, 408, 1},
        {"failure at step 2", {{1, 200}, {2, 415}}, kPassword, 7, 415, 2},
        {"wrong password at step 3", {}, "wrong", 7, 302, 3},
    };
    for (const Case &c : cases) {
        SetUp();
        NimScript::addAccount("a1", kPassword);
        QXLoginManager::InitClient();
        // The receiver and the capture are created per case, so counts start at zero.
        LoginReceiver receiver;
        LogCapture log;
        if (!c.steps.empty())
            NimScript::setLoginSteps(c.steps);
        // Hold the answer back so that the state right after the request is
        // observable, however loaded the machine.
        NimScript::setDelay("nim_client_login", nim::kHoldMs);
        QXLoginManager::DoLogin("a1", c.password);
        // 5 is what DoLogin leaves until the held answer is released.
        EXPECT_EQ(status(), 5) << c.name << ": nothing changes before the answer";
        NimScript::releaseDelayed();
        ASSERT_TRUE(NimScript::waitIdle()) << c.name;
        // Clears the delay, so the next case's login and TearDown are not held.
        NimScript::setDelay("nim_client_login", 0);
        EXPECT_EQ(status(), c.status) << c.name;
        EXPECT_EQ(receiver.loginCodes, std::vector<int>{c.code}) << c.name;
        // statusAtLogin equals the final status, so the status is already updated when the slot
        // runs.
        EXPECT_EQ(receiver.statusAtLogin, std::vector<int>{c.status}) << c.name;
        EXPECT_EQ(log.texts(QStringLiteral("IM登录回调函数，ResCode")).size(), c.stepLines) << c.name;
        // The account is recorded even when the login fails, as in the wrong-password case.
        EXPECT_EQ(IMLoginInformation::instance()->account(), "a1");
        TearDown();
    }
}

// An own card set before login gets the login account filled in and is sent once on success. The
// test checks the local card and the card NimScript stored.
TEST_F(ImTest, SuccessSendsTheOwnCardWithTheLoginAccount)
{
    NimScript::addAccount("a1", kPassword);
    nim::UserNameCard card;
    card.setName("王老师");
    card.setMobile("13800000000");
    SetMyUserNameCard(card);
    QXLoginManager::InitClient();
    LoginReceiver receiver;
    QXLoginManager::DoLogin("a1", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.cardCodes, std::vector<int>{200});
    EXPECT_EQ(MyUserNameCard().accid(), "a1");
    EXPECT_EQ(MyUserNameCard().name(), "王老师");
    const nim::UserNameCard stored = NimScript::card("a1");
    EXPECT_EQ(stored.accid(), "a1");
    EXPECT_EQ(stored.name(), "王老师");
    EXPECT_EQ(stored.mobile(), "13800000000");
}

TEST_F(ImTest, RegistrationRoadFromANonGuiThread)
{
    QXLoginManager::InitClient();
    LoginReceiver receiver;
    // No account 7001 exists yet, so this first attempt is answered with 302.
    QXLoginManager::DoLogin("7001", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.loginCodes, std::vector<int>{302});
    EXPECT_EQ(status(), 7);

    // The account server has made the IM account; its network thread logs in again.
    NimScript::addAccount("7001", kPassword);
    Qt::HANDLE loginThread = nullptr;
    // The second login is made from a plain std::thread, like the account server's network thread.
    std::thread network([&] {
        loginThread = QThread::currentThreadId();
        QXLoginManager::DoLogin("7001", kPassword);
    });
    // Joining before waitIdle ensures the request was made before the wait starts.
    network.join();
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.loginCodes, (std::vector<int>{302, 200}));
    EXPECT_EQ(status(), 3);
    EXPECT_EQ(NimScript::programAccount(), "7001");
    const std::vector<nim::NimCall> calls = NimScript::calls();
    auto last = std::find_if(calls.rbegin(), calls.rend(), [](const nim::NimCall &c) { return c.op == "nim_client_login"; });
    ASSERT_NE(last, calls.rend());
    // The last login call must be recorded on the thread that called DoLogin, not moved to another
    // thread.
    EXPECT_EQ(last->thread, loginThread);
}

// ReLogin right after DoLogin must send byte-identical login arguments, so the account and
// password recorded at login are reused.
TEST_F(ImTest, ReLoginUsesTheRecordedAccountAndPassword)
{
    NimScript::addAccount("a1", kPassword);
    QXLoginManager::InitClient();
    LoginReceiver receiver;
    QXLoginManager::DoLogin("a1", kPassword);
    QXLoginManager::ReLogin();
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.loginCodes, (std::vector<int>{200, 200}));
    std::vector<std::string> logins;
    for (const nim::NimCall &c : NimScript::calls()) {
        if (c.op == "nim_client_login")
            logins.push_back(c.args);
    }
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0], logins[1]);
}

TEST_F(ImTest, EventsAfterLogin)
{
    NimScript::addAccount("a1", kPassword);
    QXLoginManager::InitClient();
    LoginReceiver receiver;
    QXLoginManager::DoLogin("a1", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(status(), 3);

    // The service's own relogin: 200 emits, the card is not sent again.
    NimScript::clearCalls();
    NimScript::disconnect();
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(status(), 6);
    // The 1 is the first login's code; the disconnect adds nothing.
    EXPECT_EQ(receiver.emits(), 1u) << "a disconnect emits nothing";
    NimScript::relogin();
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(status(), 3);
    EXPECT_EQ(receiver.loginCodes, (std::vector<int>{200, 200}));
    EXPECT_EQ(receiver.cardCodes, std::vector<int>{200});
    EXPECT_TRUE(NimScript::calls().empty());
    // This relogin fails at step 2 with 408, so the status becomes 7 and 408 is appended to the
    // codes.
    NimScript::relogin({{1, 200}, {2, 408}});
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(status(), 7);
    EXPECT_EQ(receiver.loginCodes, (std::vector<int>{200, 200, 408}));

    // A logout that fails still means logged out.
    NimScript::setNextResult("nim_client_logout", 500);
    QXLoginManager::DoLogout(nim::kNIMLogoutAppExit);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(status(), 4);
    EXPECT_EQ(receiver.logoutCodes, std::vector<int>{500});
}

// An Android client of the same account only produces a multispot note, and the status stays 3. A
// PC client then kicks this one out for the same type, and the status becomes 4.
TEST_F(ImTest, AnotherClientOfTheAccount)
{
    NimScript::addAccount("a1", kPassword);
    QXLoginManager::InitClient();
    LoginReceiver receiver;
    QXLoginManager::DoLogin("a1", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());

    nim::NimPeer phone = NimScript::peer("a1", nim::kNIMClientTypeAndroid);
    phone.login(kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(receiver.multispots.size(), 1u);
    EXPECT_EQ(receiver.multispots[0].notify_type, 1);
    ASSERT_EQ(receiver.multispots[0].other_clients.size(), 1u);
    EXPECT_EQ(receiver.multispots[0].other_clients[0].client_type, nim::kNIMClientTypeAndroid);
    EXPECT_EQ(status(), 3);

    nim::NimPeer desk = NimScript::peer("a1", nim::kNIMClientTypePC);
    desk.login(kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(status(), 4);
    ASSERT_EQ(receiver.kickouts.size(), 1u);
    EXPECT_EQ(receiver.kickouts[0].client_type, nim::kNIMClientTypePC);
    EXPECT_EQ(receiver.kickouts[0].kick_reason, nim::kNIMKickReasonSameType);
}

// Type-1 multispot with no clients, a failed kick-other and a successful one with no devices must
// emit and log nothing. Type-0 multispot with a client and a success with two devices each emit
// once.
TEST_F(ImTest, IgnoredNotificationsLogAndEmitNothing)
{
    QXLoginManager::InitClient();
    LoginReceiver receiver;
    LogCapture log;
    nim::OtherClientPres web;
    web.app_account = "a1";
    web.client_type = nim::kNIMClientTypeWeb;
    NimScript::multispot(1, {});
    NimScript::kickOtherResult(500, {"dev-1"});
    NimScript::kickOtherResult(200, {});
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.emits(), 0u);
    EXPECT_TRUE(log.texts(QStringLiteral("IM")).isEmpty());

    NimScript::multispot(0, {web});
    NimScript::kickOtherResult(200, {"dev-1", "dev-2"});
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(receiver.multispots.size(), 1u);
    EXPECT_EQ(receiver.multispots[0].notify_type, 0);
    ASSERT_EQ(receiver.kickOthers.size(), 1u);
    EXPECT_EQ(receiver.kickOthers[0].device_ids, (std::vector<std::string>{"dev-1", "dev-2"}));
    // One multispot line plus one kick-other line.
    EXPECT_EQ(log.texts(QStringLiteral("IM")).size(), 2);
}

TEST_F(ImTest, NothingFiresAfterUninitAndASecondInitSwitchesAccounts)
{
    NimScript::addAccount("a1", kPassword);
    NimScript::addAccount("b2", kPassword);
    QXLoginManager::InitClient();
    LoginReceiver receiver;
    QXLoginManager::DoLogin("a1", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    QXLoginManager::DoLogout(nim::kNIMLogoutAppExit);
    ASSERT_TRUE(NimScript::waitIdle());
    // The second logout is held, so it is still queued when the clean-up runs.
    NimScript::setDelay("nim_client_logout", nim::kHoldMs);
    QXLoginManager::DoLogout(nim::kNIMLogoutAppExit); // still queued at the clean-up
    NimScript::clearCalls();
    QXLoginManager::UninitClient();
    // The clean-up repeats the five registrations and then calls nim_client_cleanup. No held
    // logout appears among the calls.
    EXPECT_EQ(NimScript::callNames(),
              (std::vector<std::string>{"nim_client_reg_auto_relogin_cb", "nim_client_reg_kickout_cb",
                                        "nim_client_reg_disconnect_cb", "nim_client_reg_multispot_login_notify_cb",
                                        "nim_client_reg_kickout_other_client_cb", "nim_client_cleanup"}));
    NimScript::kickout(nim::kNIMClientTypeWeb, 2);
    NimScript::relogin();
    NimScript::multispot(1, {nim::OtherClientPres()});
    ASSERT_TRUE(NimScript::waitIdle());
    // before covers the a1 login and the first logout; later service events must not raise it.
    const size_t before = receiver.emits();
    EXPECT_EQ(receiver.logoutCodes.size(), 1u) << "only the logout answered before the clean-up";
    EXPECT_EQ(status(), 4);

    NimScript::setDelay("nim_client_logout", 0);
    QXLoginManager::InitClient();
    QXLoginManager::DoLogin("b2", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    // Only the b2 login is added, so the held logout was never delivered.
    EXPECT_EQ(receiver.emits(), before + 1);
    EXPECT_EQ(receiver.loginCodes.back(), 200);
    EXPECT_EQ(NimScript::programAccount(), "b2");
    EXPECT_EQ(MyUserNameCard().accid(), "b2");
    EXPECT_EQ(status(), 3);
}

// A slot that logs in again must not hang while the IM thread waits for it; the second login must
// succeed as b2.
TEST_F(ImTest, ASlotThatLogsInAgainDoesNotDeadlock)
{
    NimScript::addAccount("a1", kPassword);
    NimScript::addAccount("b2", kPassword);
    QXLoginManager::InitClient();
    LoginReceiver receiver;
    receiver.onLogin = [&](int) {
        // The slot appends the code before calling onLogin, so the size is 1 during the first
        // delivery only, and the nested login runs once.
        if (receiver.loginCodes.size() == 1)
            QXLoginManager::DoLogin("b2", kPassword); // while the IM thread waits for this slot
    };
    QXLoginManager::DoLogin("a1", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.loginCodes, (std::vector<int>{200, 200}));
    EXPECT_EQ(NimScript::programAccount(), "b2");
}

// Blocks the GUI thread without processing events, so the blocking delivery cannot finish.
// UninitClient must still return, and ShutdownService lets the waiting delivery through.
TEST_F(ImTest, CleanUpAndShutdownWhileTheImThreadWaitsOnTheGui)
{
    NimScript::addAccount("a1", kPassword);
    QXLoginManager::InitClient();
    QObject probe;
    std::atomic<bool> emitting{false};
    // Runs on the IM thread just before the blocking delivery below.
    QObject::connect(LoginCallback::GetInstance(), &LoginCallback::signal_LoginCallback, &probe,
                     [&] { emitting = true; }, Qt::DirectConnection);
    LoginReceiver receiver;
    QXLoginManager::DoLogin("a1", kPassword);
    QElapsedTimer timer;
    timer.start();
    while (!emitting && timer.elapsed() < kEventDeadlineMs)
        QThread::msleep(1); // no event processing: the IM thread stays blocked
    ASSERT_TRUE(emitting);

    QXLoginManager::UninitClient();
    // It came back while the delivery still waits for this thread: it did
    // not wait for the IM thread.
    EXPECT_TRUE(receiver.loginCodes.empty());
    EXPECT_FALSE(NimScript::programInitialised());
    nim::ShutdownService();
    EXPECT_FALSE(NimScript::workerRunning());
    EXPECT_EQ(receiver.loginCodes, std::vector<int>{200}) << "the waiting delivery was let through";
}

TEST_F(ImTest, DemoAccountLogsIn)
{
    // Demo data provides account 100001 with a stored card. The own card is left empty here, so
    // the stored name must survive the login.
    NimScript::loadDemoData();
    QXLoginManager::InitClient();
    LoginReceiver receiver;
    QXLoginManager::DoLogin("100001", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.loginCodes, std::vector<int>{200});
    EXPECT_EQ(NimScript::card("100001").name(), "王老师") << "an empty own card changes nothing";
}
