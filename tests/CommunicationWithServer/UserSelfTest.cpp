// The account session against the devserver: connection, login, account
// data, heartbeat, registration, public courses and reconnection.

#include "SessionTestSupport.h"

#include "Common/CrossThread.h"
#include "CommunicationWithServer/Scheduler.h"
#include "DemoData.h"
#include "InformationHanding/SystemInformation.h"
#include "LinkTestSupport.h"
#include "protocolbuf/Agreement.pb.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

int portLines(const LogCapture &log)
{
    return log.linesStartingWith(QStringLiteral("#################UserSelf :StartConnect PORT:")).size();
}

// Holds the first connection refusal the transport reports on the network
// thread until release(), then hands it on: a report that comes late. Goes
// with its scope, letting a held report go first.
class HeldRefusal
{
public:
    HeldRefusal()
    {
        const Gate gate = m_gate;
        Scheduler::setErrorReportHook([gate](int code) {
            if (code == ClientProtocol::ServerRefused && !gate.entered())
                gate.pass();
        });
    }
    ~HeldRefusal()
    {
        release();
        Scheduler::setErrorReportHook({});
    }
    bool held() const { return m_gate.entered(); }
    void release() { m_gate.release(); }

private:
    Gate m_gate;
};

} // namespace

TEST_F(SessionTest, LoginRoadFillsProfileAndClassLists)
{
    const std::thread::id gui = std::this_thread::get_id();
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));

    DevServer::Received login;
    ASSERT_TRUE(server.waitFor("LoginRequestMsg", kEventDeadlineMs, &login));
    const auto &req = static_cast<const LoginRequestMsg &>(*login.message);
    EXPECT_EQ(req.user_unique_key(), UserSelf::connectionSignature());
    EXPECT_EQ(req.user_unique_key(), server.signatureOf(login.connection));
    EXPECT_EQ(req.user_unique_key().size(), 32u);
    EXPECT_EQ(QString::fromStdString(req.client_version()), SystemInformation::instance()->versionOrDefault());
    EXPECT_EQ(QString::fromStdString(req.pswd()), passwordDigest(QStringLiteral("teacher")));
    EXPECT_EQ(req.login_type(), 0);

    const DemoData demo = DemoData::builtIn();
    const DemoAccount *a = demo.findAccount(QStringLiteral("teacher"));
    ASSERT_TRUE(a);
    EXPECT_EQ(session->id(), a->userid);
    EXPECT_EQ(session->idText(), QString::number(a->userid));
    EXPECT_EQ(session->nickname(), a->nickname);
    EXPECT_EQ(rec->loginSuccess, 1);
    EXPECT_EQ(session->loginState(), UserSelf::kLoggedIn);

    const auto av = peers->calls(QStringLiteral("setAvUser"));
    ASSERT_EQ(av.size(), 1u);
    EXPECT_EQ(av[0].args, (QStringList{QString::number(a->userid), a->nickname}));
    EXPECT_NE(av[0].thread, gui);
    const auto card = peers->calls(QStringLiteral("setSelfNameCard"));
    ASSERT_EQ(card.size(), 1u);
    EXPECT_EQ(card[0].args.value(0), a->nickname);
    EXPECT_EQ(card[0].args.value(3), a->zodiac);

    int teaching = 0;
    for (const DemoClassRef &c : a->classes)
        teaching += c.power == 1;
    const UserSelf::ClassroomLists lists = session->classroomList();
    EXPECT_EQ(lists.teaching.size(), teaching);
    EXPECT_EQ(lists.learning.size(), a->classes.size() - teaching);
    for (const auto &c : lists.teaching)
        EXPECT_EQ(c.power, 1);
    EXPECT_EQ(session->allClassrooms().size(), a->classes.size());
    EXPECT_FALSE(session->hasLoginTimer());
    EXPECT_FALSE(rec->offGuiThread);
}

TEST_F(SessionTest, PasswordDigestVectors)
{
    ASSERT_TRUE(connectOnly());
    const struct {
        const char *password;
        const char *digest;
    } cases[] = {{"", "1B2M2Y8AsgTpgAmY7PhCfg"}, {"123456", "4QrcOUm6Wau+VuBX8g+IPg"}, {"abc", "kAFQmDzST7DWlj99KOF/cg"}};
    std::size_t n = 0;
    for (const auto &c : cases) {
        ClientProtocol::LoginInformation info;
        info.account = QStringLiteral("nobody");
        info.pswd = QString::fromLatin1(c.password);
        session->RequstLogin(info);
        DevServer::Received r;
        ASSERT_TRUE(server.waitFor("LoginRequestMsg", kEventDeadlineMs, &r, ++n));
        EXPECT_EQ(static_cast<const LoginRequestMsg &>(*r.message).pswd(), c.digest) << c.password;
    }
}

