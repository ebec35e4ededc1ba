// The IM link to the local server's IM service (hosted in this process on
// 127.0.0.1): every request it accepted gets one answer, its reply, a
// failure when the link goes before the reply, or the service's refusal; and
// the re-login enters again the rooms still wanted, one whose entry was on
// its way too, and only those.

#include "ImServer.h"
#include "SeenLines.h"

#include "platform/nim/ChatRoom.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/NimNos.h"
#include "platform/nim/NimPluginIn.h"
#include "platform/nim/NimTalk.h"
#include "platform/nim/remote/RemoteService.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/service/NimService.h"

#include "support/QxTestEnv.h"
#include "support/HostedIm.h"
#include "support/WriteGate.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int64_t kDemoRoom = 1000000001; // the demo class's room; the teacher 100001 created it
constexpr int kHeldMs = 10 * 60 * 1000;   // the service holds a task this long, or until released

nim::NimService &imService()
{
    return nim::NimService::instance();
}

// The program's IM layer on the remote link, signed in as the teacher; the
// server can be stopped (the link drops) and started again on its port.
class RemoteAnswersTest : public QxTempDirTest, protected HostedIm
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        imService().reset();
        imService().loadDemoData(); // the built-in demo data
        startServer(0);
        ASSERT_NE(port, 0);
        linkProgram(port);
        nim::RemoteService::setBeforeWriteHook([this](const std::string &op) {
            written.add(op);
            gate.pass(op);
        });

        nim::SDKConfig config;
        ASSERT_TRUE(nim::Client::Init("k123456789", "", config));
        nim::Client::RegDisconnectCb([this] { seen.add("disconnect"); });
        nim::Client::RegReloginCb([this](const nim::LoginRes &r) {
            if (r.login_step == 3 || r.res_code != nim::kNIMResSuccess)
                seen.add("relogin " + std::to_string(r.res_code));
        });
        nim::Talk::RegSendMsgCb([this](const nim::SendMessageArc &a) {
            seen.add("ack " + a.client_msg_id + " " + std::to_string(a.rescode));
        });
        nim::Client::Login("0123456789abcdef0123456789abcdef", "100001", "demo-password",
                           [this](const nim::LoginRes &r) {
                               if (r.login_step == 3 || r.res_code != nim::kNIMResSuccess)
                                   seen.add("login " + std::to_string(r.res_code));
                           });
        ASSERT_TRUE(eventually([this] { return seen.count("login 200") == 1; }));
    }
    void TearDown() override
    {
        nim::RemoteService::setBeforeWriteHook(nullptr);
        gate.open();
        imService().releaseDelayed();
        unlinkProgram();
        QxTempDirTest::TearDown();
    }
    // The server stops (the link drops) and comes back on its port; the
    // program signs in again.
    void restartServer()
    {
        const int relogins = seen.count("relogin 200");
        server.reset();
        startServer(port);
        ASSERT_NE(port, 0);
        ASSERT_TRUE(eventually([&] { return seen.count("relogin 200") == relogins + 1; }));
    }
    void sendText(const std::string &clientMsgId)
    {
        nim::Talk::SendMsg(nim::Talk::CreateTextMessage("100002", nim::kNIMSessionTypeP2P, clientMsgId, "hello",
                                                        nim::MessageSetting()));
    }
    void upload(const std::string &name)
    {
        const QString file = path(QString::fromStdString(name) + QStringLiteral(".png"));
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(file));
        nim::NOS::UploadResource(file.toStdString(), [this, name](nim::NIMResCode code, const std::string &) {
            seen.add("upload " + name + " " + std::to_string(code));
        });
    }

    // The lesson room's library, with its entry and exit callbacks noted.
    void initRooms()
    {
        ASSERT_TRUE(nim_chatroom::ChatRoom::Init(""));
        nim_chatroom::ChatRoom::RegEnterCb([this](int64_t room, nim_chatroom::NIMChatRoomEnterStep step, int code,
                                                  const nim_chatroom::ChatRoomInfo &,
                                                  const nim_chatroom::ChatRoomMemberInfo &) {
            if (step == nim_chatroom::kNIMChatRoomEnterStepRoomAuthOver)
                seen.add("entered " + std::to_string(room) + " " + std::to_string(code));
        });
        nim_chatroom::ChatRoom::RegExitCb([this](int64_t room, int code, int) {
            seen.add("exit " + std::to_string(room) + " " + std::to_string(code));
        });
    }
    // Two answers in a row: whatever the service was asked before the first
    // (the service answers in order) has been answered by the second's.
    void probe(const std::string &name)
    {
        for (const std::string &text : {name + "-1", name + "-2"}) {
            sendText(text);
            ASSERT_TRUE(eventually([&] { return seen.count("ack " + text + " 200") == 1; }));
        }
    }

    WriteGate gate;
    Lines seen;    // callbacks
    Lines written; // operations the sender handed to the connection
};

