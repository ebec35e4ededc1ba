// The account session's link through the races of a loss, against the
// devserver: the reconnection's tick, attempt and give-up meeting the link
// as it comes back, a write failure handled late, the user's own close, a
// switch of account while reconnecting, and a login elsewhere reaching a
// session that came back. Each race is held open with a gate on the thread
// that would lose it.

#include "SessionTestSupport.h"

#include "CommunicationWithServer/Scheduler.h"
#include "DemoData.h"
#include "LinkTestSupport.h"
#include "protocolbuf/Agreement.pb.h"
#include "support/LinkCutRelay.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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

// The user's close ends the sign-in wherever its login stood: signed in (the
// "signed in elsewhere" box closes without a logout) or its login waiting for
// the reply. The next connect begins a sign-in of its own: it is reported, so
// that the window sends its login, and no timer of the last login is left to
// report a time-out.
TEST_F(SessionTest, TheUsersCloseLeavesTheNextConnectItsOwnLogin)
{
    for (bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "signed in" : "its login waiting");
        if (signedIn) {
            ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
        } else {
            server.clearReceived();
            server.setScript("LoginRequestMsg", DevServer::silence());
            ASSERT_TRUE(connectOnly());
            ClientProtocol::LoginInformation info;
            info.account = QStringLiteral("teacher");
            info.pswd = QStringLiteral("teacher");
            session->RequstLogin(info);
            ASSERT_TRUE(server.waitFor("LoginRequestMsg", kEventDeadlineMs));
            ASSERT_TRUE(session->hasLoginTimer());
            server.clearScripts();
        }
        session->CloseConnect();
        EXPECT_FALSE(session->hasLoginTimer());
        EXPECT_EQ(session->loginState(), UserSelf::kLoginNotSent);
        ASSERT_TRUE(connectOnly());
        session->CloseConnect();
    }
}

// The session comes back from a lost link by its signature alone, and the
// server knows it by that: a login of its account on another machine, made
// after it came back or while it was away, is told to it. Away, the server
// may have seen the end of its connection, or still hold it (the program's
// network dropped, and the server has not timed the connection out): the
// notice written there is told again on the connection that comes back.
TEST_F(SessionTest, ALoginElsewhereReachesASessionThatCameBack)
{
    enum Case { AfterTheReturn, WhileAwayServerSideClosed, WhileAwayServerSideKept };
    const char *const names[] = {"after the return", "while away, the server's side closed",
                                 "while away, the server's side kept"};
    LinkCutRelay relay(server.port());
    ASSERT_NE(relay.port(), 0);
    for (Case c : {AfterTheReturn, WhileAwayServerSideClosed, WhileAwayServerSideKept}) {
        SCOPED_TRACE(names[c]);
        const bool whileAway = c != AfterTheReturn;
        if (c == WhileAwayServerSideKept)
            writeIni(QStringLiteral("port=%1").arg(relay.port()));
        ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
        const int mine = server.acceptedConnections();
        OtherMachine other(("other-machine-" + std::to_string(int(c))).c_str());
        ASSERT_TRUE(other.connect(server.port()));
        ASSERT_TRUE(waitUntil([&] { return !server.signatureOf(mine + 1).empty(); }));
        const std::size_t errors = rec->errors.size();
        if (c == WhileAwayServerSideKept) {
            relay.refuse(true);
            relay.cut(LinkCutRelay::ServerSide::Kept);
        } else {
            if (whileAway)
                server.stopListening();
            server.closeConnection(mine);
        }
        if (whileAway) {
            ASSERT_TRUE(waitUntil([&] { return session->isReconnecting(); }));
            ASSERT_TRUE(other.login("teacher"));
            if (c == WhileAwayServerSideKept)
                relay.refuse(false);
            else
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
