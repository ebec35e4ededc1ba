// The transport against the devserver on 127.0.0.1: connects, frames in
// both directions, broken and lost links, concurrent writers.

#include "LinkTestSupport.h"

#include "CommunicationWithServer/ReplyDispatcher.h"
#include "CommunicationWithServer/Scheduler.h"

#include "DemoData.h"
#include "DevFrames.h"
#include "DevServer.h"
#include "support/QxTestEnv.h"

#include "protocolbuf/Agreement.pb.h"
#include "protocolbuf/class_service.pb.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>

using namespace std::chrono;
using ClientProtocol::ERRORCODE;

namespace {

// The signature given to each transport; signatureOf() and Received::signature return what the
// server got on a connection.
const char kSig[] = "5f0c8a3e-1b2d-4c6e-8f90-a1b2c3d4";

// Sleeps the calling thread, giving the network thread time to deliver a late or duplicate report
// before the counts are checked.
void pause(int ms)
{
    std::this_thread::sleep_for(milliseconds(ms));
}

// A reply built on the heap, used as the payload of frames the server pushes.
std::shared_ptr<google::protobuf::Message> verifyReply(int result)
{
    auto m = std::make_shared<VerifyResponseMsg>();
    m->set_result(result);
    return m;
}

// Each test gets a started devserver, a transport and a receiver bound to that transport, so every
// connect sends the signature and starts reading. Members are destroyed in reverse order, so the
// receiver and then the transport go before the server.
class SchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // start() returns 0 when the server could not listen, and the assertion stops the test
        // there.
        port = server.start();
        ASSERT_NE(port, 0) << server.errorString().toStdString();
        receiver = std::make_shared<RecordingReceiver>(&link);
        link.SetReceiver(receiver);
        link.SetSignature(kSig);
    }

    // Connects, sends the signature packet and starts reading; returns the
    // server's id of the new connection.
    int connect(int expectedConnects = 1)
    {
        // expectedConnects is the receiver's running total of connects, so a test that connects
        // again passes the new total.
        EXPECT_TRUE(link.AsyncConnect("127.0.0.1", port));
        EXPECT_TRUE(receiver->waitConnects(expectedConnects));
        return server.waitForConnection(kEventDeadlineMs, expectedConnects);
    }

    DevServer server;
    std::uint16_t port = 0;
    Scheduler link;
    std::shared_ptr<RecordingReceiver> receiver;
};

} // namespace

// A full login: the devserver takes the signature, then answers a LoginRequestMsg with a
// VerifyResponseMsg followed by a UserDataResponseMsg.
TEST_F(SchedulerTest, ConnectsSignsAndExchangesFrames)
{
    const int connection = connect();
    ASSERT_NE(connection, 0);
    EXPECT_EQ(receiver->connects(), 1);
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(server.signatureOf(connection), kSig);

    LoginRequestMsg login;
    login.set_user_unique_key(kSig);
    login.set_account("teacher");
    login.set_pswd(passwordDigest(QStringLiteral("teacher")).toStdString());
    login.set_login_dev_type(0);
    login.set_login_type(0);
    login.set_client_version("v2.0.0");
    EXPECT_TRUE(link.SendMessage(login));

    ASSERT_TRUE(receiver->waitMessages(2));
    EXPECT_EQ(receiver->messageTypes(), (std::vector<std::string>{"VerifyResponseMsg", "UserDataResponseMsg"}));
    // The cast relies on the type order checked just above; result 1 and user id 100001 are what
    // the devserver answers for this account.
    const auto &verify = static_cast<const VerifyResponseMsg &>(*receiver->messages()[0]);
    EXPECT_EQ(verify.result(), 1);
    EXPECT_EQ(verify.userid(), 100001);

    DevServer::Received got;
    ASSERT_TRUE(server.waitFor("LoginRequestMsg", kEventDeadlineMs, &got));
    EXPECT_EQ(got.signature, kSig);
    EXPECT_EQ(static_cast<const LoginRequestMsg &>(*got.message).account(), "teacher");
    // The exchange added no second connect and no error report.
    EXPECT_EQ(receiver->connects(), 1);
    EXPECT_TRUE(receiver->errors().empty());
}