// A text and a picture's upload, accepted on a working link that drops
// before the reply: the frame still held on the sender thread, or written
// and held by the service. Each is answered once, with the connection error,
// where the program looks for its answer (the send acknowledgement, the
// upload's callback); nothing more comes for it once the link is back.
TEST_F(RemoteAnswersTest, ARequestWhoseLinkDropsBeforeItsReplyIsAnsweredOnceAsFailed)
{
    struct Case {
        const char *what;
        const char *op;
        bool written; // the frame reached the service before the drop
    };
    const std::vector<Case> table = {
        {"text-unwritten", "nim_talk_send_msg", false},
        {"upload-unwritten", "nim_nos_upload", false},
        {"text-unanswered", "nim_talk_send_msg", true},
        {"upload-unanswered", "nim_nos_upload", true},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        const bool text = std::string(c.op) == "nim_talk_send_msg";
        const std::string failed = text ? std::string("ack ") + c.what + " 415" : std::string("upload ") + c.what + " 415";
        const std::string answered = text ? std::string("ack ") + c.what + " 200" : std::string("upload ") + c.what + " 200";

        auto arrived = std::make_shared<std::atomic<bool>>(false);
        if (c.written) {
            imService().setDelay(c.op, kHeldMs);
            imService().setBeforeQueued(c.op, [arrived] { *arrived = true; });
        } else {
            gate.arm(c.op);
        }
        if (text)
            sendText(c.what);
        else
            upload(c.what);
        ASSERT_TRUE(eventually([&] { return c.written ? arrived->load() : gate.held(); }));

        const int drops = seen.count("disconnect");
        server->stop();
        ASSERT_TRUE(eventually([&] { return seen.count("disconnect") == drops + 1; }));
        EXPECT_TRUE(eventually([&] { return seen.count(failed) == 1; }));

        // The held frame goes on after the loss, the held task falls due.
        gate.open();
        imService().setDelay(c.op, 0);
        imService().releaseDelayed();
        restartServer();
        // A text sent on the new link is answered after anything the old
        // request could still bring.
        const std::string after = std::string(c.what) + "-after";
        sendText(after);
        ASSERT_TRUE(eventually([&] { return seen.count("ack " + after + " 200") == 1; }));
        EXPECT_EQ(seen.count(failed), 1);
        EXPECT_EQ(seen.count(answered), 0);
    }
}