TEST_F(SessionTest, GenderOfNameCard)
{
    ASSERT_TRUE(connectOnly());
    const struct {
        const char *sex;
        int gender;
    } cases[] = {{"m", 1}, {"f", 2}, {"F", 0}, {"", 0}};
    std::size_t n = 0;
    for (const auto &c : cases) {
        VerifyResponseMsg v;
        v.set_result(1);
        v.set_userid(77);
        v.set_sex(c.sex);
        server.push(v);
        ASSERT_TRUE(waitUntil([&] { return peers->calls(QStringLiteral("setSelfNameCard")).size() > n; }));
        EXPECT_EQ(peers->calls(QStringLiteral("setSelfNameCard"))[n].args.value(5), QString::number(c.gender)) << c.sex;
        ++n;
    }
}

TEST_F(SessionTest, RefusalsAndNoticesReportTheirCodes)
{
    ASSERT_TRUE(connectOnly());
    struct Case {
        std::function<void()> push;
        int code;
    };
    auto verify = [this](int errorDes) {
        return [this, errorDes] {
            VerifyResponseMsg v;
            v.set_result(0);
            if (errorDes >= 0)
                v.set_error_des(errorDes);
            server.push(v);
        };
    };
    const std::vector<Case> cases = {
        {verify(10001), 3},  {verify(10010), 0}, {verify(10011), 15}, {verify(10012), 2},
        {verify(10013), 1},  {verify(4242), 12}, {verify(-1), 12},
        {[this] { UserDataResponseMsg m; m.set_code_result(0); server.push(m); }, 16},
        {[this] { LoginOfflineNotifyResponseMsg m; m.set_notify_offline_msg("x"); server.push(m); }, 8},
        {[this] { RegistNeteaseResponse m; m.set_result(0); server.push(m); }, 13},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].push();
        ASSERT_TRUE(waitUntil([&] { return rec->errors.size() > i; })) << i;
        EXPECT_EQ(rec->errors[i], cases[i].code) << i;
    }
    EXPECT_EQ(session->loginState(), UserSelf::kLoginFailed);
    EXPECT_FALSE(rec->offGuiThread);
}

TEST_F(SessionTest, RegistrationLogsInToImOnlyOnSuccess)
{
    ASSERT_TRUE(connectAndLogin(QStringLiteral("student"), QStringLiteral("student")));
    const std::thread::id gui = std::this_thread::get_id();
    session->Requestregist(session->id(), session->nickname());
    ASSERT_TRUE(server.waitFor("RegistNeteaseRequest", kEventDeadlineMs));
    ASSERT_TRUE(waitUntil([&] { return !peers->calls(QStringLiteral("imLogin")).empty(); }));
    const auto im = peers->calls(QStringLiteral("imLogin"));
    EXPECT_EQ(im[0].args, (QStringList{session->idText(), QStringLiteral("im-test-secret")}));
    EXPECT_NE(im[0].thread, gui);

    // Result 2 does nothing: a heartbeat behind it marks that it was handled.
    RegistNeteaseResponse other;
    other.set_result(2);
    server.push(other);
    HeartBeatResponse hb;
    hb.set_userid(session->id());
    hb.add_classstatuslist()->set_classid(1);
    hb.mutable_classstatuslist(0)->set_onlinenum(0);
    hb.mutable_classstatuslist(0)->set_status(0);
    server.push(hb);
    ASSERT_TRUE(waitUntil([&] { return !rec->statuses.empty(); }));
    EXPECT_EQ(peers->calls(QStringLiteral("imLogin")).size(), 1u);
    EXPECT_TRUE(rec->errors.empty());
}

TEST_F(SessionTest, PortPrecedence)
{
    const struct {
        const char *line;
        int settingsPort;
        bool ok;
        int port;
    } cases[] = {
        {nullptr, 0, true, 80},   {"port=9000", 0, true, 9000}, {"port=9000", 7000, true, 7000},
        {"port=abc", 0, false, 0}, {"port=0", 0, false, 0},       {"port=65536", 0, false, 0},
        {"port=65535", 0, true, 65535},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Qt keeps INI files cached by size and time, and the cases are written
        // within one second: the padding steps by more than the lines differ,
        // so every case's file has its own size.
        writeIni((c.line ? QString::fromLatin1(c.line) : QString()) + QStringLiteral("\npad=") + QString(32 * ++n, QLatin1Char('x')));
        if (!c.line)
            QFile::remove(QStringLiteral("internet.ini"));
        SystemInformation::instance()->Port = c.settingsPort;
        LogCapture log;
        const bool started = session->StartConnect();
        // Without a file the host is the built-in one, which need not be
        // reachable here: only the port counts.
        if (c.line || !c.ok) {
            EXPECT_EQ(started, c.ok) << (c.line ? c.line : "no file");
        }
        if (c.ok) {
            EXPECT_TRUE(log.lines().contains(QStringLiteral("#################UserSelf :StartConnect PORT:%1").arg(c.port)));
        }
        session->CloseConnect();
    }
    SystemInformation::instance()->Port = 0;
}