TEST_F(SchedulerTest, ALostLinkIsReportedOnceAndClosed)
{
    // The server closes, then (after a reconnect) resets the connection.
    for (bool reset : {false, true}) {
        // Each round adds one connect and one loss report, so the round's connect total is the
        // error count so far plus one.
        const std::size_t before = receiver->errors().size();
        const int connection = connect(int(before) + 1);
        ASSERT_NE(connection, 0);
        if (reset)
            server.resetConnection(connection);
        else
            server.closeConnection(connection);
        ASSERT_TRUE(receiver->waitErrors(before + 1)) << (reset ? "reset" : "close");
        // The wait gives a second report for the same loss time to arrive, which the count check
        // would then catch.
        pause(200);
        EXPECT_EQ(receiver->errors().size(), before + 1);
        EXPECT_EQ(receiver->errors().back(), ClientProtocol::LinkLost);
        EXPECT_FALSE(link.isConnected());
        EXPECT_FALSE(link.SendMessage(HeartBeatRequest())) << "the socket is closed";
    }
}

TEST_F(SchedulerTest, AnOversizeOrNegativeLengthClosesTheLink)
{
    // 16 MiB + 1 is 16777217; 0x80000000 and 0xffffffff read as signed 32-bit are -2147483648 and
    // -1. Each length header alone must end the link with one LinkLost report.
    const std::uint32_t lengths[] = {16u * 1024u * 1024u + 1u, 0x80000000u, 0xffffffffu};
    std::size_t n = 0;
    for (std::uint32_t length : lengths) {
        const int connection = connect(int(n) + 1);
        ASSERT_NE(connection, 0);
        // A chunk size of 0 sends the bytes in one write; the bad-frame test uses 1 for byte by
        // byte.
        server.pushRaw(DevFrames::be32(length), 0, connection);
        ASSERT_TRUE(receiver->waitErrors(++n)) << length;
        EXPECT_EQ(receiver->errors().back(), ClientProtocol::LinkLost);
        EXPECT_FALSE(link.isConnected());
    }
}

// With the listener stopped, AsyncConnect still returns true because the attempt runs
// asynchronously; its refusal arrives as the one report, ServerRefused, with no connect.
TEST_F(SchedulerTest, ARefusedConnectReportsServerRefused)
{
    server.stopListening();
    ASSERT_TRUE(link.AsyncConnect("127.0.0.1", port));
    ASSERT_TRUE(receiver->waitErrors(1));
    pause(100);
    EXPECT_EQ(receiver->errors(), std::vector<ERRORCODE>{ClientProtocol::ServerRefused});
    EXPECT_EQ(receiver->connects(), 0);
    EXPECT_FALSE(link.isConnected());
}

// What a give-up relies on: an ended attempt neither connects nor fails, a
// connection is never ended, and each report carries its attempt's number,
// below the end's mark for an attempt made before it.
TEST_F(SchedulerTest, AnEndedAttemptSaysNothingAndReportsCarryTheirAttempt)
{
    // On a connected link, EndAttempt returns false and leaves the connection up.
    ASSERT_NE(connect(), 0);
    EXPECT_FALSE(link.EndAttempt());
    EXPECT_TRUE(link.isConnected());
    link.CloseConnect();

    server.stopListening();
    // This refused attempt reports before it is ended, so its number must fall below the mark
    // EndAttempt writes.
    ASSERT_TRUE(link.AsyncConnect("127.0.0.1", port));
    ASSERT_TRUE(receiver->waitErrors(1));
    std::uint64_t mark = 0;
    // With no connection up, EndAttempt returns true even though the attempt has already reported.
    ASSERT_TRUE(link.EndAttempt(&mark));
    ASSERT_TRUE(link.AsyncConnect("127.0.0.1", port));
    ASSERT_TRUE(receiver->waitErrors(2));
    const std::vector<std::uint64_t> attempts = receiver->attempts();
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_LT(attempts[0], mark);
    EXPECT_GE(attempts[1], mark);

    // The full accept queue leaves this connect unanswered, so only its 3 s time-out could end it;
    // ending it first must silence that time-out.
    const std::uint16_t fullPort = server.fillAcceptQueue();
    ASSERT_NE(fullPort, 0);
    ASSERT_TRUE(link.AsyncConnect("127.0.0.1", fullPort));
    pause(100);
    ASSERT_TRUE(link.EndAttempt());
    pause(3300); // past the ended attempt's 3 s
    // Still two errors and only the connect from the start: the ended attempt reported nothing.
    EXPECT_EQ(receiver->errors().size(), 2u);
    EXPECT_EQ(receiver->connects(), 1);
    EXPECT_FALSE(link.isConnected());
}

