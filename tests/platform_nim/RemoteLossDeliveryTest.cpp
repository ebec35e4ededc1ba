// Messages and system messages for a program whose IM link to the local
// server's service (hosted in this process on 127.0.0.1) is cut for a
// moment, through a relay that ends the program's side and turns new
// connections away meanwhile: what was sent to the program reaches it once
// after the re-login, whether or not the server saw the connection end, and
// whether or not the program had read it before the cut. Through the same
// cuts: which sign-in keeps the account, and a room entry of the user's own
// that the link lost.

#include "ImServer.h"
#include "SeenLines.h"

#include "platform/nim/ChatRoom.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/NimJson.h"
#include "platform/nim/NimPluginIn.h"
#include "platform/nim/NimSysMsg.h"
#include "platform/nim/NimTalk.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/nim/remote/RemoteService.h"
#include "platform/nim/service/NimImRules.h"
#include "platform/nim/service/NimService.h"

#include "support/WriteGate.h"
#include "support/LinkCutRelay.h"
#include "support/QxTestEnv.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

nim::NimService &hostedService()
{
    return nim::NimService::instance();
}

// The program on another machine, straight on the server: its IM link with
// the requests its IM layer makes (Init, the callbacks the checks need, a
// login), what its callbacks saw as lines like the fixture's.
class OtherMachine
{
public:
    explicit OtherMachine(quint16 port) : m_link(std::make_shared<nim::RemoteService>("127.0.0.1", port))
    {
        m_link->start();
        Json::Value init(Json::objectValue);
        init["app_data_dir"] = "k123456789";
        init["app_install_dir"] = "";
        init["config"] = Json::Value(Json::objectValue);
        ask("nim_client_init", init);
        ask("nim_client_reg_kickout_cb", Json::Value(Json::objectValue), [this](const std::string &text) {
            nim::KickoutRes r;
            nim::KickoutRes::Parse(text, &r);
            seen.add("kickout " + std::to_string(r.client_type) + " " + std::to_string(r.kick_reason));
        });
        ask("nim_talk_reg_receive_cb", Json::Value(Json::objectValue), [this](const std::string &text) {
            nim::IMMessage m;
            nim::IMMessage::Parse(text, &m);
            seen.add("text " + m.msg_body);
        });
        ask("nim_talk_reg_ack_cb", Json::Value(Json::objectValue), [this](const std::string &text) {
            nim::SendMessageArc a;
            nim::SendMessageArc::Parse(text, &a);
            seen.add("ack " + a.client_msg_id + " " + std::to_string(a.rescode));
        });
    }
    ~OtherMachine() { m_link->shutdown(); }
    bool linkUp() const { return m_link->linkUp(); }

    // The user signs in there as the teacher (a client of the same type).
    void signIn()
    {
        const int logins = seen.count("login 200");
        Json::Value args(Json::objectValue);
        args["app_key"] = "0123456789abcdef0123456789abcdef";
        args["account"] = "100001";
        args["password"] = "demo-password";
        ask("nim_client_login", args, [this](const std::string &text) {
            nim::LoginRes r;
            if (nim::LoginRes::Parse(text, &r) && r.login_step == 3)
                seen.add("login " + std::to_string(r.res_code));
        });
        ASSERT_TRUE(eventually([&] { return seen.count("login 200") == logins + 1; }));
    }
    // A text to the student, once the service acknowledged it.
    void sends(const std::string &clientMsgId)
    {
        Json::Value msg;
        ASSERT_TRUE(nim::json::parseObject(nim::Talk::CreateTextMessage("100002", nim::kNIMSessionTypeP2P, clientMsgId,
                                                                        "hello", nim::MessageSetting()),
                                           &msg));
        Json::Value args(Json::objectValue);
        args["msg"] = msg;
        ask("nim_talk_send_msg", args);
        ASSERT_TRUE(eventually([&] { return seen.starting("ack " + clientMsgId + " ") == 1; }));
    }

    Lines seen;

private:
    void ask(const std::string &op, Json::Value args, nim::JsonSink sink = nim::JsonSink())
    {
        nim::NimRequest req;
        req.op = op;
        req.args = std::move(args);
        req.sink = std::move(sink);
        m_link->request(std::move(req));
    }