TEST_F(SessionTest, HeartbeatListsClassesThenPublicCourses)
{
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
    session->RequestPublicCourseClass(session->id(), 0, 8);
    // The worker hands the reply on class by class: wait for all of page 0,
    // whose classes the heartbeat must list.
    std::size_t pageClasses = 0;
    const DemoData demo = DemoData::builtIn();
    for (std::size_t i = 0; i < std::min<std::size_t>(8, demo.publicCourses.size()); ++i)
        pageClasses += std::size_t(demo.publicCourses[i]->courseclass_size());
    ASSERT_GT(pageClasses, 8u);
    ASSERT_TRUE(waitUntil([&] { return rec->publicInfos.size() == pageClasses; }));
    server.clearReceived();
    session->SendHeartBeat();
    DevServer::Received r;
    ASSERT_TRUE(server.waitFor("HeartBeatRequest", kEventDeadlineMs, &r));
    const auto &hb = static_cast<const HeartBeatRequest &>(*r.message);
    EXPECT_EQ(hb.dbkey(), -1);
    EXPECT_EQ(hb.userid(), session->id());
    std::vector<int> expected;
    for (const auto &c : session->allClassrooms())
        expected.push_back(c.ClassID);
    for (const auto &c : session->searchClassroomList())
        expected.push_back(c.ClassID);
    EXPECT_EQ(std::vector<int>(hb.classid().begin(), hb.classid().end()), expected);
    ASSERT_TRUE(waitUntil([&] { return rec->statuses.size() == expected.size(); }));
    EXPECT_EQ(rec->statuses[0].CourseName, session->allClassrooms()[0].CourseName);

    // A reply naming another user keeps the signed-in id; statuses still go out.
    const qint64 me = session->id();
    HeartBeatResponse other;
    other.set_userid(me + 1);
    ClassStatusMsg *s = other.add_classstatuslist();
    s->set_classid(999999);
    s->set_onlinenum(3);
    s->set_status(1);
    server.push(other);
    ASSERT_TRUE(waitUntil([&] { return rec->statuses.size() == expected.size() + 1; }));
    EXPECT_EQ(session->id(), me);
    EXPECT_EQ(rec->statuses.back().OnlineNum, 3);
    EXPECT_TRUE(rec->statuses.back().CourseName.isEmpty());
}

TEST_F(SessionTest, PublicCoursesAdvancePageAndSkipDuplicates)
{
    ASSERT_TRUE(connectOnly());
    session->setPublicCoursePage(0);
    int nextId = 1;
    // One reply of n courses with one class each; `dup` re-lists class id 1.
    auto reply = [&](int n, bool dup) {
        PublicCourseClassResponse r;
        r.set_result(1);
        r.set_errcode(0);
        for (int i = 0; i < n; ++i) {
            PublicClassInfo *info = r.add_pubcourseclass();
            info->set_title(QStringLiteral("课程%1").arg(i).toStdString());
            PublicCourseClassInfo *cc = info->add_courseclass();
            cc->set_id(dup && i == 0 ? 1 : nextId++);
            cc->set_classnum(i);
            cc->set_chatroomid(5000000000LL + i);
            if (dup && i == 1) {
                PublicCourseClassInfo *again = info->add_courseclass();
                again->set_id(cc->id()); // twice within the reply
            }
        }
        fillRequired(&r);
        return r;
    };
    const struct {
        int n;
        bool dup;
        int page;
        std::size_t infos;
    } steps[] = {{7, false, 0, 7}, {8, true, 1, 14}, {9, true, 1, 22}};
    for (const auto &st : steps) {
        server.push(reply(st.n, st.dup));
        // A heartbeat reply behind it marks the end of its handling.
        HeartBeatResponse hb;
        hb.set_userid(session->id());
        server.push(hb);
        ASSERT_TRUE(waitUntil([&] { return rec->publicInfos.size() >= st.infos; }));
        QTest::qWait(50);
        EXPECT_EQ(rec->publicInfos.size(), st.infos) << st.n;
        EXPECT_EQ(session->publicCoursePage(), st.page) << st.n;
    }
    EXPECT_EQ(session->searchClassroomList().size(), 22);
    EXPECT_EQ(rec->publicInfos[0].CourseName, QStringLiteral("课程0")); // first texts kept
    EXPECT_EQ(rec->publicInfos[0].ChatRoomId, 5000000000LL);
}

