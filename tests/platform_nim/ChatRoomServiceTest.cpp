// The chat-room service: tokens, entry, presence notifications, messages,
// members, history, rights, demo rooms. Driven through the nim_chatroom calls
// the program uses, with peers acting in the same rooms.

#include "NimTestSupport.h"

#include "platform/nim/ChatRoom.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/NimJson.h"
#include "platform/nim/NimPluginIn.h"
#include "platform/nim/service/ChatRoomRules.h"
#include "platform/nim/service/NimService.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <thread>

using namespace nim;
using namespace nim_chatroom;

namespace {

const int64_t kRoom = 7001;

// Room that SetUp creates for every test, with "teacher" as its creator; the token, entry, message
// and rights tests all act in it.
class ChatRoomServiceTest : public NimTest
{
protected:
    // Registers three accounts whose cards carry a display name, then creates the room. It
    // initialises the IM client before the chat-room library and registers the recording callbacks
    // last.
    void SetUp() override
    {
        NimTest::SetUp();
        NimScript::addAccount("me", "pw", cardNamed("me", "我"));
        NimScript::addAccount("teacher", "pw", cardNamed("teacher", "王老师"));
        NimScript::addAccount("student", "pw", cardNamed("student", "李同学"));
        ChatRoomScript::addRoom(kRoom, "课堂", "teacher");
        ASSERT_TRUE(init());
        ASSERT_TRUE(ChatRoom::Init(""));
        registerCallbacks();
    }

    // Each callback adds one line to `seen`, and tests compare these lines with items(prefix). The
    // tests that call ChatRoom::Cleanup call this again after the new Init, because Cleanup drops
    // the registrations.
    void registerCallbacks()
    {
        ChatRoom::RegEnterCb([this](int64_t room, int step, int code, const ChatRoomInfo &info,
                                    const ChatRoomMemberInfo &me) {
            seen.add("enter " + std::to_string(room) + " " + std::to_string(step) + ":" + std::to_string(code));
            // Room and member info are kept only at step 5. Steps 1 to 4 leave roomInfo and myInfo
            // as they were, so tests read them after a full entry.
            if (step == 5) {
                std::lock_guard<std::mutex> lock(mutex);
                roomInfo = info;
                myInfo = me;
            }
        });
        ChatRoom::RegExitCb([this](int64_t, int code, int reason) {
            seen.add("exit " + std::to_string(code) + " reason " + std::to_string(reason));
        });
        // The line ends with the attachment, so acks can be told apart by what was sent. For
        // example, a send of "1" that the service accepts records "ack 200 1".
        ChatRoom::RegSendMsgAckCb([this](int64_t, int code, const ChatRoomMessage &msg) {
            seen.add("ack " + std::to_string(code) + " " + msg.msg_attach);
        });
        ChatRoom::RegReceiveMsgCb([this](int64_t, const ChatRoomMessage &msg) {
            seen.add("msg " + std::to_string(msg.msg_type) + " from " + msg.from_id);
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(msg);
        });
        // Records "note <id> <operator>><first target>". With no operator and no targets the line
        // becomes "note 313 >", as the injection test expects.
        ChatRoom::RegNotificationCb([this](int64_t, const ChatRoomNotification &n) {
            seen.add("note " + std::to_string(n.id) + " " + n.operator_id + ">"
                     + (n.target_ids.empty() ? std::string() : n.target_ids.front()));
        });
    }

    static UserNameCard cardNamed(const std::string &accid, const std::string &name)
    {
        UserNameCard c(accid);
        c.setName(name);
        c.setIcon("http://127.0.0.1/" + accid + ".png");
        return c;
    }

    // Login answers on the worker, so the online check is made only after the worker goes idle.
    void login()
    {
        Client::Login("key", "me", "pw", nullptr);
        ASSERT_TRUE(NimScript::waitIdle());
        ASSERT_TRUE(NimScript::programOnline());
    }