    std::shared_ptr<nim::RemoteService> m_link;
};

// The teacher's program on the relay in front of the server, signed in;
// the student a scripted client of the same service.
class RemoteLossDeliveryTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        hostedService().reset();
        hostedService().loadDemoData();
        server = std::make_unique<ImServer>();
        server->setLog([](const std::string &) {});
        port = server->start();
        ASSERT_NE(port, 0);
        relay = std::make_unique<LinkCutRelay>(port);
        ASSERT_NE(relay->port(), 0);
        program = std::make_shared<nim::RemoteService>("127.0.0.1", relay->port());
        program->setBackoff({50, 100, 200});
        program->start();
        nim::installRemoteService(program);
        nim::RemoteService::setBeforeWriteHook([this](const std::string &op) { held.pass(op); });

        ASSERT_NO_FATAL_FAILURE(startProgram());
        student = nim::NimScript::peer("100002", nim::kNIMClientTypePC);
        student.login("demo-password");
        ASSERT_TRUE(student.waitForKind("nim_client_login", kEventDeadlineMs));
    }
    void TearDown() override
    {
        nim::RemoteService::setBeforeWriteHook(nullptr);
        held.open();
        other.reset();
        nim::installRemoteService(nullptr);
        program.reset();
        relay.reset();
        server.reset();
        hostedService().shutdown();
        hostedService().reset();
        hostedService().setCallLog(true);
        QxTempDirTest::TearDown();
    }
    // A start of the program's IM client: Init, its callbacks and the
    // teacher's login.
    void startProgram()
    {
        nim::SDKConfig config;
        ASSERT_TRUE(nim::Client::Init("k123456789", "", config));
        nim::Client::RegDisconnectCb([this] { seen.add("disconnect"); });
        nim::Client::RegReloginCb([this](const nim::LoginRes &r) {
            if (r.login_step == 3)
                seen.add("relogin " + std::to_string(r.res_code));
        });
        nim::Client::RegKickoutCb([this](const nim::KickoutRes &r) { seen.add(kickout(r)); });
        nim::Talk::RegSendMsgCb([this](const nim::SendMessageArc &a) {
            seen.add("ack " + a.client_msg_id + " " + std::to_string(a.rescode));
        });
        nim::Talk::RegReceiveCb([this](const nim::IMMessage &m) { seen.add("text " + m.msg_body); });
        nim::Talk::RegReceiveMessagesCb([this](const std::list<nim::IMMessage> &list) {
            for (const nim::IMMessage &m : list)
                seen.add("text " + m.msg_body);
        });
        nim::SystemMsg::RegSysmsgCb([this](const nim::SysMessage &m) { seen.add("request " + m.content); });
        ASSERT_NO_FATAL_FAILURE(signIn());
    }
    // The user signs the teacher in on the program.
    void signIn()
    {
        const int logins = seen.count("login 200");
        askSignIn();
        ASSERT_TRUE(eventually([&] { return seen.count("login 200") == logins + 1; }));
    }
    void askSignIn()
    {
        nim::Client::Login("0123456789abcdef0123456789abcdef", "100001", "demo-password", [this](const nim::LoginRes &r) {
            if (r.login_step == 3)
                seen.add("login " + std::to_string(r.res_code));
        });
    }
    // Its link is up, so the server counts its connection.
    void startOtherMachine()
    {
        other = std::make_unique<OtherMachine>(port);
        ASSERT_TRUE(eventually([&] { return other->linkUp(); }));
    }
    static std::string kickout(const nim::KickoutRes &r)
    {
        return "kickout " + std::to_string(r.client_type) + " " + std::to_string(r.kick_reason);
    }
    // The program's own text to the student; its acknowledgement is awaited
    // by the caller.
    static void programSends(const std::string &clientMsgId)
    {
        nim::Talk::SendMsg(nim::Talk::CreateTextMessage("100002", nim::kNIMSessionTypeP2P, clientMsgId, "hello",
                                                        nim::MessageSetting()));
    }
    // The student's text to the teacher, once the service has taken it.
    void studentSends(const std::string &text)
    {
        ASSERT_TRUE(student.waitForAck(student.sendText("100001", text), kEventDeadlineMs));
    }
    // The student's friend request to the teacher, once the service has
    // answered it.
    void studentAsks(const std::string &text)
    {
        const auto answers = [this] {
            const std::vector<nim::NimInboxEntry> inbox = student.inbox();
            return std::count_if(inbox.begin(), inbox.end(),
                                 [](const nim::NimInboxEntry &e) { return e.kind == "nim_friend_request"; });
        };
        const auto before = answers();
        student.friendRequest("100001", nim::kNIMVerifyTypeAsk, text);
        ASSERT_TRUE(eventually([&] { return answers() == before + 1; }));
    }
    // The program's side is cut and new connections are refused until the
    // program has seen the loss.
    void cut(LinkCutRelay::ServerSide side)
    {
        const int losses = seen.count("disconnect");
        const int open = server->openConnections();
        relay->refuse(true);
        relay->cut(side);
        ASSERT_TRUE(eventually([&] { return seen.count("disconnect") == losses + 1; }));
        // Closed: the server has seen the end before anything else happens.
        if (side == LinkCutRelay::ServerSide::Closed) {
            ASSERT_TRUE(eventually([&] { return server->openConnections() == open - 1; }));
        }
    }
    // The program's re-login was refused with the kick-out (`replaced`) and
    // the other machine keeps the account; the counts are those from before
    // the refusal. Another loss: the next connection signs in no more. A
    // send on it is answered after whatever that connection's replay
    // brought, and one of the other machine's after anything a login there
    // made for it.
    void signedOutThroughAnotherLoss(const std::string &what, const std::string &replaced, int kicks, int otherKicks,
                                     int relogins)
    {
        const int connections = program->connections();
        relay->refuse(true);
        relay->cut(LinkCutRelay::ServerSide::Closed);
        ASSERT_TRUE(eventually([&] { return program->connections() > connections && !program->linkUp(); }));
        relay->refuse(false);
        ASSERT_TRUE(eventually([&] { return program->linkUp(); }));
        programSends(what + "-signed-out");
        ASSERT_TRUE(eventually([&] { return seen.starting("ack " + what + "-signed-out ") == 1; }));
        EXPECT_EQ(seen.count("ack " + what + "-signed-out 200"), 0);
        ASSERT_NO_FATAL_FAILURE(other->sends(what + "-still-signed-in"));
        EXPECT_EQ(other->seen.count("ack " + what + "-still-signed-in 200"), 1);
        EXPECT_EQ(other->seen.count(replaced), otherKicks);
        EXPECT_EQ(seen.count(replaced), kicks + 1);
        EXPECT_EQ(seen.starting("relogin "), relogins);
        EXPECT_EQ(seen.count("text " + what + "-to-the-other"), 0);
    }
    void letBackIn()
    {
        const int relogins = seen.count("relogin 200");
        relay->refuse(false);
        ASSERT_TRUE(eventually([&] { return seen.count("relogin 200") == relogins + 1; }));
    }

    std::unique_ptr<ImServer> server;
    quint16 port = 0;
    std::unique_ptr<LinkCutRelay> relay;
    std::shared_ptr<nim::RemoteService> program;
    std::unique_ptr<OtherMachine> other;
    nim::NimPeer student;
    WriteGate held;
    Lines seen;
};

