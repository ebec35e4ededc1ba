// The account session against the devserver: connection, login, account
// data, heartbeat, registration, public courses and reconnection.

#include "SessionTestSupport.h"

#include "CommunicationWithServer/Scheduler.h"
#include "DemoData.h"
#include "InformationHanding/SystemInformation.h"
#include "LinkTestSupport.h"
#include "protocolbuf/Agreement.pb.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Counts the lines that StartConnect logs with its port. The reconnection tests use this as the
// number of connect attempts: a give-up expects 12, and a loss reported twice expects 1.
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
    // Installs a process-wide error-report hook that stops only the first ServerRefused report, on
    // the thread that reports it. Once the gate has been entered, later refusals and every other
    // code go through at once.
    HeldRefusal()
    {
        const Gate gate = m_gate;
        Scheduler::setErrorReportHook([gate](int code) {
            if (code == ClientProtocol::ServerRefused && !gate.entered())
                gate.pass();
        });
    }
    // Releases before clearing the hook, so that a report still held in the hook is handed on and
    // no network thread stays blocked after the test.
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

// Follows one full login. It checks what the request carried (the signature the server saw on that
// connection, version, digest and login type 0). It also checks the profile and class lists built
// from the built-in demo account, and the thread each side effect ran on.
TEST_F(SessionTest, LoginRoadFillsProfileAndClassLists)
{
    const std::thread::id gui = std::this_thread::get_id();
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));

    DevServer::Received login;
    ASSERT_TRUE(server.waitFor("LoginRequestMsg", kEventDeadlineMs, &login));
    // The cast is sound only because waitFor matched the received message by its type name.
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

    // Classes with power 1 are taught and all others are learned. For example, powers 1, 2, 1 give
    // two teaching and one learning.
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

// Sends one login per case on the same connection without clearing what the server received. The
// running count n (1, 2, 3) is passed to waitFor so that each case waits for the next
// LoginRequestMsg. The empty password is a case too.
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

// Only lower-case "m" and "f" map to 1 and 2. Upper-case "F" and an empty sex both give 0, read
// from argument 5 of setSelfNameCard. Each pushed VerifyResponseMsg adds one name-card call, so
// call n belongs to case n.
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

// One connection receives every refusal and notice in turn. An unknown error_des (4242) and an
// absent one both report 12. A failed user-data reply reports 16, a login-elsewhere notice 8, and
// a failed registration 13. After them all, the login state is kLoginFailed.
TEST_F(SessionTest, RefusalsAndNoticesReportTheirCodes)
{
    ASSERT_TRUE(connectOnly());
    struct Case {
        std::function<void()> push;
        int code;
    };
    // A negative errorDes leaves error_des unset, so the reply carries a result of 0 with no
    // reason.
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
    // Reports accumulate in push order, so case i's code is errors[i]. Waiting for size > i keeps
    // each case's check behind its own report.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].push();
        ASSERT_TRUE(waitUntil([&] { return rec->errors.size() > i; })) << i;
        EXPECT_EQ(rec->errors[i], cases[i].code) << i;
    }
    EXPECT_EQ(session->loginState(), UserSelf::kLoginFailed);
    EXPECT_FALSE(rec->offGuiThread);
}

// A successful registration leads to one IM login, made off the test's thread, with the id text
// and the test secret. A reply with result 2 must neither log in again nor report an error.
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
    // The server writes pushes in order on one connection, so once this heartbeat's status
    // arrives, the result-2 reply before it has been handled.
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

// Works out which port StartConnect uses. With no file it is 80; with a file it is the file's
// port; a nonzero settings Port overrides the file (9000 with setting 7000 gives 7000). A
// non-numeric port, 0 or 65536 makes StartConnect fail, while 65535 is accepted.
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
        // The no-file case still writes and counts a padded file, then removes it, so that the
        // next case's size keeps its own step.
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
        // Closes after each case so that the next StartConnect begins from no connection.
        session->CloseConnect();
    }
    SystemInformation::instance()->Port = 0;
}