// A link whose server reads the first bytes as the signature takes no frame
// before the signature packet: a request made as the link comes back fails
// as one made without a link, instead of costing the connection.
TEST_F(SchedulerTest, WithTheSignatureFirstAFrameWaitsForTheSignaturePacket)
{
    // A second transport whose receiver has no link to drive, so nothing sends the signature on
    // connect.
    Scheduler bare;
    auto silent = std::make_shared<RecordingReceiver>(); // sends no signature when it connects
    bare.SetReceiver(silent);
    bare.SetSignature(kSig);
    bare.SetSignatureFirst(true);
    ASSERT_TRUE(bare.AsyncConnect("127.0.0.1", port));
    ASSERT_TRUE(silent->waitConnects(1));
    // With signature-first set, a frame before the signature packet is refused with false, and the
    // connection survives it.
    EXPECT_FALSE(bare.SendMessage(HeartBeatRequest()));
    // SendSignatureStr returns 0 on success, after which the server knows the connection by its
    // signature.
    EXPECT_EQ(bare.SendSignatureStr(), 0);
    const int connection = server.waitForConnection(kEventDeadlineMs, 1);
    ASSERT_NE(connection, 0);
    EXPECT_EQ(server.signatureOf(connection), kSig);
    HeartBeatRequest hb;
    hb.set_userid(7);
    ASSERT_TRUE(bare.SendMessage(hb));
    DevServer::Received r;
    ASSERT_TRUE(server.waitFor("HeartBeatRequest", kEventDeadlineMs, &r));
    EXPECT_EQ(r.connection, connection);
    // The refused send produced no error report.
    EXPECT_TRUE(silent->errors().empty());
}

// Removes the process-wide connect hook and lets its gate go with the scope.
struct ConnectHookScope {
    Gate gate;
    ~ConnectHookScope()
    {
        // Releasing before clearing lets a network thread parked in pass() return, even when an
        // assertion ends the test early.
        gate.release();
        Scheduler::setConnectHook({});
    }
};

// An attempt ended while its successful completion is already in the network
// thread's hands says nothing: the end gave the transport a new number, and
// the completion's attempt is older.
TEST_F(SchedulerTest, ASuccessAlreadyCompletingForAnEndedAttemptIsNotReported)
{
    ConnectHookScope hook;
    // Gate copies share one state, so this copy, the lambda's and the scope's are the same gate.
    const Gate gate = hook.gate;
    const Gate handled;
    // The network thread calls the hook at each connect stage: it parks at Completing until the
    // test releases the gate, and signals at Completed. Once both have happened the hook does
    // nothing, so the later connect runs unheld.
    Scheduler::setConnectHook([gate, handled](Scheduler::ConnectStage stage) {
        if (gate.entered() && handled.entered())
            return;
        if (stage == Scheduler::ConnectStage::Completing)
            gate.pass();
        else if (stage == Scheduler::ConnectStage::Completed)
            handled.enter();
    });
    std::uint64_t ended = 0;
    ASSERT_TRUE(link.AsyncConnect("127.0.0.1", port, &ended));
    ASSERT_TRUE(gate.waitEntered());
    // The attempt is ended while its success is parked inside the network thread.
    ASSERT_TRUE(link.EndAttempt());
    gate.release();
    // Waiting for Completed makes sure the old completion was handled before the new attempt
    // starts, so its report cannot be taken for the new one's.
    ASSERT_TRUE(handled.waitEntered());

    std::uint64_t fresh = 0;
    ASSERT_TRUE(link.AsyncConnect("127.0.0.1", port, &fresh));
    EXPECT_GT(fresh, ended);
    ASSERT_TRUE(receiver->waitConnects(1));
    ASSERT_NE(server.waitForConnection(kEventDeadlineMs, 1), 0);
    // Only the fresh attempt's connect reached the receiver.
    EXPECT_EQ(receiver->connectAttempts(), std::vector<std::uint64_t>{fresh});
    EXPECT_TRUE(link.isConnected());
}