// A text or a friend request the student sends while the program's side is
// cut, with the server's side kept (the server hands it to a connection
// that leads nowhere) or closed (it waits for the next login); one the
// program read just before a cut whose word that it has it never reached
// the service; and one sent while the account is also signed in on a phone,
// which has it at once. Each shows once after the re-login, and is not
// brought again by the later cases' re-logins: a probe sent after the
// re-login comes after anything the re-login would bring.
TEST_F(RemoteLossDeliveryTest, WhatWasSentToTheProgramReachesItOnceAfterTheRelogin)
{
    struct Case {
        const char *what;
        LinkCutRelay::ServerSide side;
        bool readBeforeTheCut;
        bool friendRequest;
        bool alsoOnAPhone = false; // from this case on
    };
    const std::vector<Case> table = {
        {"sent-while-kept", LinkCutRelay::ServerSide::Kept, false, false},
        {"sent-while-closed", LinkCutRelay::ServerSide::Closed, false, false},
        {"read-then-kept", LinkCutRelay::ServerSide::Kept, true, false},
        {"read-then-closed", LinkCutRelay::ServerSide::Closed, true, false},
        {"asked-while-kept", LinkCutRelay::ServerSide::Kept, false, true},
        {"asked-while-closed", LinkCutRelay::ServerSide::Closed, false, true},
        {"asked-read-then-kept", LinkCutRelay::ServerSide::Kept, true, true},
        {"asked-read-then-closed", LinkCutRelay::ServerSide::Closed, true, true},
        {"phone-sent-while-kept", LinkCutRelay::ServerSide::Kept, false, false, true},
        {"phone-sent-while-closed", LinkCutRelay::ServerSide::Closed, false, false, true},
        {"phone-asked-while-kept", LinkCutRelay::ServerSide::Kept, false, true, true},
        {"phone-asked-while-closed", LinkCutRelay::ServerSide::Closed, false, true, true},
    };
    nim::NimPeer phone;
    std::vector<std::string> shown;
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        if (c.alsoOnAPhone && phone.id() < 0) {
            phone = nim::NimScript::peer("100001", nim::kNIMClientTypeAndroid);
            phone.login("demo-password");
            ASSERT_TRUE(phone.waitForKind("nim_client_login", kEventDeadlineMs));
        }
        const std::string line = std::string(c.friendRequest ? "request " : "text ") + c.what;
        const auto send = [&] {
            if (c.friendRequest)
                studentAsks(c.what);
            else
                studentSends(c.what);
        };
        if (c.readBeforeTheCut) {
            held.arm(nim::kTalkReceived);
            ASSERT_NO_FATAL_FAILURE(send());
            ASSERT_TRUE(eventually([&] { return seen.count(line) == 1 && held.held(); }));
            cut(c.side);
            held.open();
        } else {
            cut(c.side);
            ASSERT_NO_FATAL_FAILURE(send());
        }
        if (c.alsoOnAPhone) {
            const char *kind = c.friendRequest ? "nim_sysmsg_reg_sysmsg_cb" : "nim_talk_reg_receive_cb";
            ASSERT_TRUE(phone.waitFor(
                [&](const nim::NimInboxEntry &e) {
                    return e.kind == kind && e.json.find(c.what) != std::string::npos;
                },
                kEventDeadlineMs));
        }
        letBackIn();
        const std::string probe = std::string(c.what) + "-probe";
        studentSends(probe);
        ASSERT_TRUE(eventually([&] { return seen.count("text " + probe) == 1; }));
        shown.push_back(line);
        shown.push_back("text " + probe);
        for (const std::string &earlier : shown)
            EXPECT_EQ(seen.count(earlier), 1) << earlier;
    }
}