    // Token then entry; returns the token answer's code.
    int enter(int64_t room, bool *accepted = nullptr)
    {
        // The code stays -1 if the answer has not come by the time the worker is idle.
        int code = -1;
        std::string token;
        // The callback writes to these locals by reference. waitIdle must therefore have run it
        // before they are read.
        PluginIn::ChatRoomRequestEnterAsync(room, [&](int c, const std::string &t) {
            code = c;
            token = t;
        });
        EXPECT_TRUE(NimScript::waitIdle());
        // Only a 200 answer leads to Enter. Any other code, such as 404 for an unknown room, is
        // returned without an entry attempt.
        if (code == 200) {
            const bool ok = ChatRoom::Enter(room, token);
            if (accepted)
                *accepted = ok;
            EXPECT_TRUE(NimScript::waitIdle());
            if (ok) {
                // A second Enter with the token that was just used must be refused, because each
                // token buys a single entry.
                EXPECT_FALSE(ChatRoom::Enter(room, token)) << "a token is good for one entry";
            }
        }
        return code;
    }

    // Keeps the recorded order. A prefix also matches longer ids: "note 30" matches 301, 305 and
    // 306 but not 313, and "enter 7002" matches every step for that room.
    std::vector<std::string> items(const std::string &prefix) const
    {
        std::vector<std::string> out;
        for (const std::string &s : seen.items()) {
            if (s.compare(0, prefix.size(), prefix) == 0)
                out.push_back(s);
        }
        return out;
    }

    // Every callback line in arrival order. The test compares it whole or by prefix.
    Seen seen;
    // Guards the three fields below, which the callbacks write on the library's thread.
    std::mutex mutex;
    ChatRoomInfo roomInfo;
    ChatRoomMemberInfo myInfo;
    std::vector<ChatRoomMessage> received;
};

} // namespace

TEST_F(ChatRoomServiceTest, TokenVerdicts)
{
    // Before login, the token request answers 20001 without looking at the room.
    EXPECT_EQ(enter(kRoom), 20001) << "not logged in";
    login();
    EXPECT_EQ(enter(9999), 404) << "unknown room";
    // Forces the next token request to answer 408 instead of 200.
    NimScript::setNextResult("nim_plugin_chatroom_request_enter_async", 408);
    EXPECT_EQ(enter(kRoom), 408);
    // Room 9999 answered 404 above. With auto-creation on, the same request yields a token and the
    // entry creates the room.
    ChatRoomScript::setAutoCreateRooms(true);
    bool accepted = false;
    EXPECT_EQ(enter(9999, &accepted), 200);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(ChatRoomScript::room(9999).creator_id, "me") << "made at the first entry, the entrant as creator";
    EXPECT_EQ(myInfo.type, kNIMChatRoomMemberTypeCreator);
    // Enter refuses a token the service never issued and returns false.
    EXPECT_FALSE(ChatRoom::Enter(kRoom, "made-up")) << "an unknown token";
}