// A reconnection's attempt keeps a connected link (nothing started) unless
// that link is the one named lost; a link that is down gets a new attempt.
TEST_F(SchedulerTest, AReconnectionAttemptKeepsAConnectedLinkUnlessItIsTheLostOne)
{
    using Start = Scheduler::ConnectStart;
    std::uint64_t first = 0;
    ASSERT_TRUE(link.AsyncConnect("127.0.0.1", port, &first));
    ASSERT_TRUE(receiver->waitConnects(1));
    ASSERT_NE(server.waitForConnection(kEventDeadlineMs, 1), 0);

    std::uint64_t attempt = 0;
    // A lost-attempt number of 0 or first + 1 does not name the live link, so both calls return
    // LinkUp, start nothing and leave attempt at 0.
    EXPECT_EQ(link.ConnectUnlessConnected("127.0.0.1", port, 0, &attempt), Start::LinkUp);
    EXPECT_EQ(link.ConnectUnlessConnected("127.0.0.1", port, first + 1, &attempt), Start::LinkUp);
    EXPECT_EQ(attempt, 0u);
    EXPECT_TRUE(link.isConnected());
    // An empty address fails the call without touching the live link, even though first names it.
    EXPECT_EQ(link.ConnectUnlessConnected("", port, first, &attempt), Start::Failed);
    EXPECT_TRUE(link.isConnected());

    // Naming the live link's attempt replaces it: a new attempt starts with a larger number and a
    // second connect is reported.
    EXPECT_EQ(link.ConnectUnlessConnected("127.0.0.1", port, first, &attempt), Start::Started);
    EXPECT_GT(attempt, first);
    ASSERT_TRUE(receiver->waitConnects(2));
    ASSERT_NE(server.waitForConnection(kEventDeadlineMs, 2), 0);
    // Connect reports carry their attempts in order: the first link's number, then the
    // replacement's.
    EXPECT_EQ(receiver->connectAttempts(), (std::vector<std::uint64_t>{first, attempt}));

    link.CloseConnect();
    std::uint64_t again = 0;
    // With the link closed, any lost number, 0 here, starts a new attempt.
    EXPECT_EQ(link.ConnectUnlessConnected("127.0.0.1", port, 0, &again), Start::Started);
    EXPECT_GT(again, attempt);
    ASSERT_TRUE(receiver->waitConnects(3));
    // Replacing the connected link made no loss report.
    EXPECT_TRUE(receiver->errors().empty());
}

// A heartbeat written while a connect is still pending must not take the
// connect's result: a refused connect stays refused.
TEST_F(SchedulerTest, AWriteDuringAPendingConnectLeavesARefusalARefusal)
{
    // Twenty rounds repeat the race between a refused connect and writes made while it is pending.
    server.stopListening();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::size_t before = receiver->errors().size();
        ASSERT_TRUE(link.AsyncConnect("127.0.0.1", port));
        // Up to 50 heartbeats are written while the refusal is still unreported; each must fail
        // without taking the connect's result.
        for (int i = 0; i < 50 && receiver->errors().size() == before; ++i)
            EXPECT_FALSE(link.SendMessage(HeartBeatRequest()));
        ASSERT_TRUE(receiver->waitErrors(before + 1));
        // The round's one new report is the refusal itself.
        EXPECT_EQ(receiver->errors().back(), ClientProtocol::ServerRefused);
    }
    pause(100);
    EXPECT_EQ(receiver->connects(), 0);
    EXPECT_FALSE(link.isConnected());
}

TEST_F(SchedulerTest, AnUnansweredConnectTimesOutOnceAfterThreeSeconds)
{
    const std::uint16_t fullPort = server.fillAcceptQueue();
    ASSERT_NE(fullPort, 0);
    LogCapture log;
    const auto start = steady_clock::now();
    ASSERT_TRUE(link.AsyncConnect("127.0.0.1", fullPort));
    // A second attempt replaces the first: the first one's time-out must not fire.
    pause(1000);
    ASSERT_TRUE(receiver->errors().empty()) << "the first attempt timed out before the second was made";
    const auto second = steady_clock::now();
    ASSERT_TRUE(link.AsyncConnect("127.0.0.1", fullPort));
    // Not before the second attempt's 3 s (the first one's would have come
    // 1 s earlier); how long after it is the machine's affair.
    ASSERT_TRUE(receiver->waitErrors(1));
    const auto now = steady_clock::now();
    // 3900 ms from the first connect rules out that attempt's own time-out at 3000 ms; 2900 ms
    // from the second allows 100 ms of slack under the second's 3 s.
    EXPECT_GE(duration_cast<milliseconds>(now - start).count(), 3900);
    EXPECT_GE(duration_cast<milliseconds>(now - second).count(), 2900);
    pause(300);
    // After a further 300 ms there is exactly one ConnectFailed and one time-out log line: the
    // replaced attempt's time-out never fired.
    EXPECT_EQ(receiver->errors(), std::vector<ERRORCODE>{ClientProtocol::ConnectFailed});
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Scheduler :AsyncConnect 连接服务器超时")).size(), 1);
    EXPECT_FALSE(link.isConnected());

    // The transport is usable afterwards.
    EXPECT_NE(connect(), 0);
}