// The user signs in as the same account on another machine (the same
// client type) while this program's link is down, the server's side of it
// kept (the kick-out goes to a connection that leads nowhere) or closed.
// When the link is back, the program's automatic re-login is refused with
// the kick-out it missed, naming the client type that took over; the other
// machine keeps the account: the student's texts reach it and its own go
// out. The program does not sign in again by itself, also after a later
// loss; the user's own sign-in on it still takes the account back.
TEST_F(RemoteLossDeliveryTest, TheNewestSignInKeepsTheAccountThroughTheOlderOnesRelogin)
{
    const std::string replaced = "kickout " + std::to_string(nim::kNIMClientTypePC) + " "
        + std::to_string(nim::kNIMKickReasonSameType);
    ASSERT_NO_FATAL_FAILURE(startOtherMachine());
    for (const LinkCutRelay::ServerSide side : {LinkCutRelay::ServerSide::Kept, LinkCutRelay::ServerSide::Closed}) {
        const std::string what = side == LinkCutRelay::ServerSide::Kept ? "kept" : "closed";
        SCOPED_TRACE(what);
        const int kicks = seen.count(replaced);
        const int otherKicks = other->seen.count(replaced);
        const int relogins = seen.starting("relogin ");
        ASSERT_NO_FATAL_FAILURE(cut(side));
        ASSERT_NO_FATAL_FAILURE(other->signIn());

        relay->refuse(false);
        // The re-login's answer, whichever it is.
        ASSERT_TRUE(eventually([&] { return seen.count(replaced) > kicks || seen.starting("relogin ") > relogins; }));
        ASSERT_EQ(seen.count(replaced), kicks + 1);
        ASSERT_EQ(seen.starting("relogin "), relogins);

        ASSERT_NO_FATAL_FAILURE(studentSends(what + "-to-the-other"));
        ASSERT_TRUE(eventually([&] { return other->seen.count("text " + what + "-to-the-other") == 1; }));
        ASSERT_NO_FATAL_FAILURE(other->sends(what + "-from-the-other"));
        EXPECT_EQ(other->seen.count("ack " + what + "-from-the-other 200"), 1);

        ASSERT_NO_FATAL_FAILURE(signedOutThroughAnotherLoss(what, replaced, kicks, otherKicks, relogins));

        // The user signs in here again: the newest sign-in, as before.
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_TRUE(eventually([&] { return other->seen.count(replaced) == otherKicks + 1; }));
    }
}