// The heartbeat names the account's own classrooms first, then the public-course classes found so
// far, with dbkey -1. Each named class comes back as one status, and the first status carries the
// first classroom's course name.
TEST_F(SessionTest, HeartbeatListsClassesThenPublicCourses)
{
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
    session->RequestPublicCourseClass(session->id(), 0, 8);
    // The worker hands the reply on class by class: wait for all of page 0,
    // whose classes the heartbeat must list.
    std::size_t pageClasses = 0;
    const DemoData demo = DemoData::builtIn();
    // Adds up the classes of at most the first 8 courses, which make up page 0. The assert that
    // this is more than 8 ensures some course has several classes, so counting courses instead of
    // classes would not pass.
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
    // A status for a class the session does not know (999999) is still reported, with OnlineNum 3
    // and no course name, and the differing userid does not replace the signed-in id.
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

// Traces the infos count through three replies, starting from id 1. Step one adds ids 1 to 7,
// giving 7. Step two relists id 1 and lists id 8 twice, adding only 8 to 14, giving 14 and page 1.
// Step three relists id 1 and lists 15 twice, adding 15 to 22, giving 22 with the page still 1.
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
        // The short extra wait lets any surplus infos arrive, so that the equality below would
        // catch duplicates that were not skipped.
        QTest::qWait(50);
        EXPECT_EQ(rec->publicInfos.size(), st.infos) << st.n;
        EXPECT_EQ(session->publicCoursePage(), st.page) << st.n;
    }
    EXPECT_EQ(session->searchClassroomList().size(), 22);
    EXPECT_EQ(rec->publicInfos[0].CourseName, QStringLiteral("课程0")); // first texts kept
    // The chat-room id is above the 32-bit range, so this checks that it is carried through whole.
    EXPECT_EQ(rec->publicInfos[0].ChatRoomId, 5000000000LL);
}

// Expects the reconnection after a drop to be silent. The same signature is reused, no login
// request is sent, no receiver report changes, and only signal_linkBack fires, once.
TEST_F(SessionTest, DropWhileLoggedInReconnectsSilently)
{
    // Not a login road: the windows hear only that the link is back, once.
    std::atomic<int> linkBack{0};
    // Scopes the direct connection to this test, so that a later emission cannot reach the
    // captured counter.
    QObject context;
    QObject::connect(session.get(), &UserSelf::signal_linkBack, &context, [&] { ++linkBack; }, Qt::DirectConnection);
    ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
    EXPECT_EQ(linkBack.load(), 0) << "the first connect is the login's";
    const std::string sig = UserSelf::connectionSignature();
    const int connectedBefore = rec->connected;
    const int total = rec->total();
    server.clearReceived();
    server.closeConnection();
    const int again = server.waitForConnection(kEventDeadlineMs, 2);
    ASSERT_NE(again, 0);
    ASSERT_TRUE(waitUntil([&] { return !session->isReconnecting() && !session->hasReconnectTimer(); }));
    // Leaves time for any late report or second link-back before the counts are compared.
    QTest::qWait(300);
    EXPECT_EQ(server.signatureOf(again), sig);
    EXPECT_EQ(UserSelf::connectionSignature(), sig);
    EXPECT_EQ(rec->connected, connectedBefore);
    EXPECT_EQ(rec->total(), total);
    for (const auto &r : server.received())
        EXPECT_NE(r.type, "LoginRequestMsg");
    EXPECT_TRUE(waitUntil([&] { return linkBack.load() > 0; }));
    EXPECT_EQ(linkBack.load(), 1);
}

// The server closes the connection on the first login. Reconnecting is reported as a connect
// (rec->connected becomes 2), and the slot sends the login again, which succeeds. Neither
// request's login timer may then report a time-out, and exactly two logins reach the server.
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
    // Waits until loginReplyMs plus 500 ms after the last request. For example, with 1200 ms
    // already gone it waits 2300 ms.
    QTest::qWait(int(std::max<qint64>(0, t.loginReplyMs + 500 - sinceLastRequest->elapsed())));
    EXPECT_EQ(rec->connected, 2);
    EXPECT_EQ(rec->loginOut.size(), 0u);
    EXPECT_EQ(server.received().size() >= 2, true);
    int logins = 0;
    for (const auto &r : server.received())
        logins += r.type == "LoginRequestMsg";
    EXPECT_EQ(logins, 2);
}

// The first silent login is sent at 0 and the second at about 1000 ms. Exactly one time-out, code
// 10, comes about 3000 ms after the second request, which shows that the second request replaced
// the first request's timer.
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
    // come 1 s earlier); Qt's coarse timers may fire up to 5% early, and
    // Qt's timers and this clock each count whole milliseconds.
    EXPECT_GE(sinceSecond.elapsed(), t.loginReplyMs * 95 / 100 - 1);
    // Gives a stray second time-out the chance to show up in loginOut.
    QTest::qWait(300);
    EXPECT_EQ(rec->loginOut, std::vector<int>{10});
    EXPECT_FALSE(session->hasLoginTimer());
}

// With the server gone, the reconnection makes 12 connect attempts, gives up with one sync error
// 14 and reports nothing to the user.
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

// The immediate attempt's refusal is held until after the give-up. Once released, it is logged as
// dropped rather than reported. A StartConnect made afterwards is the user's own again, and its
// refusal is reported as 9.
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

// Two threads report the same loss at once, yet only one connect attempt is logged. The long tick
// keeps later ticks from adding lines during the 50 ms wait.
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

// A refusal reported on this thread reaches the receiver before OnError returns. The timer that
// never fired shows that OnError did not run the event loop for 3 s while doing so.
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

// Writes the INI the way a run script would, pointing host and port at the devserver, and signs in
// demo account 1 through it.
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