TEST_F(ChatRoomServiceTest, EntryStepsThenPresenceForEveryone)
{
    login();
    // A second client logged in as "teacher" that acts in the same rooms as the program.
    RoomPeer teacher(NimScript::peer("teacher", kNIMClientTypePC));
    teacher.enterRoom(kRoom);
    // Waiting for the teacher's own 301 puts it in the room first, so the notes recorded later are
    // the program's own.
    ASSERT_TRUE(teacher.waitForNotification(301, "teacher"));
    bool accepted = false;
    ASSERT_EQ(enter(kRoom, &accepted), 200);
    ASSERT_TRUE(accepted);
    // The five entry steps arrive in order, each with 200.
    EXPECT_EQ(items("enter"), (std::vector<std::string>{"enter 7001 1:200", "enter 7001 2:200", "enter 7001 3:200",
                                                        "enter 7001 4:200", "enter 7001 5:200"}));
    EXPECT_EQ(roomInfo.name, "课堂");
    EXPECT_EQ(roomInfo.creator_id, "teacher");
    EXPECT_EQ(myInfo.account_id, "me");
    EXPECT_EQ(myInfo.nick, "我");
    // An entered member reports state 1. The absent student in the members test reports 0.
    EXPECT_EQ(myInfo.state, 1);
    // The entrant hears its own 301, as a message of type 5 and as a notification.
    EXPECT_EQ(items("note"), std::vector<std::string>{"note 301 me>me"});
    EXPECT_EQ(items("msg"), std::vector<std::string>{"msg 5 from me"});
    ChatRoomNotification n;
    // The type-5 message carries the notification in its attachment, including the entrant's nick.
    ASSERT_TRUE(ChatRoomNotification::Parse(received.at(0).msg_attach, &n));
    EXPECT_EQ(n.target_nicks, std::vector<std::string>{"我"});
    ASSERT_TRUE(teacher.waitForNotification(301, "me"));
    EXPECT_EQ(ChatRoomScript::present(kRoom), (std::vector<std::string>{"me", "teacher"}));

    // A scripted result applies at step 5 and leaves the member outside.
    ChatRoomScript::addRoom(7002, "b", "teacher");
    // Forces the entry call itself to answer 13003. The token request still gives 200, and only
    // step 5 carries the failure.
    NimScript::setNextResult("nim_chatroom_enter", 13003);
    ASSERT_EQ(enter(7002), 200);
    EXPECT_EQ(items("enter 7002 5"), std::vector<std::string>{"enter 7002 5:13003"});
    EXPECT_TRUE(ChatRoomScript::present(7002).empty());

    // With entry refused, Enter returns false and no step is reported. The count of 5 comes only
    // from the earlier 7002 attempt.
    NimScript::refuse("nim_chatroom_enter");
    bool refused = true;
    ASSERT_EQ(enter(7002, &refused), 200);
    EXPECT_FALSE(refused);
    EXPECT_EQ(items("enter 7002").size(), 5u) << "a refused entry has no steps";
}

TEST_F(ChatRoomServiceTest, MessagesReachTheOthersStampedByTheServiceAndStayForHistory)
{
    login();
    // With the clock fixed, the service's stamp is known in advance: the student sees timetag
    // 1700000000123.
    NimScript::setClock([] { return int64_t(1700000000123); });
    RoomPeer student(NimScript::peer("student", kNIMClientTypePC));
    student.enterRoom(kRoom);
    ASSERT_EQ(enter(kRoom), 200);

    ChatRoomMessage msg;
    msg.msg_type = 100;
    msg.msg_attach = "1";
    // Sender fields set by the program are overwritten with the logged-in account's id, nick and
    // icon.
    msg.from_id = "forged";
    msg.from_nick = "forged";
    msg.client_msg_id = "c1";
    ChatRoom::SendMsg(kRoom, msg.ToJson());
    ASSERT_TRUE(student.waitForMessage([](const ChatRoomMessage &m) { return m.msg_attach == "1"; }));
    const ChatRoomMessage got = student.receivedMessages().back();
    EXPECT_EQ(got.from_id, "me");
    EXPECT_EQ(got.from_nick, "我");
    EXPECT_EQ(got.from_avatar, "http://127.0.0.1/me.png");
    EXPECT_EQ(got.timetag, 1700000000123);
    // The client's message id passes through unchanged.
    EXPECT_EQ(got.client_msg_id, "c1");
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(items("ack"), std::vector<std::string>{"ack 200 1"});
    // The sender gets only its ack, never a receive callback for its own message.
    EXPECT_EQ(items("msg 100").size(), 0u) << "the sender does not receive its own message";

    student.sendRoomMsg(kRoom, 0, "hi");
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(items("msg 0"), std::vector<std::string>{"msg 0 from student"});

    // History: the newest `limit` before the start, oldest first.
    std::vector<std::string> history;
    ChatRoomGetMsgHistoryParameters q;
    // With limit 1, only the newest message before the start comes back, which is "hi". With limit
    // 0, all come back oldest first, "1" then "hi". The two answers arrive in the order they were
    // asked, giving {"200","hi","1","hi"}.
    q.limit = 1;
    ChatRoom::GetMessageHistoryOnlineAsync(kRoom, q, [&](int64_t, int code, const std::list<ChatRoomMessage> &list) {
        history.push_back(std::to_string(code));
        for (const ChatRoomMessage &m : list)
            history.push_back(m.msg_attach);
    });
    // q is changed after the first call was made, yet the first answer still holds one message.
    // The parameters are therefore taken when each call is made.
    q.limit = 0;
    ChatRoom::GetMessageHistoryOnlineAsync(kRoom, q, [&](int64_t, int, const std::list<ChatRoomMessage> &list) {
        for (const ChatRoomMessage &m : list)
            history.push_back(m.msg_attach);
    });
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(history, (std::vector<std::string>{"200", "hi", "1", "hi"}));

    // Outside the room nothing is delivered.
    ChatRoom::Exit(kRoom);
    ChatRoom::SendMsg(kRoom, msg.ToJson());
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(items("ack").back(), "ack 403 1");
    EXPECT_EQ(items("exit"), std::vector<std::string>{"exit 200 reason 0"});
    EXPECT_TRUE(student.waitForNotification(302, "me"));
}