// The user signs in on the program again: once while its link is down,
// after the other machine signed in (made when the link is back, it is the
// user's own sign-in, not a re-login); once just as the other machine's
// sign-in takes the account (the kick-out of the program's older session
// comes while the new login is on its way). Each time the program's is the
// newest sign-in: it has the account, and its link signs it in again
// after a later loss.
TEST_F(RemoteLossDeliveryTest, TheUsersOwnSignInOnTheProgramIsTheNewestOne)
{
    const std::string replaced = "kickout " + std::to_string(nim::kNIMClientTypePC) + " "
        + std::to_string(nim::kNIMKickReasonSameType);
    ASSERT_NO_FATAL_FAILURE(startOtherMachine());
    for (const bool whileDown : {true, false}) {
        SCOPED_TRACE(whileDown ? "while the link is down" : "as the other machine signs in");
        const int logins = seen.count("login 200");
        const int otherKicks = other->seen.count(replaced);
        if (whileDown) {
            ASSERT_NO_FATAL_FAILURE(cut(LinkCutRelay::ServerSide::Closed));
            ASSERT_NO_FATAL_FAILURE(other->signIn());
            askSignIn();
            relay->refuse(false);
            ASSERT_TRUE(eventually([&] { return seen.starting("relogin ") > 0; }));
            ASSERT_EQ(seen.starting("relogin "), seen.count("relogin 200"));
        } else {
            held.arm("nim_client_login");
            askSignIn();
            ASSERT_TRUE(eventually([&] { return held.held(); }));
            const int kicks = seen.count(replaced);
            ASSERT_NO_FATAL_FAILURE(other->signIn());
            ASSERT_TRUE(eventually([&] { return seen.count(replaced) == kicks + 1; }));
            held.open();
            ASSERT_TRUE(eventually([&] { return seen.count("login 200") == logins + 1; }));
        }
        ASSERT_TRUE(eventually([&] { return other->seen.count(replaced) == otherKicks + 1; }));

        const std::string after = whileDown ? "after-the-sign-in-while-down" : "after-the-sign-in-on-its-way";
        ASSERT_NO_FATAL_FAILURE(cut(LinkCutRelay::ServerSide::Closed));
        ASSERT_NO_FATAL_FAILURE(letBackIn());
        ASSERT_NO_FATAL_FAILURE(studentSends(after));
        ASSERT_TRUE(eventually([&] { return seen.count("text " + after) == 1; }));
        EXPECT_EQ(other->seen.count("text " + after), 0);
    }
}