// A request asked while the link is down, which nothing will write, is
// answered at once, while the link is still down, once, with the connection
// error, where the program looks for its answer: a room's history and a
// picture's upload (their callbacks), as a text's send (its acknowledgement)
// always was.
TEST_F(RemoteAnswersTest, ARequestAskedWhileTheLinkIsDownIsAnsweredAtOnceAsFailed)
{
    initRooms();
    struct Case {
        const char *what;
        std::function<void(const std::string &tag)> ask;
        std::string heard;  // what the callback notes first
        std::string failed; // and then
    };
    const std::vector<Case> table = {
        {"history",
         [this](const std::string &tag) {
             nim_chatroom::ChatRoomGetMsgHistoryParameters query;
             query.start_timetag = -1;
             query.limit = 20;
             nim_chatroom::ChatRoom::GetMessageHistoryOnlineAsync(
                 kDemoRoom, query,
                 [this, tag](int64_t at, int code, const std::list<nim_chatroom::ChatRoomMessage> &messages) {
                     seen.add(tag + " " + std::to_string(code) + " in " + std::to_string(at) + " with "
                              + std::to_string(messages.size()));
                 });
         },
         "history-down", " 415 in " + std::to_string(kDemoRoom) + " with 0"},
        {"upload", [this](const std::string &tag) { upload(tag); }, "upload upload-down", " 415"},
        {"text", [this](const std::string &tag) { sendText(tag); }, "ack text-down", " 415"},
    };
    const int drops = seen.count("disconnect");
    server->stop();
    ASSERT_TRUE(eventually([&] { return seen.count("disconnect") == drops + 1; }));
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        c.ask(std::string(c.what) + "-down");
        EXPECT_TRUE(eventually([&] { return seen.count(c.heard + c.failed) == 1; })) << "answered while down";
    }
    restartServer();
    probe("after-down");
    for (const Case &c : table)
        EXPECT_EQ(seen.starting(c.heard), 1) << c.what << " answered once";
}

// The re-login enters again the rooms the program was in, through a token
// round trip; a room left while its token is on the way stays left.
TEST_F(RemoteAnswersTest, ARoomLeftDuringTheReloginsTokenRoundTripIsNotEnteredAgain)
{
    initRooms();
    nim::PluginIn::ChatRoomRequestEnterAsync(kDemoRoom, [](int code, const std::string &token) {
        if (code == nim::kNIMResSuccess)
            nim_chatroom::ChatRoom::Enter(kDemoRoom, token);
    });
    const std::string entered = "entered " + std::to_string(kDemoRoom) + " 200";
    ASSERT_TRUE(eventually([&] { return seen.count(entered) == 1; }));
    ASSERT_EQ(program->rooms(), std::vector<int64_t>{kDemoRoom});

    // The re-login's token request held before its write; the room is left
    // meanwhile, then the token goes and its answer comes.
    gate.arm("nim_plugin_chatroom_request_enter_async");
    restartServer();
    ASSERT_TRUE(eventually([&] { return gate.held(); }));
    nim_chatroom::ChatRoom::Exit(kDemoRoom);
    EXPECT_TRUE(program->rooms().empty());
    gate.open();

    // Two answers in a row: the first comes after the token's answer (the
    // service answers in order), so the entry, had it been made, went before
    // the second request; the second's answer comes after the entry's.
    probe("probe");
    const std::vector<std::string> ops = written.all();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), std::string("nim_chatroom_enter")), 1) << "entered again";
    EXPECT_EQ(seen.count(entered), 1);
    EXPECT_TRUE(program->rooms().empty());
}

