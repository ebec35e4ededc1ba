// The service's road rules: order, threads, re-entry, scripting, life cycle.

#include "NimTestSupport.h"

#include "platform/nim/NimUser.h"
#include "platform/nim/service/NimService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QtGlobal>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace nim;

namespace {

std::string loginText(const LoginRes &r)
{
    // Formats a login callback as "login step:code". Each login in these tests reports steps 1 to
    // 3, the last one carrying the verdict.
    return "login " + std::to_string(r.login_step) + ":" + std::to_string(r.res_code);
}

} // namespace

TEST_F(NimTest, AnswersKeepRequestOrderAndNeverRunOnTheCaller)
{
    NimScript::addAccount("a1", "pw");
    ASSERT_TRUE(init());
    Seen seen;
    // Four requests are issued without waiting, so their answers can only arrive in order if the
    // service queues them.
    Client::Login("key", "a1", "pw", [&](const LoginRes &r) { seen.add(loginText(r)); });
    User::UpdateMyUserNameCard(UserNameCard("a1"), [&](NIMResCode c) { seen.add("card " + std::to_string(c)); });
    Client::Logout(kNIMLogoutAppExit, [&](NIMResCode c) { seen.add("logout " + std::to_string(c)); });
    Client::Login("key", "a1", "wrong", [&](const LoginRes &r) { seen.add(loginText(r)); });
    ASSERT_TRUE(NimScript::waitIdle());

    // Answers come in request order: the three steps of the first login, then the card, then the
    // logout. The second login reports 200 for steps 1 and 2, then 302 at step 3 for the wrong
    // password.
    EXPECT_EQ(seen.items(), (std::vector<std::string>{"login 1:200", "login 2:200", "login 3:200", "card 200",
                                                      "logout 200", "login 1:200", "login 2:200", "login 3:302"}));
    // Every callback ran on a thread other than the test's own.
    for (Qt::HANDLE t : seen.threads())
        EXPECT_NE(t, QThread::currentThreadId());
    // The final failed login leaves the program offline.
    EXPECT_FALSE(NimScript::programOnline());
}

TEST_F(NimTest, LoginVerdicts)
{
    struct Case {
        const char *name;
        bool autoRegister;
        const char *account;
        const char *password;
        int code;
    };
    const Case cases[] = {
        {"known account", false, "a1", "pw", 200},
        {"wrong password", false, "a1", "nope", 302},
        {"empty password", false, "a1", "", 302},
        {"unknown account", false, "zz", "pw", 302},
        {"unknown account, auto-registration", true, "zz", "pw2", 200},
        {"demo account without password takes the first", false, "demo", "first", 200},
    };
    for (const Case &c : cases) {
        // Each case starts from reset, so accounts registered by earlier cases, and their
        // passwords, do not carry over.
        NimScript::reset();
        NimScript::addAccount("a1", "pw");
        NimScript::addAccount("demo", "");
        NimScript::setAutoRegister(c.autoRegister);
        ASSERT_TRUE(init());
        Seen seen;
        Client::Login("key", c.account, c.password, [&](const LoginRes &r) { seen.add(loginText(r)); });
        ASSERT_TRUE(NimScript::waitIdle()) << c.name;
        // Every login produces three step callbacks, whether it succeeds or fails.
        ASSERT_EQ(seen.size(), 3u) << c.name;
        EXPECT_EQ(seen.items().back(), "login 3:" + std::to_string(c.code)) << c.name;
        EXPECT_EQ(NimScript::programOnline(), c.code == 200) << c.name;
        if (c.code == 200) {
            EXPECT_EQ(NimScript::programAccount(), c.account);
            // On success, the stored password is the one that was given. An auto-registered
            // account keeps pw2, and the demo account with an empty password adopts "first".
            EXPECT_EQ(NimScript::password(c.account), c.password) << c.name;
        }
    }
    // zz, which was auto-registered in an earlier case, is gone after the later resets.
    EXPECT_FALSE(NimScript::hasAccount("zz")) << "reset forgets registered accounts";
}