TEST_F(SchedulerTest, AnEarlierAttemptsTimeOutLeavesAFreshConnectionAlone)
{
    const std::uint16_t fullPort = server.fillAcceptQueue();
    ASSERT_NE(fullPort, 0);
    // This attempt hangs until its 3 s time-out, while the connect below succeeds 200 ms later on
    // the real port.
    ASSERT_TRUE(link.AsyncConnect("127.0.0.1", fullPort));
    pause(200);
    ASSERT_NE(connect(), 0);
    pause(3300); // past the first attempt's 3 s
    // The old attempt's time-out came after the new link was up and closed nothing: one connect,
    // no error, one open connection.
    EXPECT_TRUE(link.isConnected());
    EXPECT_TRUE(receiver->errors().empty());
    EXPECT_EQ(receiver->connects(), 1);
    EXPECT_EQ(server.openConnections(), 1);
}

TEST_F(SchedulerTest, DestroyingWithAConnectPendingReturnsPromptly)
{
    const std::uint16_t fullPort = server.fillAcceptQueue();
    ASSERT_NE(fullPort, 0);
    // A transport of its own, so its destruction can be timed apart from the fixture's.
    auto pending = std::make_unique<Scheduler>();
    auto r = std::make_shared<RecordingReceiver>();
    pending->SetReceiver(r);
    const auto armed = steady_clock::now();
    ASSERT_TRUE(pending->AsyncConnect("127.0.0.1", fullPort));
    pause(100);
    pending.reset();
    // Done before the pending connect's own 3 s time-out could have ended
    // it: the destruction did not wait for the attempt (nor report its end).
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - armed).count(), 3000);
    EXPECT_TRUE(r->errors().empty());
}

TEST_F(SchedulerTest, SendsOnANeverConnectedLinkFailWithBadDescriptor)
{
    Scheduler idle;
    auto r = std::make_shared<RecordingReceiver>();
    idle.SetReceiver(r);
    LogCapture log;
    // A transport that never connected fails the send and logs two OperateError lines, its error
    // value and message, with no error report.
    EXPECT_FALSE(idle.SendMessage(HeartBeatRequest()));
    const QStringList lines = log.linesStartingWith(QStringLiteral("OperateError"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("OperateError  error.value：10009"),
                                  QStringLiteral("OperateError  错误信息：Bad file descriptor")}));
    EXPECT_TRUE(r->errors().empty());
    EXPECT_FALSE(idle.isConnected());
    idle.CloseConnect(); // nothing to close, nothing logged
    // Only those two lines were logged at all, so CloseConnect on the idle transport logged
    // nothing.
    EXPECT_EQ(log.lines().size(), lines.size());
}

TEST_F(SchedulerTest, AGoodSendLogsOnlyTheZeroLine)
{
    ASSERT_NE(connect(), 0);
    // With no heartbeat reply from the server, only the send itself can log.
    server.setScript("HeartBeatRequest", DevServer::silence());
    LogCapture log;
    HeartBeatRequest beat;
    beat.set_userid(100001);
    beat.set_dbkey(-1);
    EXPECT_TRUE(link.SendMessage(beat));
    ASSERT_TRUE(server.waitFor("HeartBeatRequest", kEventDeadlineMs));
    // A successful send logs its error value of 0, and that one line only.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("OperateError  error.value：0")});
}

// Two threads write 10,000 frames each over one link; the per-type sequence checks below show each
// frame arrived whole and each thread's frames kept their order.
TEST_F(SchedulerTest, FramesFromTwoThreadsArriveWhole)
{
    ASSERT_NE(connect(), 0);
    server.setScript("HeartBeatRequest", DevServer::silence());
    server.setScript("RegistNeteaseRequest", DevServer::silence());
    constexpr int kFrames = 10000;
    LogCapture quiet; // 20,000 "OperateError" lines stay out of the output
    std::thread a([&] {
        for (int i = 0; i < kFrames; ++i) {
            HeartBeatRequest m;
            m.set_userid(i);
            m.set_dbkey(-1);
            m.add_classid(i % 7);
            link.SendMessage(m);
        }
    });
    std::thread b([&] {
        for (int i = 0; i < kFrames; ++i) {
            RegistNeteaseRequest m;
            m.set_userid(i);
            // Nicknames of 0 to 49 bytes make the frames differ in length.
            m.set_nickname(std::string(std::size_t(i % 50), 'n'));
            link.SendMessage(m);
        }
    });
    a.join();
    b.join();
    ASSERT_TRUE(server.waitFor("HeartBeatRequest", kEventDeadlineMs, nullptr, kFrames));
    ASSERT_TRUE(server.waitFor("RegistNeteaseRequest", kEventDeadlineMs, nullptr, kFrames));
    int nextBeat = 0;
    int nextRegist = 0;
    for (const DevServer::Received &r : server.received()) {
        ASSERT_TRUE(r.complete);
        if (r.type == "HeartBeatRequest") {
            EXPECT_EQ(static_cast<const HeartBeatRequest &>(*r.message).userid(), nextBeat++);
        } else if (r.type == "RegistNeteaseRequest") {
            const auto &m = static_cast<const RegistNeteaseRequest &>(*r.message);
            EXPECT_EQ(m.userid(), nextRegist);
            EXPECT_EQ(m.nickname().size(), std::size_t(nextRegist % 50));
            ++nextRegist;
        }
    }
    EXPECT_EQ(nextBeat, kFrames);
    EXPECT_EQ(nextRegist, kFrames);
    EXPECT_TRUE(link.isConnected());
    // The concurrent writes left the one connection open.
    EXPECT_EQ(server.openConnections(), 1);
}

