// The lesson room's entry through a short loss of the IM link, on the IM
// service the local server hosts (in this process, on 127.0.0.1): an entry,
// or its token, caught by the loss ends in the room, once, with the relay's
// entry signal.

#include "ChatRoomTestSupport.h"
#include "ImTestSupport.h"

#include "IMtool/module/nim_client_chatroom.h"
#include "ImServer.h"
#include "platform/nim/NimPluginIn.h"
#include "platform/nim/remote/RemoteService.h"
#include "platform/nim/service/NimService.h"
#include "support/HostedIm.h"
#include "support/WriteGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace chatroom_relink {

using nim_varorudez::ChatRoomCallback;
using nim_varorudez::QXChatRoomManager;
using nim_varorudez::QXLoginManager;

constexpr int64_t kDemoRoom = 1000000001; // the demo class's room
constexpr int kHeldMs = 10 * 60 * 1000;   // the service holds a task this long, or until released

nim::NimService &imService()
{
    return nim::NimService::instance();
}

// The program's IM layer (login and chat-room managers, the relay) on the
// remote link, signed in as the student 100002; the server can be stopped
// (the link drops) and started again on its port.
class ChatRoomRelinkTest : public ImTest, protected HostedIm
{
protected:
    void SetUp() override
    {
        ImTest::SetUp();
        imService().loadDemoData();
        startServer(0);
        ASSERT_NE(port, 0);
        linkProgram(port);
        nim::RemoteService::setBeforeWriteHook([this](const std::string &op) { gate.pass(op); });
        ChatRoomCallback::SetEntryRetryDelays({50, 100, 200, 400, 800});
        QXLoginManager::InitClient();
        QXChatRoomManager::Init();
        QXLoginManager::DoLogin("100002", "demo-password");
        ASSERT_TRUE(eventually([] { return status() == IMLoginInformation::kStatusLoggedIn; }));
    }
    void TearDown() override
    {
        nim::RemoteService::setBeforeWriteHook(nullptr);
        gate.open();
        imService().releaseDelayed();
        QXChatRoomManager::Uninit();
        ChatRoomCallback::SetEntryRetryDelays({1000, 2000, 4000, 8000, 16000});
        ImTest::TearDown();
        unlinkProgram();
    }
    // The relay told of one entry and no error, the student is in the room
    // once and the link wants it; then the room is left for the next case.
    void enteredOnceThenLeft(const ChatRoomReceiver &r)
    {
        const std::string entered = "info 200 " + std::to_string(kDemoRoom) + " 100002";
        ASSERT_TRUE(eventually([&] { return !r.starting("info").empty(); }));
        ASSERT_TRUE(probe(kDemoRoom + 1));
        EXPECT_EQ(r.starting("info"), std::vector<std::string>{entered});
        EXPECT_TRUE(r.starting("error").empty());
        EXPECT_EQ(presence("100002"), 1);
        EXPECT_EQ(program->rooms(), std::vector<int64_t>{kDemoRoom});

        QXChatRoomManager::Exit(kDemoRoom);
        ASSERT_TRUE(probe(kDemoRoom + 1));
        ASSERT_EQ(presence("100002"), 0);
    }
    static int presence(const std::string &account)
    {
        const std::vector<std::string> present = nim_chatroom::ChatRoomScript::present(kDemoRoom);
        return int(std::count(present.begin(), present.end(), account));
    }

    WriteGate gate;
};

// The student enters the lesson's room and the link drops while the entry,
// or its token, is on its way: held on the sender thread before its write,
// or written and held by the service. A lost entry is made by the re-login;
// a lost token is answered as failed and renewed by the relay, the renewal
// made while the link is still down going out once it is back; a re-login
// whose token the service refuses tells the relay of a failed entry, which
// it renews. Either way the room is entered once and the relay tells of the
// entry once.
TEST_F(ChatRoomRelinkTest, AnEntryOrItsTokenCaughtByALossEndsInTheRoomOnce)
{
    const char *const tokenOp = "nim_plugin_chatroom_request_enter_async";
    struct Case {
        const char *what;
        const char *op;
        bool written;          // the frame reached the service before the drop
        int reloginToken = 0;  // the service's answer to the re-login's token, when not a token
    };
    const std::vector<Case> table = {
        {"entry unwritten", "nim_chatroom_enter", false},
        {"entry unanswered", "nim_chatroom_enter", true},
        {"entry unwritten, the re-login's token timed out", "nim_chatroom_enter", false, 408},
        {"token unwritten", tokenOp, false},
        {"token unanswered", tokenOp, true},
    };
    const QString asked = QStringLiteral("IM ChatRoom聊天室模块，进入聊天室 room_id = %1").arg(kDemoRoom);
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        const bool token = std::string(c.op) != "nim_chatroom_enter";
        ChatRoomReceiver r;
        LogCapture log;
        auto arrived = std::make_shared<std::atomic<bool>>(false);
        if (c.written) {
            imService().setDelay(c.op, kHeldMs);
            imService().setBeforeQueued(c.op, [arrived] { *arrived = true; });
        } else {
            gate.arm(c.op);
        }
        QXChatRoomManager::Enter(kDemoRoom);
        ASSERT_TRUE(eventually([&] { return c.written ? arrived->load() : gate.held(); }));

        server.reset();
        ASSERT_TRUE(eventually([&] { return !program->linkUp(); }));
        gate.open();
        imService().setDelay(c.op, 0);
        imService().releaseDelayed();
        if (token) {
            // The relay renews the failed token while the link is down.
            ASSERT_TRUE(eventually([&] { return log.texts(asked).size() == 2; }));
        }
        if (c.reloginToken)
            imService().setNextResult(tokenOp, c.reloginToken, 1);
        startServer(port);
        ASSERT_NE(port, 0);

        enteredOnceThenLeft(r);
    }
}

// The token came back, but the link drops before the relay turns it into
// the entry (the callback thread still busy with an earlier answer). The
// entry, made with the lost connection's token on the link that is back
// (the service refuses it) or while the link is still down, ends in the room
// once, through the re-login.
TEST_F(ChatRoomRelinkTest, AnEntryMadeWithALostLinksTokenEndsInTheRoomOnce)
{
    for (bool backFirst : {true, false}) {
        SCOPED_TRACE(backFirst ? "made on the link that is back" : "made while the link is down");
        ChatRoomReceiver r;
        WriteGate callbacks; // holds the callback thread in an earlier answer
        callbacks.arm("busy");
        nim::PluginIn::ChatRoomRequestEnterAsync(kDemoRoom + 1, [&callbacks](int, const std::string &) {
            callbacks.pass("busy");
        });
        ASSERT_TRUE(eventually([&] { return callbacks.held(); }));
        QXChatRoomManager::Enter(kDemoRoom);
        ASSERT_TRUE(eventually([&] { return program->queuedDeliveries() == 1; })) << "the token's answer";

        server.reset();
        ASSERT_TRUE(eventually([&] { return !program->linkUp(); }));
        if (backFirst) {
            startServer(port);
            ASSERT_TRUE(eventually([&] { return program->linkUp(); }));
            callbacks.open();
        } else {
            callbacks.open();
            // The relay has made the entry once the loss's reports are through.
            ASSERT_TRUE(eventually([&] { return program->queuedDeliveries() == 0; }));
            startServer(port);
        }
        ASSERT_NE(port, 0);

        enteredOnceThenLeft(r);
    }
}

} // namespace chatroom_relink