TEST_F(NimTest, ScriptedResultsApplyOnceAndStepsEndAtAFailure)
{
    NimScript::addAccount("a1", "pw");
    ASSERT_TRUE(init());
    Seen seen;
    auto cb = [&](const LoginRes &r) { seen.add(loginText(r)); };
    // The scripted 408 applies to the next login only. That login ends with 408 at step 3, and the
    // one after it succeeds.
    NimScript::setNextResult("nim_client_login", 408);
    Client::Login("key", "a1", "pw", cb);
    Client::Login("key", "a1", "pw", cb);
    // Per-step codes stop the login at the first failing step. With 415 at step 2, no step 3 line
    // appears.
    NimScript::setLoginSteps({{1, 200}, {2, 415}, {3, 200}});
    Client::Login("key", "a1", "pw", cb);
    NimScript::setNextResult("nim_client_logout", 500);
    Client::Logout(kNIMLogoutAppExit, [&](NIMResCode c) { seen.add("logout " + std::to_string(c)); });
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(seen.items(),
              (std::vector<std::string>{"login 1:200", "login 2:200", "login 3:408", "login 1:200", "login 2:200",
                                        "login 3:200", "login 1:200", "login 2:415", "logout 500"}));
    // The last login stopped at step 2, so the program ends offline even though logout was also
    // given a scripted code.
    EXPECT_FALSE(NimScript::programOnline());
}

TEST_F(NimTest, ACallbackMayCallTheStandInAgain)
{
    NimScript::addAccount("a1", "pw");
    ASSERT_TRUE(init());
    Seen seen;
    Client::Login("key", "a1", "pw", [&](const LoginRes &r) {
        seen.add(loginText(r));
        // Requests made inside a callback are queued, not answered inline. So "callback done" is
        // recorded before their answers.
        if (r.login_step == 3) {
            // Both answer later, on the worker, after this callback returns.
            User::UpdateMyUserNameCard(UserNameCard("a1"), [&](NIMResCode c) { seen.add("card " + std::to_string(c)); });
            Client::Logout(kNIMLogoutAppExit, [&](NIMResCode c) { seen.add("logout " + std::to_string(c)); });
            seen.add("callback done");
        }
    });
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(seen.items(), (std::vector<std::string>{"login 1:200", "login 2:200", "login 3:200", "callback done",
                                                      "card 200", "logout 200"}));
}

TEST_F(NimTest, RequestsBeforeInitOrAfterCleanupAreDropped)
{
    NimScript::addAccount("a1", "pw");
    Seen seen;
    auto cb = [&](const LoginRes &r) { seen.add(loginText(r)); };
    // A login before Init gets no answer at all, even after waitIdle.
    Client::Login("key", "a1", "pw", cb);
    EXPECT_FALSE(Client::Init("", "", SDKConfig())) << "an empty folder name";
    // The next Init is refused. A later Init succeeds again.
    NimScript::refuse("nim_client_init");
    EXPECT_FALSE(init());
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(seen.size(), 0u);

    // Answers still queued when Cleanup runs are dropped, without waiting.
    ASSERT_TRUE(init());
    Client::RegDisconnectCb([&] { seen.add("disconnect"); });
    // The login answer is held back for kHoldMs, so it is still queued when Cleanup runs.
    NimScript::setDelay("nim_client_login", kHoldMs);
    Client::Login("key", "a1", "pw", cb);
    Client::Cleanup();
    // A login after Cleanup is dropped as well.
    Client::Login("key", "a1", "pw", cb);
    // Releasing the held answers after Cleanup delivers nothing, and the disconnect callback is
    // not called either.
    NimScript::releaseDelayed();
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(seen.size(), 0u);
    EXPECT_FALSE(NimScript::programInitialised());

    // A later Init works again.
    NimScript::setDelay("nim_client_login", 0);
    ASSERT_TRUE(init());
    Client::Login("key", "a1", "pw", cb);
    ASSERT_TRUE(NimScript::waitIdle());
    // The three step lines come only from the new session's login.
    EXPECT_EQ(seen.size(), 3u);

    // The call log begins with a login request.
    const std::vector<NimCall> calls = NimScript::calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().op, "nim_client_login");
}

TEST_F(NimTest, RegistrationsCanBeDropped)
{
    NimScript::addAccount("a1", "pw");
    ASSERT_TRUE(init());
    Seen seen;
    Client::RegKickoutCb([&](const KickoutRes &r) { seen.add("kickout " + std::to_string(r.kick_reason)); });
    NimScript::kickout(kNIMClientTypeWeb, kNIMKickReasonByServer);
    ASSERT_TRUE(NimScript::waitIdle());
    // Registering nullptr removes the kickout callback, so only the first kickout, with its reason
    // printed as 3, is recorded.
    Client::RegKickoutCb(nullptr);
    NimScript::kickout(kNIMClientTypeWeb, kNIMKickReasonByServer);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(seen.items(), (std::vector<std::string>{"kickout 3"}));
}