TEST_F(SchedulerTest, BadFramesAreSkippedWhetherTheStreamComesWholeOrByteByByte)
{
    const int connection = connect();
    ASSERT_NE(connection, 0);
    const std::string sig = server.signatureOf(connection);
    std::string otherSig = sig;
    // Changing one character yields a signature that differs from this connection's.
    otherSig[0] = 'z';
    // Type names in a frame end with a NUL byte, as the raw frames below spell them.
    const std::string verifyName = std::string("VerifyResponseMsg") + '\0';
    const auto good = [&](int result) { return DevFrames::frame(sig, *verifyReply(result)); };

    std::string stream;
    // Of these entries only the four good frames and the final empty LessonSetting are delivered:
    // five messages per copy of the stream.
    stream += good(1);
    stream += DevFrames::be32(0);                                                  // keep-alive
    stream += DevFrames::be32(45) + std::string(45, '\0');                         // too short
    stream += good(2);
    stream += DevFrames::rawFrame(sig, verifyName, verifyReply(9)->SerializeAsString(), 1); // check word
    stream += good(3);
    stream += DevFrames::rawFrame(otherSig, verifyName, verifyReply(9)->SerializeAsString()); // signature
    stream += DevFrames::rawFrame(sig, std::string(1, '\0'), std::string(8, 'x'));            // N = 1
    stream += DevFrames::rawFrame(sig, std::string("NoSuchMessage") + '\0', "");             // unknown
    stream += DevFrames::rawFrame(sig, verifyName, "");                                      // no result
    stream += good(4);
    stream += DevFrames::frame(sig, protocol::LessonSetting());                             // empty body

    const std::vector<std::string> expected = {"VerifyResponseMsg", "VerifyResponseMsg", "VerifyResponseMsg",
                                               "VerifyResponseMsg", "protocol.LessonSetting"};
    // The stream is pushed once in one write and once byte by byte; both passes must yield the
    // same five messages.
    server.pushRaw(stream, 0, connection);
    ASSERT_TRUE(receiver->waitMessages(5));
    server.pushRaw(stream, 1, connection);
    ASSERT_TRUE(receiver->waitMessages(10));
    // The pause gives a late delivery of a skipped frame time to show up in the size check.
    pause(100);

    const auto messages = receiver->messages();
    ASSERT_EQ(messages.size(), 10u);
    const auto types = receiver->messageTypes();
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(types[i], expected[i % 5]) << i;
        if (i % 5 < 4) {
            // Within each group of five, the good frames carry results 1 to 4, so index i expects
            // i % 5 + 1.
            EXPECT_EQ(static_cast<const VerifyResponseMsg &>(*messages[i]).result(), int(i % 5) + 1) << i;
        }
    }
    // Skipped frames neither report an error nor close the link, unlike a bad length header.
    EXPECT_TRUE(receiver->errors().empty());
    EXPECT_TRUE(link.isConnected());
}

TEST_F(SchedulerTest, MessagesWithoutAHandlerPrintTheUnknownTypeLine)
{
    ReplyDispatcher dispatcher;
    receiver->onMessage = [&](const google::protobuf::Message &m) { dispatcher.dispatch(m); };
    const int connection = connect();
    ASSERT_NE(connection, 0);

    LoginRequestMsg login;
    login.set_user_unique_key("x");
    login.set_login_dev_type(0);
    login.set_login_type(0);
    login.set_client_version("v");
    protocol::MediaResponse media;
    media.set_media_con_str("{}");

    testing::internal::CaptureStdout();
    server.push(login, connection);
    server.push(media, connection);
    // The captured output is taken before the assertion, so a failed wait still ends the
    // redirection.
    const bool arrived = receiver->waitMessages(2);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    // Both types were decoded by the transport and then took the dispatcher's unknown-type path.
    EXPECT_EQ(out, "未知的消息类型： LoginRequestMsg\n未知的消息类型： protocol.MediaResponse\n");
}