TEST_F(ChatRoomServiceTest, MembersByTypeAndById)
{
    login();
    // Adding the room again with {"student"} lists the student as a member who is absent. The
    // default query returns him with type 2 and state 0, beside the teacher.
    ChatRoomScript::addRoom(kRoom, "课堂", "teacher", {"student"});
    RoomPeer teacher(NimScript::peer("teacher", kNIMClientTypePC));
    teacher.enterRoom(kRoom);
    ASSERT_EQ(enter(kRoom), 200);
    std::vector<std::string> got;
    auto collect = [&](int64_t, int code, const std::list<ChatRoomMemberInfo> &list) {
        std::string line = std::to_string(code) + ":";
        for (const ChatRoomMemberInfo &m : list)
            line += " " + m.account_id + "/" + std::to_string(m.type) + "/" + std::to_string(m.state);
        got.push_back(line);
    };
    ChatRoomGetMembersParameters fixed;
    // Default parameters return "student" and "teacher", not the entrant "me". Type 1 returns only
    // "me", and limit 1 keeps only the first of the default list.
    ChatRoom::GetMembersOnlineAsync(kRoom, fixed, collect);
    ChatRoomGetMembersParameters others;
    others.type = 1;
    ChatRoom::GetMembersOnlineAsync(kRoom, others, collect);
    fixed.limit = 1;
    ChatRoom::GetMembersOnlineAsync(kRoom, fixed, collect);
    // Unknown ids are dropped, so only "teacher" comes back. An empty id list still answers 200
    // with no members.
    ChatRoom::GetMemberInfoByIDsAsync(kRoom, {"teacher", "nobody"}, collect);
    ChatRoom::GetMemberInfoByIDsAsync(kRoom, {}, collect);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(got, (std::vector<std::string>{"200: student/2/0 teacher/1/1", "200: me/0/1", "200: student/2/0",
                                             "200: teacher/1/1", "200:"}));
}