// The user signs in on the program again, and then on the other machine
// while the program's link is down (its server side kept, so the service
// still counts the connection). The program's login was: taken by the
// service, its answer lost with the link (the program never heard it was
// taken); answered; or held at its write and lost with the link (never
// taken). A sign-in the service took is replaced by the other machine's:
// its replay is refused with the kick-out, whatever the program heard, and
// the program signs in by itself no more; the other machine keeps the
// account. One the service never took is the user's own, the newest.
TEST_F(RemoteLossDeliveryTest, ASignInTheServiceTookIsReplacedByANewerOneWhateverTheProgramHeard)
{
    enum class Login { TakenUnheard, Answered, NeverTaken };
    struct Case {
        const char *what;
        Login login;
    };
    const std::vector<Case> table = {
        {"answered", Login::Answered},
        {"never-taken", Login::NeverTaken},
        {"taken-answer-lost", Login::TakenUnheard},
    };
    const std::string replaced = "kickout " + std::to_string(nim::kNIMClientTypePC) + " "
        + std::to_string(nim::kNIMKickReasonSameType);
    const auto newestMark = [] {
        std::string mark;
        hostedService().locked([&](nim::NimState &s) { mark = s.newestSignIn[{"100001", nim::kNIMClientTypePC}]; });
        return mark;
    };
    ASSERT_NO_FATAL_FAILURE(startOtherMachine());
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        if (c.login == Login::Answered) {
            ASSERT_NO_FATAL_FAILURE(signIn());
            ASSERT_NO_FATAL_FAILURE(cut(LinkCutRelay::ServerSide::Kept));
        } else if (c.login == Login::TakenUnheard) {
            // Held by the service until the link is down; then taken, its
            // answer going to the connection that leads nowhere.
            const std::string before = newestMark();
            auto arrived = std::make_shared<std::atomic<bool>>(false);
            hostedService().setDelay("nim_client_login", nim::kHoldMs);
            hostedService().setBeforeQueued("nim_client_login", [arrived] { *arrived = true; });
            askSignIn();
            ASSERT_TRUE(eventually([&] { return arrived->load(); }));
            ASSERT_NO_FATAL_FAILURE(cut(LinkCutRelay::ServerSide::Kept));
            hostedService().setDelay("nim_client_login", 0);
            hostedService().releaseDelayed();
            ASSERT_TRUE(eventually([&] { return newestMark() != before; }));
        } else {
            held.arm("nim_client_login");
            askSignIn();
            ASSERT_TRUE(eventually([&] { return held.held(); }));
            ASSERT_NO_FATAL_FAILURE(cut(LinkCutRelay::ServerSide::Kept));
            held.open();
        }
        const int kicks = seen.count(replaced);
        const int otherKicks = other->seen.count(replaced);
        const int relogins = seen.starting("relogin ");
        ASSERT_NO_FATAL_FAILURE(other->signIn());

        relay->refuse(false);
        // The replay's answer, whichever it is.
        ASSERT_TRUE(eventually([&] { return seen.count(replaced) > kicks || seen.starting("relogin ") > relogins; }));
        if (c.login == Login::NeverTaken) {
            ASSERT_TRUE(eventually([&] { return other->seen.count(replaced) == otherKicks + 1; }));
            EXPECT_EQ(seen.count("relogin 200"), relogins + 1);
            EXPECT_EQ(seen.count(replaced), kicks);
            ASSERT_NO_FATAL_FAILURE(studentSends(what + "-to-the-program"));
            EXPECT_TRUE(eventually([&] { return seen.count("text " + what + "-to-the-program") == 1; }));
            continue;
        }
        ASSERT_EQ(seen.count(replaced), kicks + 1) << "the replay took the account";
        EXPECT_EQ(seen.starting("relogin "), relogins);
        ASSERT_NO_FATAL_FAILURE(studentSends(what + "-to-the-other"));
        EXPECT_TRUE(eventually([&] { return other->seen.count("text " + what + "-to-the-other") == 1; }));
        ASSERT_NO_FATAL_FAILURE(other->sends(what + "-from-the-other"));
        EXPECT_EQ(other->seen.count("ack " + what + "-from-the-other 200"), 1);

        ASSERT_NO_FATAL_FAILURE(signedOutThroughAnotherLoss(what, replaced, kicks, otherKicks, relogins));
    }
}

// The program's account in a room another account created, whose creator
// is there and may remove him; the program's room callbacks noted too.
class RemoteRoomEntryLossTest : public RemoteLossDeliveryTest
{
protected:
    static constexpr int64_t kRoom = 1000000077;