TEST_F(SchedulerTest, ConnectArgumentsAreChecked)
{
    const struct {
        const char *address;
        int port;
    } refused[] = {{"", 80}, {"127.0.0.1", 0}, {"127.0.0.1", -1}, {"127.0.0.1", 65536},
                   {"127.0.0.1", 65537}, {"not an address", 80}, {"::1", 80}, {"localhost", 80}};
    for (const auto &row : refused)
        EXPECT_FALSE(link.AsyncConnect(row.address, row.port)) << row.address << ":" << row.port;
    // The wait gives any stray report time to arrive before checking there was none.
    pause(50);
    EXPECT_TRUE(receiver->errors().empty());
    EXPECT_EQ(receiver->connects(), 0);
}

TEST_F(SchedulerTest, NamesResolveForIPv4WithTheCallersFallback)
{
    // A literal passes through and localhost resolves to its IPv4 loopback address; a name that
    // cannot resolve returns the caller's fallback and logs one line.
    EXPECT_EQ(link.domain2ip("127.0.0.1", port, "10.9.8.7"), "127.0.0.1");
    EXPECT_EQ(link.domain2ip("localhost", port, "10.9.8.7"), "127.0.0.1");
    LogCapture log;
    EXPECT_EQ(link.domain2ip("no-such-host.invalid", port, "10.9.8.7"), "10.9.8.7");
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("连接错误, ")).size(), 1);
}

TEST_F(SchedulerTest, KeepAliveAndAsynchronousWriteReachTheServer)
{
    ASSERT_NE(connect(), 0);
    server.setScript("HeartBeatRequest", DevServer::silence());
    // SendBeatheart returns 0 on success, and AsyncSendMessage's frame reaches the server with its
    // user id.
    EXPECT_EQ(link.SendBeatheart(), 0);
    HeartBeatRequest beat;
    beat.set_userid(42);
    beat.set_dbkey(-1);
    link.AsyncSendMessage(beat);
    DevServer::Received got;
    ASSERT_TRUE(server.waitFor("HeartBeatRequest", kEventDeadlineMs, &got));
    EXPECT_EQ(static_cast<const HeartBeatRequest &>(*got.message).userid(), 42);
    EXPECT_TRUE(link.isConnected());
    // Neither write replaced the connection.
    EXPECT_EQ(server.openConnections(), 1);
}

TEST_F(SchedulerTest, FramesForAGoneReceiverAreDropped)
{
    const int connection = connect();
    ASSERT_NE(connection, 0);
    // With the receiver gone, the pushed frame and the close have nobody to report to; the link
    // must still notice the loss and go down.
    receiver.reset(); // the link holds it weakly
    server.push(*verifyReply(1), connection);
    server.closeConnection(connection);
    EXPECT_TRUE(eventually([&] { return !link.isConnected(); }));
}

// Frames longer than one read's buffer grow it and still come whole, with
// the small frames around them, in one write or in pieces.
TEST_F(SchedulerTest, AFrameLongerThanTheReadBufferArrivesWholeBetweenSmallOnes)
{
    const int connection = connect();
    ASSERT_NE(connection, 0);
    const std::string sig = server.signatureOf(connection);
    const std::string verifyName = std::string("VerifyResponseMsg") + '\0';
    // An unknown field 15 (length-delimited) of 300,000 bytes after the result.
    std::string bigBody = verifyReply(7)->SerializeAsString();
    // Traced through the loop, 300000 becomes three bytes: 0xE0 (low seven bits 0x60 plus the
    // continue bit), 0xA7 (next seven bits 0x27 plus the bit), then 0x12 without it.
    bigBody += char(0x7a);
    for (uint32_t n = 300000; ; n >>= 7) {
        bigBody += char((n & 0x7f) | (n > 0x7f ? 0x80 : 0));
        if (n <= 0x7f)
            break;
    }
    bigBody += std::string(300000, 'q');
    std::string stream = DevFrames::frame(sig, *verifyReply(1));
    stream += DevFrames::rawFrame(sig, verifyName, bigBody);
    stream += DevFrames::frame(sig, *verifyReply(2));

    server.pushRaw(stream, 0, connection);
    ASSERT_TRUE(receiver->waitMessages(3));
    // 4096-byte pieces split the big frame across many writes.
    server.pushRaw(stream, 4096, connection);
    ASSERT_TRUE(receiver->waitMessages(6));
    const auto messages = receiver->messages();
    ASSERT_EQ(messages.size(), 6u);
    // Per pass, 1 and 2 come from the small frames and 7 from the big one, whose unknown field
    // does not stop its parse.
    const int results[] = {1, 7, 2, 1, 7, 2};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(static_cast<const VerifyResponseMsg &>(*messages[i]).result(), results[i]) << i;
    EXPECT_TRUE(receiver->errors().empty());
    EXPECT_TRUE(link.isConnected());
}