TEST_F(NimTest, AnExceptionInACallbackIsCaughtAndTheWorkerGoesOn)
{
    NimScript::addAccount("a1", "pw");
    ASSERT_TRUE(init());
    Seen seen;
    Client::Login("key", "a1", "pw", [&](const LoginRes &r) {
        seen.add(loginText(r));
        // Each of the three step callbacks throws. Later steps and the logout are still delivered,
        // so the exception is caught per callback.
        throw std::runtime_error("boom");
    });
    Client::Logout(kNIMLogoutAppExit, [&](NIMResCode c) { seen.add("logout " + std::to_string(c)); });
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(seen.items(), (std::vector<std::string>{"login 1:200", "login 2:200", "login 3:200", "logout 200"}));
}

TEST_F(NimTest, ShutdownEndsTheWorkerAndTheNextRequestStartsIt)
{
    NimScript::addAccount("a1", "pw");
    ASSERT_TRUE(init());
    Seen seen;
    Client::Login("key", "a1", "pw", [&](const LoginRes &r) { seen.add(loginText(r)); });
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_TRUE(NimScript::workerRunning());
    // ShutdownService stops the worker. The next request starts it again and is still answered.
    ShutdownService();
    EXPECT_FALSE(NimScript::workerRunning());
    Client::Logout(kNIMLogoutAppExit, [&](NIMResCode c) { seen.add("logout " + std::to_string(c)); });
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_TRUE(NimScript::workerRunning());
    EXPECT_EQ(seen.items().back(), "logout 200");
}

TEST_F(NimTest, PeersOfTheSameAccountKickOrNotify)
{
    NimScript::addAccount("a1", "pw");
    // A fixed clock makes the login times in the multispot notices predictable.
    NimScript::setClock([] { return int64_t(1700000000000); });
    ASSERT_TRUE(init());
    Seen seen;
    Client::RegKickoutCb([&](const KickoutRes &r) {
        seen.add("kickout type " + std::to_string(r.client_type) + " reason " + std::to_string(r.kick_reason));
    });
    Client::RegMultispotLoginCb([&](const MultiSpotLoginRes &r) {
        std::string text = "multispot " + std::to_string(r.notify_type);
        for (const OtherClientPres &p : r.other_clients)
            text += " " + p.app_account + "/" + std::to_string(p.client_type) + "@" + std::to_string(p.login_time);
        seen.add(text);
    });
    Client::Login("key", "a1", "pw", [&](const LoginRes &r) { seen.add(loginText(r)); });
    ASSERT_TRUE(NimScript::waitIdle());

    // A second client of the same account, of a different client type than the program.
    NimPeer phone = NimScript::peer("a1", kNIMClientTypeAndroid);
    phone.login("pw");
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_TRUE(phone.online());
    phone.logout();
    ASSERT_TRUE(NimScript::waitIdle());

    // The phone's own answers landed in its inbox, under the operation's name.
    std::vector<std::string> kinds;
    for (const NimInboxEntry &e : phone.inbox())
        kinds.push_back(e.kind);
    // The phone's inbox holds the three login steps and the logout, under the names of their
    // operations.
    EXPECT_EQ(kinds, (std::vector<std::string>{"nim_client_login", "nim_client_login", "nim_client_login",
                                               "nim_client_logout"}));
    LoginRes phoneLogin;
    // Index 2 is the third login step.
    ASSERT_TRUE(LoginRes::Parse(phone.inbox()[2].json, &phoneLogin));
    ASSERT_EQ(phoneLogin.other_clients.size(), 1u) << "the program is the account's other client";
    EXPECT_EQ(phoneLogin.other_clients[0].client_type, kNIMClientTypePC);

    NimPeer desk = NimScript::peer("a1", kNIMClientTypePC);
    // A peer of the program's own client type takes its place: the program goes offline and the
    // desk is online.
    desk.login("pw");
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_FALSE(NimScript::programOnline());
    EXPECT_TRUE(desk.online());

    // The program saw the phone arrive and leave as two multispot notices with the fixed login
    // time, then its own kickout when the desk logged in.
    EXPECT_EQ(seen.items(), (std::vector<std::string>{"login 1:200", "login 2:200", "login 3:200",
                                                      "multispot 1 a1/1@1700000000000",
                                                      "multispot 0 a1/1@1700000000000", "kickout type 4 reason 1"}));

    // The program logging in again takes the place back: now the peer is kicked.
    Client::Login("key", "a1", "pw", nullptr);
    // The kickout now reaches the desk's inbox under the kickout callback's name.
    ASSERT_TRUE(desk.waitForKind("nim_client_reg_kickout_cb"));
    EXPECT_FALSE(desk.online());
}