    void SetUp() override
    {
        RemoteLossDeliveryTest::SetUp();
        if (HasFatalFailure())
            return;
        nim_chatroom::ChatRoomScript::addRoom(kRoom, "removals", "100002");
        creator().enterRoom(kRoom);
        ASSERT_TRUE(nim_chatroom::ChatRoom::Init(""));
        nim_chatroom::ChatRoom::RegEnterCb([this](int64_t room, nim_chatroom::NIMChatRoomEnterStep step, int code,
                                                  const nim_chatroom::ChatRoomInfo &,
                                                  const nim_chatroom::ChatRoomMemberInfo &) {
            if (room == kRoom && step == nim_chatroom::kNIMChatRoomEnterStepRoomAuthOver)
                seen.add("entered " + std::to_string(code));
        });
        nim_chatroom::ChatRoom::RegExitCb([this](int64_t room, int, nim_chatroom::NIMChatRoomExitReason reason) {
            if (room == kRoom)
                seen.add(reason == nim_chatroom::kNIMChatRoomExitReasonKickByManager ? "removed" : "left");
        });
    }
    // A token from the working link, for the user's own entry.
    std::string token()
    {
        auto got = std::make_shared<Lines>();
        nim::PluginIn::ChatRoomRequestEnterAsync(kRoom, [got](int code, const std::string &t) {
            got->add(code == nim::kNIMResSuccess ? t : std::string());
        });
        EXPECT_TRUE(eventually([&] { return !got->all().empty(); }));
        return got->all().empty() ? std::string() : got->all().front();
    }
    // The user enters the room himself and is let in.
    void enter()
    {
        const int entered = seen.count("entered 200");
        ASSERT_TRUE(nim_chatroom::ChatRoom::Enter(kRoom, token()));
        ASSERT_TRUE(eventually([&] { return seen.count("entered 200") == entered + 1; }));
    }
    // The creator removes him; his program hears it if its link is up.
    void removed()
    {
        const auto removals = [this] {
            int n = 0;
            for (const nim_chatroom::ChatRoomNotification &x : creator().notifications())
                n += x.id == nim_chatroom::kNIMChatRoomNotificationIdMemberKicked && x.target_ids.size() == 1
                    && x.target_ids.front() == "100001";
            return n;
        };
        const int before = removals();
        creator().kick(kRoom, "100001");
        ASSERT_TRUE(eventually([&] { return removals() == before + 1; }));
    }
    bool present() const
    {
        const std::vector<std::string> in = nim_chatroom::ChatRoomScript::present(kRoom);
        return std::find(in.begin(), in.end(), "100001") != in.end();
    }

    // The student of the fixture.
    nim_chatroom::RoomPeer creator() const { return nim_chatroom::RoomPeer(student); }
};

// Removed from the room and told at once, the user enters it again
// himself, and the link drops as his entry goes out: held at its write, or
// asked for while the link is down. Once the link is back the entry is made
// again as his own, and he is in. In the same steps with his entry let in
// before the loss, the room is entered again as the link's own entry: let
// in, or refused with a removal the lost link did not carry.
TEST_F(RemoteRoomEntryLossTest, AnEntryOfTheUsersOwnThatNoAnswerLetInIsMadeAgainAsHisOwn)
{
    enum class Entry { HeldAtItsWrite, AskedWhileDown, LetIn, LetInThenRemovedWhileDown };
    struct Case {
        const char *what;
        Entry entry;
        bool in; // where he is once the link is back
    };
    const std::vector<Case> table = {
        {"let in before the loss", Entry::LetIn, true},
        {"let in, then removed while the link is down", Entry::LetInThenRemovedWhileDown, false},
        {"held at its write", Entry::HeldAtItsWrite, true},
        {"asked while the link is down", Entry::AskedWhileDown, true},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        if (!present()) {
            ASSERT_NO_FATAL_FAILURE(enter());
        }
        if (c.entry != Entry::LetInThenRemovedWhileDown) {
            const int removals = seen.count("removed");
            ASSERT_NO_FATAL_FAILURE(removed());
            ASSERT_TRUE(eventually([&] { return seen.count("removed") == removals + 1; }));
            ASSERT_TRUE(program->rooms().empty());
        }

        if (c.entry == Entry::HeldAtItsWrite) {
            const std::string t = token();
            held.arm("nim_chatroom_enter");
            ASSERT_TRUE(nim_chatroom::ChatRoom::Enter(kRoom, t));
            ASSERT_TRUE(eventually([&] { return held.held(); }));
            ASSERT_NO_FATAL_FAILURE(cut(LinkCutRelay::ServerSide::Kept));
            held.open(); // to the lost link
        } else if (c.entry == Entry::AskedWhileDown) {
            const std::string t = token();
            ASSERT_NO_FATAL_FAILURE(cut(LinkCutRelay::ServerSide::Kept));
            ASSERT_TRUE(nim_chatroom::ChatRoom::Enter(kRoom, t));
        } else {
            ASSERT_NO_FATAL_FAILURE(enter());
            ASSERT_NO_FATAL_FAILURE(cut(LinkCutRelay::ServerSide::Kept));
            if (c.entry == Entry::LetInThenRemovedWhileDown) {
                ASSERT_NO_FATAL_FAILURE(removed());
            }
        }
        ASSERT_EQ(program->rooms(), std::vector<int64_t>{kRoom});

        const int entered = seen.count("entered 200");
        const int removals = seen.count("removed");
        ASSERT_NO_FATAL_FAILURE(letBackIn());
        // The entry's outcome, whichever it is.
        ASSERT_TRUE(eventually([&] { return seen.count("entered 200") > entered || seen.count("removed") > removals; }));
        EXPECT_EQ(seen.count("removed"), removals + (c.in ? 0 : 1)) << "refused as a removal";
        EXPECT_EQ(seen.count("entered 200"), entered + (c.in ? 1 : 0));
        EXPECT_EQ(present(), c.in);
        EXPECT_EQ(program->rooms(), c.in ? std::vector<int64_t>{kRoom} : std::vector<int64_t>{});
    }
}