// A room's entry caught by a loss of the link (its frame held on the sender
// thread, or written and held by the service), or asked for while the link
// is down: the re-login makes it, once.
TEST_F(RemoteAnswersTest, AnEntryCaughtByALossIsMadeByTheReloginOnce)
{
    enum class Caught { Unwritten, Unanswered, WhileDown };
    struct Case {
        const char *what;
        Caught caught;
    };
    const std::vector<Case> table = {
        {"unwritten", Caught::Unwritten},
        {"unanswered", Caught::Unanswered},
        {"asked while the link is down", Caught::WhileDown},
    };
    initRooms();
    const std::string room = std::to_string(kDemoRoom);
    const std::string entered = "entered " + room + " 200";
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        // A token from the working link.
        Lines tokens;
        nim::PluginIn::ChatRoomRequestEnterAsync(kDemoRoom, [&tokens](int code, const std::string &token) {
            if (code == nim::kNIMResSuccess)
                tokens.add(token);
        });
        ASSERT_TRUE(eventually([&] { return !tokens.all().empty(); }));
        const int before = seen.count(entered);

        auto arrived = std::make_shared<std::atomic<bool>>(false);
        if (c.caught == Caught::Unwritten) {
            gate.arm("nim_chatroom_enter");
        } else if (c.caught == Caught::Unanswered) {
            imService().setDelay("nim_chatroom_enter", kHeldMs);
            imService().setBeforeQueued("nim_chatroom_enter", [arrived] { *arrived = true; });
        }
        const int drops = seen.count("disconnect");
        if (c.caught == Caught::WhileDown) {
            server->stop();
            ASSERT_TRUE(eventually([&] { return seen.count("disconnect") == drops + 1; }));
        }
        nim_chatroom::ChatRoom::Enter(kDemoRoom, tokens.all().front());
        if (c.caught != Caught::WhileDown) {
            ASSERT_TRUE(eventually([&] { return c.caught == Caught::Unwritten ? gate.held() : arrived->load(); }));
            server->stop();
            ASSERT_TRUE(eventually([&] { return seen.count("disconnect") == drops + 1; }));
        }
        // The held frame goes on to the lost link, the held task falls due
        // for a client that is gone.
        gate.open();
        imService().setDelay("nim_chatroom_enter", 0);
        imService().releaseDelayed();

        restartServer();
        ASSERT_TRUE(eventually([&] { return seen.count(entered) == before + 1; }));
        probe(std::string("entered-") + c.what);
        EXPECT_EQ(seen.count(entered), before + 1) << "entered twice";
        EXPECT_EQ(nim_chatroom::ChatRoomScript::present(kDemoRoom), std::vector<std::string>{"100001"});
        EXPECT_EQ(program->rooms(), std::vector<int64_t>{kDemoRoom});

        // Left for the next case.
        const int exits = seen.count("exit " + room + " 200");
        nim_chatroom::ChatRoom::Exit(kDemoRoom);
        ASSERT_TRUE(eventually([&] { return seen.count("exit " + room + " 200") == exits + 1; }));
    }
}

// A request with a callback that the service refuses (its error frame names
// the request) is answered once, with the service's code: an entry token,
// and a request of the chat-room library, whose answer names its room.
TEST_F(RemoteAnswersTest, ARequestTheServiceRefusesIsAnsweredOnceWithItsCode)
{
    initRooms();
    struct Case {
        const char *op;
        std::function<void(const std::string &tag)> ask;
    };
    const std::vector<Case> table = {
        {"nim_plugin_chatroom_request_enter_async",
         [this](const std::string &tag) {
             nim::PluginIn::ChatRoomRequestEnterAsync(kDemoRoom, [this, tag](int code, const std::string &) {
                 seen.add(tag + " " + std::to_string(code));
             });
         }},
        {"nim_chatroom_set_room_mute_async",
         [this](const std::string &tag) {
             nim_chatroom::ChatRoom::SetRoomMuteAsync(kDemoRoom, false, [this, tag](int64_t room, int code) {
                 seen.add(tag + " " + std::to_string(code) + " in " + std::to_string(room));
             });
         }},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.op);
        const std::string refused = std::string("refused ") + c.op;
        const std::string after = std::string("after ") + c.op;
        imService().refuse(c.op, 1);
        c.ask(refused);
        c.ask(after); // answered after the refusal
        ASSERT_TRUE(eventually([&] { return seen.starting(after) == 1; }));
        const bool room = std::string(c.op) != "nim_plugin_chatroom_request_enter_async";
        EXPECT_EQ(seen.count(refused + " 406" + (room ? " in " + std::to_string(kDemoRoom) : std::string())), 1)
            << "answered with the service's code";
        EXPECT_EQ(seen.starting(refused), 1) << "answered once";
    }
}

} // namespace