// A write that fails on a link the server has reset, and whose failure is
// handled only after the read has reported that loss and the receiver's new
// connection is up, closes nothing: the new connection stays, and the loss is
// reported once. Each writer of the calling thread. The network thread is
// held in a reply handler until the write has failed, so that the write, not
// the read, meets the reset first.
TEST_F(SchedulerTest, AWriteFailureHandledAfterItsLinkWasReplacedLeavesTheNewLink)
{
    const struct {
        const char *name;
        std::function<void()> write;
    } writers[] = {
        {"frame", [this] { link.SendMessage(HeartBeatRequest()); }},
        {"signature", [this] { link.SendSignatureStr(); }},
        {"keep-alive", [this] { link.SendBeatheart(); }},
    };
    // One gate per writer; copies of this vector share the gates' states, so the handler, the
    // scope and the loop hold the same gates.
    const std::vector<Gate> held(std::size(writers));
    // The round index is read by the handler on the network thread, hence atomic.
    const auto round = std::make_shared<std::atomic<std::size_t>>(0);
    // The first message of each round parks the network thread in that round's gate; once entered,
    // the gate no longer stops later messages.
    receiver->onMessage = [held, round](const google::protobuf::Message &) {
        const Gate &gate = held[round->load()];
        if (!gate.entered())
            gate.pass();
    };
    // The receiver reconnects from inside the loss report, as a session does.
    receiver->onError = [this](ERRORCODE code) {
        if (code == ClientProtocol::LinkLost)
            link.AsyncConnect("127.0.0.1", port);
    };
    // Releases every gate and clears the write hook even when an assertion leaves the test early,
    // so no network thread stays parked.
    struct HookScope {
        std::vector<Gate> gates;
        ~HookScope()
        {
            for (const Gate &g : gates)
                g.release();
            Scheduler::setWriteFailureHook({});
        }
    } scope{held};
    int connection = connect();
    for (std::size_t i = 0; i < std::size(writers); ++i) {
        SCOPED_TRACE(writers[i].name);
        round->store(i);
        ASSERT_NE(connection, 0);
        // The reply parks the network thread, and only then is the connection reset, so the read
        // cannot meet the reset first.
        server.push(*verifyReply(1), connection);
        ASSERT_TRUE(held[i].waitEntered());
        server.resetConnection(connection);
        bool failed = false;
        int back = 0;
        // Taken before the write fails; the replacement connection must raise it by one.
        const int connects = receiver->connects();
        const std::thread::id writer = std::this_thread::get_id();
        // Acts only on the first failure on the test thread: it frees the network thread, which
        // reads the reset, reports LinkLost and reconnects, and waits for the new connection
        // before the failed write's handling goes on.
        Scheduler::setWriteFailureHook([&, writer](int) {
            if (failed || std::this_thread::get_id() != writer)
                return;
            failed = true;
            held[i].release();
            if (receiver->waitConnects(connects + 1))
                back = server.waitForConnection(kEventDeadlineMs, connects + 1);
        });
        // The reset reaches the socket at its own pace: write until a write
        // meets it.
        QElapsedTimer writing;
        writing.start();
        while (!failed && writing.elapsed() < kEventDeadlineMs)
            writers[i].write();
        // Cleared before the assertions so no later write runs it.
        Scheduler::setWriteFailureHook({});
        ASSERT_TRUE(failed);
        ASSERT_NE(back, 0);
        ASSERT_TRUE(link.isConnected());
        // One LinkLost per round so far: the write failure added no report.
        ASSERT_EQ(receiver->errors(), std::vector<ERRORCODE>(i + 1, ClientProtocol::LinkLost));
        HeartBeatRequest beat;
        beat.set_userid(int(i) + 1);
        beat.set_dbkey(-1);
        // A send after the replacement reaches the server on the new connection.
        ASSERT_TRUE(link.SendMessage(beat));
        DevServer::Received got;
        ASSERT_TRUE(server.waitFor("HeartBeatRequest", kEventDeadlineMs, &got, i + 1));
        EXPECT_EQ(got.connection, back);
        // The next round pushes to and resets the new connection.
        connection = back;
    }
}