TEST_F(SessionTest, DropWhileLoggedInReconnectsSilently)
{
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
    const std::string sig = UserSelf::connectionSignature();
    const int connectedBefore = rec->connected;
    const int total = rec->total();
    server.clearReceived();
    server.closeConnection();
    const int again = server.waitForConnection(kEventDeadlineMs, 2);
    ASSERT_NE(again, 0);
    ASSERT_TRUE(waitUntil([&] { return !session->isReconnecting() && !session->hasReconnectTimer(); }));
    QTest::qWait(300);
    EXPECT_EQ(server.signatureOf(again), sig);
    EXPECT_EQ(UserSelf::connectionSignature(), sig);
    EXPECT_EQ(rec->connected, connectedBefore);
    EXPECT_EQ(rec->total(), total);
    for (const auto &r : server.received())
        EXPECT_NE(r.type, "LoginRequestMsg");
}

TEST_F(SessionTest, DropWhileLoginPendingLogsInOnceAgain)
{
    // Short enough to wait past, long enough for a reply on a slow machine.
    SessionTimings t = session->timings();
    t.loginReplyMs = 3000;
    session->setTimings(t);
    ASSERT_TRUE(connectOnly());
    // Shared with the slot, which may still run while the test ends.
    const auto sinceLastRequest = std::make_shared<QElapsedTimer>();
    rec->onConnected = [this, sinceLastRequest] {
        ClientProtocol::LoginInformation info;
        info.account = QStringLiteral("teacher");
        info.pswd = QStringLiteral("teacher");
        sinceLastRequest->start();
        session->RequstLogin(info);
    };
    server.setScript("LoginRequestMsg", DevServer::closing());
    ClientProtocol::LoginInformation info;
    info.account = QStringLiteral("teacher");
    info.pswd = QStringLiteral("teacher");
    session->RequstLogin(info);
    ASSERT_TRUE(server.waitFor("LoginRequestMsg", kEventDeadlineMs));
    server.clearScripts();
    ASSERT_TRUE(waitUntil([&] { return rec->loaded == 1; }));
    // Beyond either request's login timer.
    ASSERT_TRUE(sinceLastRequest->isValid());
    QTest::qWait(int(std::max<qint64>(0, t.loginReplyMs + 500 - sinceLastRequest->elapsed())));
    EXPECT_EQ(rec->connected, 2);
    EXPECT_EQ(rec->loginOut.size(), 0u);
    EXPECT_EQ(server.received().size() >= 2, true);
    int logins = 0;
    for (const auto &r : server.received())
        logins += r.type == "LoginRequestMsg";
    EXPECT_EQ(logins, 2);
}

TEST_F(SessionTest, LoginTimesOutOnceAndASecondRequestReplacesTheTimer)
{
    SessionTimings t = session->timings();
    t.loginReplyMs = 3000;
    session->setTimings(t);
    ASSERT_TRUE(connectOnly());
    server.setScript("LoginRequestMsg", DevServer::silence());
    ClientProtocol::LoginInformation info;
    info.account = QStringLiteral("teacher");
    session->RequstLogin(info);
    QTest::qWait(1000);
    ASSERT_TRUE(rec->loginOut.empty()) << "the first request timed out before the second was made";
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    session->RequstLogin(info);
    ASSERT_TRUE(waitUntil([&] { return rec->loginOut.size() == 1; }));
    // Not before the second request's time-out (the first one's would have
    // come 1 s earlier); Qt's coarse timers may fire up to 5% early.
    EXPECT_GE(sinceSecond.elapsed(), t.loginReplyMs * 95 / 100);
    QTest::qWait(300);
    EXPECT_EQ(rec->loginOut, std::vector<int>{10});
    EXPECT_FALSE(session->hasLoginTimer());
}

TEST_F(SessionTest, ReconnectionGivesUpAfterTwelveAttempts)
{
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
    LogCapture log;
    server.stopListening();
    server.closeConnection();
    ASSERT_TRUE(waitUntil([&] { return rec->syncErrors.size() == 1; }));
    QTest::qWait(400);
    EXPECT_EQ(rec->syncErrors, std::vector<int>{14});
    EXPECT_EQ(portLines(log), 12);
    EXPECT_FALSE(session->hasReconnectTimer());
    EXPECT_FALSE(session->isReconnecting());
    EXPECT_TRUE(rec->errors.empty());
}

TEST_F(SessionTest, AReportOfAnAttemptAfterTheGiveUpIsDropped)
{
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
    LogCapture log;
    // The immediate attempt's refusal reaches the session only after the
    // twelfth tick has given up, as a refusal or a connect time-out that
    // comes late does.
    HeldRefusal late;
    server.stopListening();
    server.closeConnection();
    ASSERT_TRUE(waitUntil([&] { return late.held(); }));
    ASSERT_TRUE(waitUntil([&] { return rec->syncErrors.size() == 1; }));
    late.release();
    const QString dropped = QStringLiteral("UserSelf :OnError 重连已结束，丢弃其连接尝试的错误 9");
    ASSERT_TRUE(waitUntil([&] { return !rec->errors.empty() || log.has(dropped); }));
    EXPECT_TRUE(rec->errors.empty());
    EXPECT_EQ(rec->syncErrors, std::vector<int>{14});
    EXPECT_EQ(portLines(log), 12);
    EXPECT_FALSE(session->isReconnecting());

    // The next connection's reports are the user's again.
    ASSERT_TRUE(session->StartConnect());
    ASSERT_TRUE(waitUntil([&] { return !rec->errors.empty(); }));
    EXPECT_EQ(rec->errors, std::vector<int>{9});
}