// In the room when the link drops, the user enters it again himself (a
// window opened anew) while the re-login's own entry waits for its token,
// held at the service. His entry is the room's entry: the link's comes to
// nothing once its token is there, so the room is entered once. (With no
// entry of his, the link's own lets him in: "let in before the loss" above.)
TEST_F(RemoteRoomEntryLossTest, AnEntryOfTheUsersOwnWhileTheLinksOwnWaitsForItsTokenIsTheOnlyEntry)
{
    const std::string tokenOp = "nim_plugin_chatroom_request_enter_async";
    ASSERT_NO_FATAL_FAILURE(enter());
    ASSERT_NO_FATAL_FAILURE(cut(LinkCutRelay::ServerSide::Kept));
    auto asked = std::make_shared<std::atomic<bool>>(false);
    hostedService().setDelay(tokenOp, nim::kHoldMs);
    hostedService().setBeforeQueued(tokenOp, [asked] { *asked = true; });
    const int entries = seen.starting("entered ");
    ASSERT_NO_FATAL_FAILURE(letBackIn());
    ASSERT_TRUE(eventually([&] { return asked->load(); }));
    hostedService().setDelay(tokenOp, 0);

    ASSERT_NO_FATAL_FAILURE(enter());
    hostedService().releaseDelayed();
    ASSERT_TRUE(hostedService().waitIdle(kEventDeadlineMs));
    // Answers come in order: the held token's answer is handled before the
    // first of these ends, and an entry it made is answered before the
    // second.
    EXPECT_FALSE(token().empty());
    EXPECT_FALSE(token().empty());
    EXPECT_EQ(seen.starting("entered "), entries + 1) << "the link entered the room a second time";
    EXPECT_TRUE(present());
    EXPECT_EQ(program->rooms(), std::vector<int64_t>{kRoom});
}

// The program quits just after it read a text: its word that it has it goes
// out before the client's Cleanup, and the service takes it after the
// Cleanup signed the client out (the worker still busy). The text is not
// brought again at the program's next start.
TEST_F(RemoteLossDeliveryTest, WhatTheProgramReadJustBeforeItQuitStaysReadAtItsNextStart)
{
    nim::NimScript::setDelay(nim::kTalkReceived, nim::kHoldMs); // cut short by the Cleanup's turn
    held.arm(nim::kTalkReceived);
    ASSERT_NO_FATAL_FAILURE(studentSends("read-then-quit"));
    ASSERT_TRUE(eventually([&] { return seen.count("text read-then-quit") == 1 && held.held(); }));
    nim::Client::Cleanup();
    held.open();
    nim::NimScript::setDelay(nim::kTalkReceived, 0);

    ASSERT_NO_FATAL_FAILURE(startProgram());
    // Anything the login brings comes before a text sent after it.
    ASSERT_NO_FATAL_FAILURE(studentSends("after-the-start"));
    ASSERT_TRUE(eventually([&] { return seen.count("text after-the-start") == 1; }));
    EXPECT_EQ(seen.count("text read-then-quit"), 1);
}

} // namespace