TEST_F(ChatRoomServiceTest, OnlyCreatorAndManagersKickAndMute)
{
    login();
    RoomPeer teacher(NimScript::peer("teacher", kNIMClientTypePC));
    RoomPeer student(NimScript::peer("student", kNIMClientTypePC));
    teacher.enterRoom(kRoom);
    student.enterRoom(kRoom);
    ASSERT_EQ(enter(kRoom), 200);

    std::vector<int> codes;
    // "me" is an ordinary member here. Kick and mute both answer 403, and nothing changes in
    // presence or in the student's mute flag.
    ChatRoom::KickMemberAsync(kRoom, "student", "", [&](int64_t, int code) { codes.push_back(code); });
    ChatRoomSetMemberAttributeParameters mute;
    mute.account_id = "student";
    mute.attribute = kNIMChatRoomMemberAttributeMuteList;
    mute.opt = true;
    ChatRoom::SetMemberAttributeOnlineAsync(kRoom, mute,
                                            [&](int64_t, int code, const ChatRoomMemberInfo &) { codes.push_back(code); });
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(codes, (std::vector<int>{403, 403}));
    EXPECT_EQ(ChatRoomScript::present(kRoom), (std::vector<std::string>{"me", "student", "teacher"}));
    ChatRoomMemberInfo m;
    ASSERT_TRUE(ChatRoomScript::member(kRoom, "student", &m));
    EXPECT_FALSE(m.is_muted);

    // The creator mutes and unmutes the student, then removes "me" with the reason text "bye".
    teacher.setMuted(kRoom, "student", true);
    teacher.setMuted(kRoom, "student", false);
    teacher.kick(kRoom, "me", "bye");
    // The student hearing 313 about "me" shows the kick went through before the program's lines
    // are checked.
    ASSERT_TRUE(student.waitForNotification(313, "me"));
    ASSERT_TRUE(NimScript::waitIdle());
    // The program heard 305 and 306 while present. After the kick it gets only the exit callback,
    // with reason 2.
    EXPECT_EQ(items("note 30"), (std::vector<std::string>{"note 301 me>me", "note 305 teacher>student",
                                                          "note 306 teacher>student"}));
    EXPECT_EQ(items("exit"), std::vector<std::string>{"exit 200 reason 2"});
    EXPECT_EQ(items("note 313").size(), 0u) << "the one removed hears its exit, not the notification";
    EXPECT_TRUE(student.waitForNotification(305, "student"));
    EXPECT_EQ(ChatRoomScript::present(kRoom), (std::vector<std::string>{"student", "teacher"}));
    // The teacher tries to remove itself, the creator. Its own inbox must show a kick answer
    // containing error code 403.
    teacher.kick(kRoom, "teacher");
    ASSERT_TRUE(teacher.peer().waitFor([](const NimInboxEntry &e) {
        return e.kind == "nim_chatroom_kick_member_async" && e.json.find("\"error_code\":403") != std::string::npos;
    }, kEventDeadlineMs)) << "nobody removes the creator";
}

TEST_F(ChatRoomServiceTest, AMutedRoomRefusesOrdinaryMembersChatButNotControls)
{
    login();
    RoomPeer teacher(NimScript::peer("teacher", kNIMClientTypePC));
    RoomPeer student(NimScript::peer("student", kNIMClientTypePC));
    teacher.enterRoom(kRoom);
    student.enterRoom(kRoom);
    ASSERT_EQ(enter(kRoom), 200);

    // Only the creator and managers mute the room.
    std::vector<int> codes;
    // An ordinary member cannot mute the room and gets 403.
    ChatRoom::SetRoomMuteAsync(kRoom, true, [&](int64_t, int code) { codes.push_back(code); });
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(codes, std::vector<int>{403});
    teacher.setRoomMute(kRoom, true);
    // The teacher's own 200 answer is awaited, so the room is muted before the program sends.
    ASSERT_TRUE(teacher.peer().waitFor([](const NimInboxEntry &e) {
        return e.kind == "nim_chatroom_set_room_mute_async" && e.json.find("\"error_code\":200") != std::string::npos;
    }, kEventDeadlineMs));

    // Text, a picture and a flower are refused; a lesson control passes; the
    // creator still talks.
    struct Sent {
        int type;
        const char *attach;
        int code;
    };
    // Each entry gives a type, attachment and expected ack code, and the acks must arrive in this
    // order. The two custom messages differ only in their attachment yet get 13006 and 200.
    const std::vector<Sent> sent{{kNIMChatRoomMsgTypeText, "t", 13006},
                                 {kNIMChatRoomMsgTypeImage, "{}", 13006},
                                 {kNIMChatRoomMsgTypeCustom, "1", 13006},
                                 {kNIMChatRoomMsgTypeCustom, "{\"Msg_type\":11,\"Status\":1}", 200}};
    for (const Sent &m : sent) {
        ChatRoomMessage msg;
        msg.msg_type = m.type;
        msg.msg_attach = m.attach;
        ChatRoom::SendMsg(kRoom, msg.ToJson());
    }
    teacher.sendRoomMsg(kRoom, kNIMChatRoomMsgTypeText, "老师说");
    // The student receiving the teacher's text shows that the creator still talks in a muted room.
    ASSERT_TRUE(student.waitForMessage([](const ChatRoomMessage &m) { return m.msg_attach == "老师说"; }));
    ASSERT_TRUE(NimScript::waitIdle());
    std::vector<std::string> expected;
    for (const Sent &m : sent)
        expected.push_back("ack " + std::to_string(m.code) + " " + m.attach);
    EXPECT_EQ(items("ack"), expected);

    // Lifted: the room talks again, but a member on the mute list does not.
    teacher.setRoomMute(kRoom, false);
    teacher.setMuted(kRoom, "me", true);
    ASSERT_TRUE(student.waitForNotification(305, "me"));
    ChatRoomMessage text;
    text.msg_type = kNIMChatRoomMsgTypeText;
    text.msg_attach = "still muted";
    ChatRoom::SendMsg(kRoom, text.ToJson());
    student.sendRoomMsg(kRoom, kNIMChatRoomMsgTypeText, "free");
    ASSERT_TRUE(teacher.waitForMessage([](const ChatRoomMessage &m) { return m.msg_attach == "free"; }));
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(items("ack").back(), "ack 13004 still muted");
}

