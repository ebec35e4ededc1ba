// Messages and system messages for a program whose IM link to the local
// server's service (hosted in this process on 127.0.0.1) is cut for a
// moment, through a relay that ends the program's side and turns new
// connections away meanwhile: what was sent to the program reaches it once
// after the re-login, whether or not the server saw the connection end, and
// whether or not the program had read it before the cut.

#include "ImServer.h"
#include "SeenLines.h"

#include "platform/nim/NimClient.h"
#include "platform/nim/NimSysMsg.h"
#include "platform/nim/NimTalk.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/nim/remote/RemoteService.h"
#include "platform/nim/service/NimImRules.h"
#include "platform/nim/service/NimService.h"

#include "support/WriteGate.h"
#include "support/LinkCutRelay.h"
#include "support/QxTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

nim::NimService &hostedService()
{
    return nim::NimService::instance();
}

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
        const quint16 port = server->start();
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
        const int logins = seen.count("login 200");
        nim::SDKConfig config;
        ASSERT_TRUE(nim::Client::Init("k123456789", "", config));
        nim::Client::RegDisconnectCb([this] { seen.add("disconnect"); });
        nim::Client::RegReloginCb([this](const nim::LoginRes &r) {
            if (r.login_step == 3)
                seen.add("relogin " + std::to_string(r.res_code));
        });
        nim::Talk::RegReceiveCb([this](const nim::IMMessage &m) { seen.add("text " + m.msg_body); });
        nim::Talk::RegReceiveMessagesCb([this](const std::list<nim::IMMessage> &list) {
            for (const nim::IMMessage &m : list)
                seen.add("text " + m.msg_body);
        });
        nim::SystemMsg::RegSysmsgCb([this](const nim::SysMessage &m) { seen.add("request " + m.content); });
        nim::Client::Login("0123456789abcdef0123456789abcdef", "100001", "demo-password", [this](const nim::LoginRes &r) {
            if (r.login_step == 3)
                seen.add("login " + std::to_string(r.res_code));
        });
        ASSERT_TRUE(eventually([&] { return seen.count("login 200") == logins + 1; }));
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
    void letBackIn()
    {
        const int relogins = seen.count("relogin 200");
        relay->refuse(false);
        ASSERT_TRUE(eventually([&] { return seen.count("relogin 200") == relogins + 1; }));
    }

    std::unique_ptr<ImServer> server;
    std::unique_ptr<LinkCutRelay> relay;
    std::shared_ptr<nim::RemoteService> program;
    nim::NimPeer student;
    WriteGate held;
    Lines seen;
};

// A text or a friend request the student sends while the program's side is
// cut, with the server's side kept (the server hands it to a connection
// that leads nowhere) or closed (it waits for the next login); and one the
// program read just before a cut whose word that it has it never reached
// the service. Each shows once after the re-login, and is not brought again
// by the later cases' re-logins: a probe sent after the re-login comes after
// anything the re-login would bring.
TEST_F(RemoteLossDeliveryTest, WhatWasSentToTheProgramReachesItOnceAfterTheRelogin)
{
    struct Case {
        const char *what;
        LinkCutRelay::ServerSide side;
        bool readBeforeTheCut;
        bool friendRequest;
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
    };
    std::vector<std::string> shown;
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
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