TEST_F(NimTest, DemoDataComesFromTheWorkingDirectoryOrTheBuiltInCopy)
{
    // With no file in the working directory, loadDemoData returns false but the built-in accounts
    // are loaded.
    EXPECT_FALSE(NimScript::loadDemoData()) << "no file here: the built-in data";
    EXPECT_TRUE(NimScript::hasAccount("100001"));
    EXPECT_EQ(NimScript::card("100001").name(), "王老师");

    ASSERT_TRUE(init());
    Seen seen;
    // The built-in data accepts both the known account 100002 and the unknown 987654. Items 2 and
    // 5 are the third step of each login.
    Client::Login("key", "100002", "configured", [&](const LoginRes &r) { seen.add(loginText(r)); });
    Client::Login("key", "987654", "configured", [&](const LoginRes &r) { seen.add(loginText(r)); });
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(seen.items()[2], "login 3:200");
    EXPECT_EQ(seen.items()[5], "login 3:200") << "the demo data registers unknown accounts";

    {
        QFile file(path(QStringLiteral("nim-demo.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The unknown "later" section does not stop the file from loading. The file's accounts
        // replace the built-in ones entirely.
        file.write("{\"accounts\":[{\"accid\":\"42\",\"password\":\"p\",\"card\":{\"name\":\"N\"}}],\"later\":{}}");
    }
    EXPECT_TRUE(NimScript::loadDemoData());
    EXPECT_TRUE(NimScript::hasAccount("42"));
    EXPECT_FALSE(NimScript::hasAccount("100001"));

    // Broken files: truncated JSON, accounts given as an object, an account with no accid,
    // autoRegister given as text, and a top-level array.
    const char *broken[] = {"{\"accounts\":", "{\"accounts\":{}}", "{\"accounts\":[{\"password\":\"p\"}]}",
                            "{\"autoRegister\":\"yes\"}", "[]"};
    for (const char *text : broken) {
        QFile file(path(QStringLiteral("nim-demo.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        QStringList warnings;
        // The handler must be a capture-less lambda to convert to QtMessageHandler, so it reaches
        // the local list through this static pointer.
        static QStringList *sink = nullptr;
        sink = &warnings;
        // Collects every Qt message emitted during the load. The previous handler is put back
        // right after.
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            *sink << m;
        });
        EXPECT_FALSE(NimScript::loadDemoData()) << text;
        qInstallMessageHandler(previous);
        // Each broken file produces exactly one message, and the built-in accounts come back.
        EXPECT_EQ(warnings.size(), 1) << text;
        EXPECT_TRUE(NimScript::hasAccount("100001")) << text;
    }
}

// A Cleanup whose turn on the worker a shutdown dropped still ends its
// session: the next session hears its events.
TEST_F(NimTest, ACleanupCutShortByTheShutdownStillEndsItsSession)
{
    NimScript::addAccount("a1", "pw");
    ASSERT_TRUE(init());
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    // The callback blocks the worker until release is set, so any job queued after it has to wait.
    Client::Login("key", "a1", "pw", [&](const LoginRes &) {
        holding = true;
        while (!release)
            QThread::msleep(1);
    });
    // Returns once the callback is running and holding the worker.
    ASSERT_TRUE(NimService::instance().waitUntil([&] { return holding.load(); }, kEventDeadlineMs));
    Client::Cleanup(); // its turn waits behind the held callback
    // release is set by a queued call on the application object, so it happens only when the test
    // thread processes events, not before ShutdownService is entered.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { release = true; }, Qt::QueuedConnection);
    ShutdownService();

    Seen seen;
    ASSERT_TRUE(init());
    Client::RegKickoutCb([&](const KickoutRes &r) { seen.add("kickout " + std::to_string(r.kick_reason)); });
    NimScript::kickout(kNIMClientTypeWeb, kNIMKickReasonByServer);
    ASSERT_TRUE(NimScript::waitIdle());
    // The new session records exactly one kickout, with reason 3.
    EXPECT_EQ(seen.items(), std::vector<std::string>{"kickout 3"});
}