TEST_F(ChatRoomServiceTest, BuiltInDemoRoomsAndAutoCreation)
{
    // Loads the built-in rooms and accounts. The demo account "100002" then logs in with any
    // password.
    NimScript::loadDemoData();
    Client::Login("key", "100002", "any", nullptr);
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(enter(20001), 200);
    EXPECT_EQ(roomInfo.name, "初二数学");
    EXPECT_EQ(myInfo.nick, "李同学");
    std::vector<std::string> history;
    ChatRoom::GetMessageHistoryOnlineAsync(20001, ChatRoomGetMsgHistoryParameters(),
                                           [&](int64_t, int, const std::list<ChatRoomMessage> &list) {
                                               for (const ChatRoomMessage &m : list)
                                                   history.push_back(m.from_nick + ":" + m.msg_attach);
                                           });
    ASSERT_TRUE(NimScript::waitIdle());
    // Default history parameters return the room's three seeded messages, oldest first.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history.front(), "王老师:同学们好，今天讲一次函数。");
    // Room 424242 is not in the demo data, yet entry succeeds: demo data turns on creation of
    // unknown rooms.
    EXPECT_EQ(enter(424242), 200) << "any class's room works when the client runs alone";

    // A broken rooms section in the working directory falls back to the built-in data.
    QFile file(path(QStringLiteral("nim-demo.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"rooms": {"x1": {"creator": "a"}}})");
    file.close();
    EXPECT_FALSE(NimScript::loadDemoData());
    EXPECT_TRUE(ChatRoomScript::hasRoom(20001));
}

TEST_F(ChatRoomServiceTest, InjectionsReachTheProgramsCallbacksAsTheyStand)
{
    int condition = -1;
    ChatRoom::RegLinkConditionCb([&](int64_t, int c) { condition = c; });
    ChatRoomMessage msg;
    msg.msg_type = 100;
    // The length 13 keeps the trailing NUL byte inside the string.
    msg.msg_attach = std::string("{\"Msg_type\":\0", 13);
    // Injects straight into the program's callbacks without any entry or login.
    ChatRoomScript::roomMessage(kRoom, msg);
    ChatRoomNotification n;
    n.id = 313;
    ChatRoomScript::roomNotification(kRoom, n);
    ChatRoomScript::linkCondition(kRoom, kNIMChatRoomLinkConditionDead);
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].msg_attach, msg.msg_attach) << "NUL bytes survive the trip";
    EXPECT_EQ(items("note"), std::vector<std::string>{"note 313 >"});
    // The dead link condition reaches the program's callback as 2.
    EXPECT_EQ(condition, 2);

    // The chat-room library is its own: the IM client's Cleanup leaves it be.
    Client::Cleanup();
    ChatRoomScript::roomMessage(kRoom, msg);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(received.size(), 2u);

    // After its own Cleanup the registrations are gone; Init is needed again.
    ChatRoom::Cleanup();
    EXPECT_FALSE(ChatRoomScript::programInitialised());
    ChatRoomScript::roomMessage(kRoom, msg);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(received.size(), 2u);
}