TEST_F(SessionTest, LossReportedTwiceStartsOneReconnection)
{
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
    // No reconnection tick may come while the settling wait below runs.
    SessionTimings t = session->timings();
    t.reconnectTickMs = kEventDeadlineMs;
    session->setTimings(t);
    server.stopListening();
    LogCapture log;
    std::thread other([this] { session->OnError(ClientProtocol::LinkLost); });
    session->OnError(ClientProtocol::LinkLost);
    other.join();
    QTest::qWait(50);
    EXPECT_EQ(portLines(log), 1);
    session->CloseConnect();
}

TEST_F(SessionTest, WriteErrorOnGuiThreadReachesReceiverWithoutHang)
{
    // The transport reports a failed write on the writing thread; a receiver
    // connected through the delivery function gets it at once.
    bool fired = false;
    // The timer ends with the test: a slow run must not let it write to
    // this frame from a later test's event loop.
    QObject scope;
    QTimer::singleShot(3000, &scope, [&] { fired = true; });
    session->OnError(ClientProtocol::ServerRefused);
    EXPECT_EQ(rec->errors, std::vector<int>{9});
    EXPECT_FALSE(fired);
}

TEST_F(SessionTest, RunShIniSignsInADemoAccount)
{
    QFile f(QStringLiteral("internet.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("[General]\nport=%1\nhost=127.0.0.1\n").arg(server.port()).toUtf8());
    f.close();
    const DemoData demo = DemoData::builtIn();
    ASSERT_FALSE(demo.accounts.isEmpty());
    ASSERT_TRUE(connectAndLogin(demo.accounts[1].account, demo.accounts[1].password));
    EXPECT_EQ(session->id(), demo.accounts[1].userid);
}

namespace {

// Takes the test hooks of the transport and the session away with the scope,
// letting every gate go first so that no thread stays held.
struct SeamScope {
    std::vector<Gate> gates;
    UserSelf *session = nullptr;
    ~SeamScope()
    {
        for (const Gate &g : gates)
            g.release();
        Scheduler::setConnectHook({});
        Scheduler::setErrorReportHook({});
        Scheduler::setWriteFailureHook({});
        if (session)
            session->setTickHook({});
    }
};

// Waits on the calling thread without delivering its events.
template <typename Pred>
bool holdUntil(Pred pred)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > kEventDeadlineMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool heartbeatOn(const DevServer &server, int *connection, std::string *signature)
{
    for (const auto &r : server.received()) {
        if (r.type == "HeartBeatRequest") {
            *connection = r.connection;
            *signature = r.signature;
            return true;
        }
    }
    return false;
}

} // namespace

// A tick that begins while the reconnection's attempt is connecting, and is
// handled after the connect ended the reconnection, leaves the restored link
// and its signature alone.
TEST_F(SessionTest, ATickThatFindsTheLinkBackKeepsIt)
{
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
    const std::string sig = UserSelf::connectionSignature();
    Gate tickBegun;
    SeamScope seams{{tickBegun}, session.get()};
    // The attempt connects at once; its report waits for the tick.
    Scheduler::setConnectHook([tickBegun](Scheduler::ConnectStage stage) {
        if (stage == Scheduler::ConnectStage::Reporting)
            tickBegun.waitEntered();
    });
    bool ticked = false;
    UserSelf *s = session.get();
    session->setTickHook([&ticked, tickBegun, s](int) {
        if (ticked)
            return;
        ticked = true;
        tickBegun.enter();
        holdUntil([s] { return !s->isReconnecting(); });
    });
    server.clearReceived();
    server.closeConnection();
    ASSERT_TRUE(waitUntil([&] { return ticked && !session->hasReconnectTimer(); }));
    Scheduler::setConnectHook({});
    // The link is back once the server has its signature.
    ASSERT_NE(server.waitForConnection(kEventDeadlineMs, 2), 0);

    session->SendHeartBeat();
    int connection = 0;
    std::string signature;
    ASSERT_TRUE(waitUntil(
        [&] { return heartbeatOn(server, &connection, &signature) || server.acceptedConnections() >= 3; }));
    EXPECT_EQ(server.acceptedConnections(), 2);
    EXPECT_EQ(UserSelf::connectionSignature(), sig);
    EXPECT_EQ(connection, 2);
    EXPECT_EQ(signature, sig);
    EXPECT_FALSE(session->isReconnecting());
    EXPECT_TRUE(rec->syncErrors.empty());
    EXPECT_TRUE(rec->errors.empty());
}

// The give-up tick begins; meanwhile the last attempt connects, ends the
// reconnection, and the server drops it at once. That loss, reported after
// the tick, is the new link's: it starts a reconnection, which comes back.
TEST_F(SessionTest, AGiveUpThatFindsTheLastAttemptBackLeavesItsLossToReconnect)
{
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
    const std::string sig = UserSelf::connectionSignature();
    SessionTimings t = session->timings();
    t.reconnectAttempts = 2; // the immediate attempt, one tick's, then the give-up
    session->setTimings(t);
    LogCapture log;
    Gate giveUpBegun;
    Gate lossHeld;
    const auto holdLoss = std::make_shared<std::atomic<bool>>(false);
    SeamScope seams{{giveUpBegun, lossHeld}, session.get()};
    Scheduler::setConnectHook([giveUpBegun](Scheduler::ConnectStage stage) {
        if (stage == Scheduler::ConnectStage::Reporting)
            giveUpBegun.waitEntered();
    });
    Scheduler::setErrorReportHook([holdLoss, lossHeld](int code) {
        if (code == ClientProtocol::LinkLost && holdLoss->exchange(false))
            lossHeld.pass();
    });
    UserSelf *s = session.get();
    DevServer *srv = &server;
    bool gaveUp = false;
    session->setTickHook([&, s, srv, giveUpBegun, lossHeld](int count) {
        if (count == 0) {
            srv->resumeListening(); // the tick's attempt connects
            return;
        }
        if (gaveUp)
            return;
        gaveUp = true;
        giveUpBegun.enter();
        holdUntil([s] { return !s->isReconnecting(); });
        if (srv->waitForConnection(kEventDeadlineMs, 2) == 0)
            return;
        holdLoss->store(true);
        srv->closeConnection(2);
        lossHeld.waitEntered();
        // The loss goes on once this tick has been handled.
        QTimer::singleShot(0, s, [lossHeld] { lossHeld.release(); });
    });
    server.stopListening();
    server.closeConnection();
    const QString dropped = QStringLiteral("UserSelf :OnError 重连已结束，丢弃其连接尝试的错误 14");
    ASSERT_TRUE(waitUntil([&] {
        return server.waitForConnection(0, 3) != 0 || log.has(dropped) || !rec->syncErrors.empty();
    }));
    EXPECT_TRUE(gaveUp);
    EXPECT_FALSE(log.has(dropped));
    EXPECT_TRUE(rec->syncErrors.empty());
    const int back = server.waitForConnection(0, 3);
    ASSERT_NE(back, 0);
    EXPECT_EQ(server.signatureOf(back), sig);
    ASSERT_TRUE(waitUntil([&] { return !session->isReconnecting() && !session->hasReconnectTimer(); }));
}

// Lost, and back before the GUI thread ran what the loss and the connect
// queued for the timer; then lost again by a write on the GUI thread. The
// new reconnection keeps its timer, and gives up when nothing answers.
TEST_F(SessionTest, ALossOnTheGuiThreadBeforeItHeardOfTheLastKeepsItsTimer)
{
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
    Gate connected;
    SeamScope seams{{connected}, session.get()};
    Scheduler::setConnectHook([connected](Scheduler::ConnectStage stage) {
        if (stage == Scheduler::ConnectStage::Reported)
            connected.enter();
    });
    server.closeConnection();
    ASSERT_TRUE(connected.waitEntered()); // no event of this thread delivered
    server.stopListening();
    // What a write of this thread that finds the link broken reports.
    session->OnError(ClientProtocol::LinkLost);
    QCoreApplication::processEvents();
    ASSERT_TRUE(session->isReconnecting());
    ASSERT_TRUE(session->hasReconnectTimer());
    ASSERT_TRUE(waitUntil([&] { return !rec->syncErrors.empty(); }));
    EXPECT_EQ(rec->syncErrors, std::vector<int>{14});
    EXPECT_TRUE(rec->errors.empty());
    EXPECT_FALSE(session->hasReconnectTimer());
}

// The reconnection's attempt connects to a peer that resets it at once, as a
// proxy before a server that is down does: the signature's write fails. That
// loss is the new link's and starts the next reconnection.
TEST_F(SessionTest, AFailedFirstWriteOnALinkJustBackReconnects)
{
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
    const std::string sig = UserSelf::connectionSignature();
    Gate reset;
    SeamScope seams{{reset}, session.get()};
    DevServer *srv = &server;
    Scheduler::setConnectHook([srv, reset](Scheduler::ConnectStage stage) {
        if (stage != Scheduler::ConnectStage::Reporting || reset.entered())
            return;
        reset.enter();
        // The reset reaches the socket before the signature is written.
        if (holdUntil([srv] { return srv->acceptedConnections() >= 2; }))
            srv->resetConnection(2);
    });
    server.closeConnection();
    const int back = server.waitForConnection(kEventDeadlineMs, 2);
    ASSERT_NE(back, 0);
    EXPECT_EQ(back, 3);
    EXPECT_EQ(server.signatureOf(back), sig);
    ASSERT_TRUE(waitUntil([&] { return !session->isReconnecting() && !session->hasReconnectTimer(); }));
    EXPECT_TRUE(rec->syncErrors.empty());
    EXPECT_TRUE(rec->errors.empty());
}

namespace {

// Another machine of the same account: a transport with a signature of its
// own.
struct OtherMachine {
    explicit OtherMachine(const char *signature)
    {
        link.SetReceiver(receiver);
        link.SetSignature(signature);
    }
    bool connect(std::uint16_t port) { return link.AsyncConnect("127.0.0.1", port) && receiver->waitConnects(1); }
    // True once its verify and user data replies are in.
    bool login(const char *account)
    {
        LoginRequestMsg m;
        m.set_user_unique_key(link.signature());
        m.set_account(account);
        m.set_pswd(passwordDigest(QString::fromLatin1(account)).toStdString());
        m.set_login_dev_type(0);
        m.set_login_type(0);
        m.set_client_version("v2.0.0");
        return link.SendMessage(m) && receiver->waitMessages(2);
    }

    Scheduler link;
    std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>(&link);
};

// What the login window does at a switch of account: the logout, then the
// user's own close.
void switchAccount(UserSelf &session)
{
    ClientProtocol::LoginInformation logout;
    logout.userid = session.id();
    logout.login_type = 1;
    session.RequstLogin(logout);
    session.CloseConnect();
}

// A reply that the session reports as one class status.
HeartBeatResponse oneStatus(qint64 userid)
{
    HeartBeatResponse hb;
    hb.set_userid(userid);
    ClassStatusMsg *s = hb.add_classstatuslist();
    s->set_classid(1);
    s->set_onlinenum(0);
    s->set_status(0);
    return hb;
}

} // namespace

// A request written on the GUI thread fails on a link the server has reset.
// Before that failure is handled, the network thread reads the same loss and
// the reconnection brings the link back. The late handling leaves the
// restored link up: the next request goes out on it. The network thread is
// held in a reply handler until the write has failed, so that the write
// meets the reset first.
TEST_F(SessionTest, AWriteFailureHandledAfterTheLinkIsBackLeavesItUp)
{
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
    const std::string sig = UserSelf::connectionSignature();
    Gate held;
    SeamScope seams{{held}, session.get()};
    const QMetaObject::Connection holding = QObject::connect(
        session.get(), &UserSelf::Signal_classStatusChange, session.get(),
        [held](ClientProtocol::ClassRoomStatus) {
            if (!held.entered())
                held.pass();
        },
        Qt::DirectConnection);
    server.push(oneStatus(session->id()));
    // The recorder hears the status first, on this thread.
    ASSERT_TRUE(waitUntil([&] { return held.entered(); }));
    server.clearReceived();
    server.resetConnection();
    bool failed = false;
    bool back = false;
    const std::thread::id gui = std::this_thread::get_id();
    Scheduler::setWriteFailureHook([&, gui](int) {
        if (failed || std::this_thread::get_id() != gui)
            return;
        failed = true;
        held.release();
        back = waitUntil([&] { return server.waitForConnection(0, 2) != 0 && !session->isReconnecting(); });
    });
    // The reset reaches the socket at its own pace: write until a write
    // meets it.
    QElapsedTimer writing;
    writing.start();
    while (!failed && writing.elapsed() < kEventDeadlineMs)
        session->SendHeartBeat();
    Scheduler::setWriteFailureHook({});
    QObject::disconnect(holding);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(back);

    session->SendHeartBeat();
    int connection = 0;
    std::string signature;
    ASSERT_TRUE(waitUntil(
        [&] { return heartbeatOn(server, &connection, &signature) || server.openConnections() == 0; }));
    EXPECT_GT(connection, 1);
    EXPECT_EQ(signature, sig);
    EXPECT_EQ(server.signatureOf(connection), sig);
    EXPECT_FALSE(session->isReconnecting());
    EXPECT_TRUE(rec->syncErrors.empty());
    EXPECT_TRUE(rec->errors.empty());
}

// A switch of account while the link is being restored: the logout, then the
// user's own close. The reconnection ends there, and the login window's next
// connect is a session of its own (its own signature, its own reports),
// whether the server is back by then or still away.
TEST_F(SessionTest, ASwitchOfAccountWhileReconnectingEndsTheReconnection)
{
    for (bool serverBack : {false, true}) {
        SCOPED_TRACE(serverBack ? "server back" : "server away");
        ASSERT_TRUE(server.resumeListening());
        ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
        const std::string left = UserSelf::connectionSignature();
        server.stopListening();
        server.closeConnection();
        ASSERT_TRUE(waitUntil([&] { return session->isReconnecting() && session->hasReconnectTimer(); }));

        switchAccount(*session);
        EXPECT_FALSE(session->isReconnecting());
        EXPECT_FALSE(session->hasReconnectTimer());

        const int accepted = server.acceptedConnections();
        const int connected = rec->connected;
        const std::size_t errors = rec->errors.size();
        if (serverBack) {
            ASSERT_TRUE(server.resumeListening());
        }
        ASSERT_TRUE(session->StartConnect());
        if (serverBack) {
            ASSERT_TRUE(waitUntil([&] { return rec->connected > connected; }));
            ASSERT_TRUE(waitUntil([&] { return !server.signatureOf(accepted + 1).empty(); }));
            EXPECT_EQ(server.acceptedConnections(), accepted + 1);
            EXPECT_NE(server.signatureOf(accepted + 1), left);
            EXPECT_EQ(server.signatureOf(accepted + 1), UserSelf::connectionSignature());
            EXPECT_EQ(rec->connected, connected + 1);
        } else {
            ASSERT_TRUE(waitUntil([&] { return rec->errors.size() > errors || !rec->syncErrors.empty(); }));
            EXPECT_EQ(std::vector<int>(rec->errors.begin() + long(errors), rec->errors.end()), std::vector<int>{9});
            EXPECT_FALSE(session->hasReconnectTimer());
        }
        EXPECT_TRUE(rec->syncErrors.empty());
    }
}

// The user's close while the reconnection's attempt completes: held before
// the transport has checked its attempt, or already connected and held
// before its report. The close ends it either way, and it says nothing.
TEST_F(SessionTest, TheUsersCloseEndsAnAttemptAlreadyCompleting)
{
    using Stage = Scheduler::ConnectStage;
    for (Stage stage : {Stage::Completing, Stage::Reporting}) {
        SCOPED_TRACE(stage == Stage::Completing ? "completing" : "reporting");
        ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
        Gate held;
        Gate handled;
        SeamScope seams{{held, handled}, session.get()};
        Scheduler::setConnectHook([held, handled, stage](Stage s) {
            if (s == stage && !held.entered())
                held.pass();
            else if (s == Stage::Completed && held.entered())
                handled.enter();
        });
        const int connected = rec->connected;
        server.closeConnection();
        ASSERT_TRUE(held.waitEntered());
        switchAccount(*session);
        held.release();
        ASSERT_TRUE(waitUntil([&] { return handled.entered(); }));
        EXPECT_EQ(rec->connected, connected);
        EXPECT_FALSE(session->isReconnecting());
        EXPECT_FALSE(session->hasReconnectTimer());
        EXPECT_TRUE(rec->errors.empty());
        EXPECT_TRUE(rec->syncErrors.empty());
    }
}

// The session comes back from a lost link by its signature alone, and the
// server knows it by that: a login of its account on another machine, made
// after it came back or while it was away, is told to it.
TEST_F(SessionTest, ALoginElsewhereReachesASessionThatCameBack)
{
    for (bool whileAway : {false, true}) {
        SCOPED_TRACE(whileAway ? "while away" : "after the return");
        ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
        const int mine = server.acceptedConnections();
        OtherMachine other(whileAway ? "other-machine-1" : "other-machine-0");
        ASSERT_TRUE(other.connect(server.port()));
        ASSERT_TRUE(waitUntil([&] { return !server.signatureOf(mine + 1).empty(); }));
        const std::size_t errors = rec->errors.size();
        if (whileAway)
            server.stopListening();
        server.closeConnection(mine);
        if (whileAway) {
            ASSERT_TRUE(waitUntil([&] { return session->isReconnecting(); }));
            ASSERT_TRUE(other.login("teacher"));
            ASSERT_TRUE(server.resumeListening());
        }
        // Back once the reconnection has ended and the server has the
        // signature on the newest connection (an attempt a later tick
        // replaced may have come before it).
        const std::string sig = UserSelf::connectionSignature();
        ASSERT_TRUE(waitUntil([&] {
            return !session->isReconnecting() && server.signatureOf(server.acceptedConnections()) == sig;
        }));
        const int back = server.acceptedConnections();
        EXPECT_GT(back, mine + 1);
        if (!whileAway) {
            ASSERT_TRUE(other.login("teacher"));
        }
        // A frame behind the notice on the session's connection.
        const std::size_t statuses = rec->statuses.size();
        server.push(oneStatus(session->id()), back);
        ASSERT_TRUE(waitUntil([&] { return rec->statuses.size() > statuses; }));
        EXPECT_EQ(std::vector<int>(rec->errors.begin() + long(errors), rec->errors.end()), std::vector<int>{8});
        // "确定" on the notice.
        switchAccount(*session);
    }
}