// The program's last room requests (a lecturer's "3", a mute, a kick, its
// own exit) still waiting for the worker when it cleans the library up: the
// others get what it asked, in order before its leave notice; nothing of
// them comes back to the program, not even to a session begun at once.
TEST_F(ChatRoomServiceTest, WhatAMemberAskedBeforeTheCleanupReachesTheOthersBeforeHisLeave)
{
    login();
    // The student's view of the room: entries after his own entry, the
    // type-5 copies of notifications left out.
    auto studentSaw = [](const RoomPeer &student, size_t from) {
        std::vector<std::string> out;
        const std::vector<NimInboxEntry> inbox = student.inbox();
        for (size_t i = from; i < inbox.size(); ++i) {
            Json::Value v;
            EXPECT_TRUE(json::parseObject(inbox[i].json, &v)) << inbox[i].json;
            const std::string &kind = inbox[i].kind;
            if (kind == kRoomRegReceive && v["msg"]["msg_type"].asInt() != kNIMChatRoomMsgTypeNotification)
                out.push_back("msg " + v["msg"]["msg_attach"].asString() + " from " + v["msg"]["from_id"].asString());
            else if (kind == kRoomRegNotification)
                out.push_back("note " + std::to_string(v["notification"]["id"].asInt()) + " "
                              + v["notification"]["target_ids"][0].asString());
            else if (kind == kRoomRegExit)
                out.push_back("exit reason " + std::to_string(v["reason"].asInt()));
            else if (kind == kRoomRegSendAck)
                out.push_back("ack " + std::to_string(v["error_code"].asInt()));
        }
        return out;
    };
    // Builds the JSON of a custom message carrying the given attachment.
    auto text = [](const std::string &attach) {
        ChatRoomMessage m;
        m.msg_type = kNIMChatRoomMsgTypeCustom;
        m.msg_attach = attach;
        return m.ToJson();
    };
    ChatRoomSetMemberAttributeParameters mute;
    mute.account_id = "student";
    mute.attribute = kNIMChatRoomMemberAttributeMuteList;
    mute.opt = true;
    struct Case {
        const char *op; // delayed, so that it still waits when the clean-up comes
        std::function<void(int64_t room)> ask;
        // What the student sees, ending with the answer to his own text afterwards.
        std::vector<std::string> studentSees;
    };
    // For each held request, the student sees its effect, then the program's 302 leave where it is
    // still present. The last line is the answer to his own "after": 13004 after the mute-list
    // change, 13006 after the room mute, and 403 after the kick, since he is out by then.
    const std::vector<Case> cases{
        {"nim_chatroom_send_msg", [&](int64_t room) { ChatRoom::SendMsg(room, text("{\"Msg_type\":3}")); },
         {"msg {\"Msg_type\":3} from me", "note 302 me", "ack 200"}},
        {"nim_chatroom_set_member_attribute_async",
         [&](int64_t room) {
             ChatRoom::SetMemberAttributeOnlineAsync(room, mute, [&](int64_t, int, const ChatRoomMemberInfo &) {
                 seen.add("answer");
             });
         },
         {"note 305 student", "note 302 me", "ack 13004"}},
        {"nim_chatroom_set_room_mute_async",
         [&](int64_t room) { ChatRoom::SetRoomMuteAsync(room, true, [&](int64_t, int) { seen.add("answer"); }); },
         {"note 302 me", "ack 13006"}},
        {"nim_chatroom_kick_member_async",
         [&](int64_t room) { ChatRoom::KickMemberAsync(room, "student", "", [&](int64_t, int) { seen.add("answer"); }); },
         {"exit reason 2", "ack 403"}},
        {"nim_chatroom_exit", [](int64_t room) { ChatRoom::Exit(room); }, {"note 302 me", "ack 200"}},
    };
    // Each case gets a fresh room, 8001 to 8005, so the send case uses 8001. The history check
    // after the loop reads that room.
    int64_t room = 8000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        ++room;
        ChatRoomScript::addRoom(room, "课堂", "teacher", {"me"});
        RoomPeer student(NimScript::peer("student", kNIMClientTypePC));
        student.enterRoom(room);
        ASSERT_TRUE(student.waitForNotification(301, "student"));
        // Each iteration enters again, because the previous case's Cleanup left the program
        // outside.
        ASSERT_EQ(enter(room), 200);
        ASSERT_TRUE(student.waitForNotification(301, "me"));
        ASSERT_TRUE(NimScript::waitIdle());
        // Marks where this case begins in the student's inbox and in `seen`, so only its own
        // effects are compared.
        const size_t from = student.inbox().size();
        const size_t seenBefore = seen.size();

        // Holds the request on the worker, so it is still queued when Cleanup runs.
        NimScript::setDelay(c.op, kHoldMs);
        c.ask(room);
        ChatRoom::Cleanup();
        // A new session at once, listening before the held answer comes.
        ASSERT_TRUE(ChatRoom::Init(""));
        registerCallbacks();
        NimScript::releaseDelayed();
        ASSERT_TRUE(NimScript::waitIdle());
        // Resets the delay so the student's "after" and its answer are not held.
        NimScript::setDelay(c.op, 0);
        student.sendRoomMsg(room, kNIMChatRoomMsgTypeText, "after");
        ASSERT_TRUE(NimScript::waitIdle());

        EXPECT_EQ(studentSaw(student, from), c.studentSees);
        // On failure, the message prints the last line that reached the program.
        EXPECT_EQ(seen.size(), seenBefore) << "nothing reaches the program: " << seen.items().back();
        const std::vector<std::string> present = ChatRoomScript::present(room);
        // In every case the program ends up outside the room.
        EXPECT_EQ(std::count(present.begin(), present.end(), "me"), 0);
    }
    // Room 8001 holds only the "3" and the student's "after".
    EXPECT_EQ(ChatRoomScript::history(8001).size(), 2u) << "the \"3\" is kept, with the student's text after it";
}

// An entry made while another thread cleans the chat room up: the entry
// predates the clean-up, but its turn on the worker comes after it. He must
// not be put back into the room then, where no leave would ever follow.
TEST_F(ChatRoomServiceTest, AnEntryWhoseTurnComesAfterTheCleanupLeavesNoOneBehind)
{
    login();
    RoomPeer student(NimScript::peer("student", kNIMClientTypePC));
    student.enterRoom(kRoom);
    ASSERT_TRUE(student.waitForNotification(301, "student"));
    int code = -1;
    std::string token;
    // The token is obtained before the hook is set, so only Enter is affected.
    PluginIn::ChatRoomRequestEnterAsync(kRoom, [&](int c, const std::string &t) {
        code = c;
        token = t;
    });
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(code, 200);

    // The clean-up slips in between the entry being made and its turn being queued.
    bool cleanedUp = false;
    // Runs inside Enter, before its turn is queued. The Cleanup on another thread is joined, so it
    // has finished before the entry's turn is queued.
    NimService::instance().setBeforeQueued("nim_chatroom_enter", [&] {
        std::thread([] { ChatRoom::Cleanup(); }).join();
        cleanedUp = true;
    });
    // Enter itself still reports acceptance; the check is on what the service did afterwards.
    ASSERT_TRUE(ChatRoom::Enter(kRoom, token));
    ASSERT_TRUE(cleanedUp);
    ASSERT_TRUE(NimScript::waitIdle());

    // Only the student remains, and no notice about "me" reached him, neither an entry nor a
    // leave.
    EXPECT_EQ(ChatRoomScript::present(kRoom), std::vector<std::string>{"student"});
    for (const ChatRoomNotification &n : student.notifications())
        EXPECT_TRUE(n.target_ids.empty() || n.target_ids.front() != "me") << "notice " << n.id << " about me";
}
