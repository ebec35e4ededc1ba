// The lesson chat room end to end through the scripted stand-in: entry and
// its renewals, every lesson message both ways with peers in the room,
// members, rights, pictures, the flood guard and history, with a GUI-thread
// receiver connected as the lesson window connects.

#include "ChatRoomTestSupport.h"
#include "ImTestSupport.h"

#include "IMtool/module/nim_client_chatroom.h"
#include "LogHandler.h"
#include "platform/nim/ChatRoom.h"
#include "platform/nim/NimJson.h"
#include "platform/nim/NimNosDef.h"
#include "platform/nim/service/NimService.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QImage>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <thread>

using namespace nim_chatroom;
using nim::NimScript;
using nim_varorudez::ChatRoomCallback;
using nim_varorudez::QXChatRoomManager;
using nim_varorudez::QXLoginManager;
namespace proto = nim_varorudez::ChatRoomProtocol;

namespace {

// The room every test uses, registered in SetUp; rooms 7002 to 7004 are added only by single
// tests.
const int64_t kRoom = 7001;
// One password shared by every scripted account.
const char *const kPassword = "im-password-1";

nim::UserNameCard card(const std::string &accid, const std::string &name)
{
    nim::UserNameCard c(accid);
    c.setName(name);
    c.setIcon("http://127.0.0.1/" + accid + ".png");
    return c;
}

// Waits through NimService::waitUntil and returns false once timeoutMs passes without the
// condition holding.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = kEventDeadlineMs)
{
    return nim::NimService::instance().waitUntil(condition, timeoutMs);
}

bool contains(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Counts every recorded call of op since the last clearCalls, across all rooms.
int callCount(const std::string &op)
{
    const std::vector<std::string> names = NimScript::callNames();
    return static_cast<int>(std::count(names.begin(), names.end(), op));
}

// Requests of one operation for one room.
int roomCallCount(const std::string &op, int64_t room)
{
    int n = 0;
    for (const nim::NimCall &c : NimScript::calls()) {
        Json::Value v;
        int64_t id = 0;
        // Unlike callCount, skips any call whose JSON args fail to parse or lack a room_id equal
        // to room, so requests for another room do not count.
        if (c.op == op && nim::json::parseObject(c.args, &v) && nim::json::get(v, "room_id", &id) && id == room)
            ++n;
    }
    return n;
}

// The ids of each GetMemberInfoByIDsAsync request, in order.
std::vector<std::vector<std::string>> memberQueries()
{
    // A request whose args do not parse or carry no ids list is skipped, so the result holds only
    // readable queries.
    std::vector<std::vector<std::string>> out;
    for (const nim::NimCall &c : NimScript::calls()) {
        if (c.op != "nim_chatroom_get_members_by_ids_online_async")
            continue;
        Json::Value v;
        std::vector<std::string> ids;
        if (nim::json::parseObject(c.args, &v) && nim::json::get(v, "ids", &ids))
            out.push_back(ids);
    }
    return out;
}

class ChatRoomTest : public ImTest
{
protected:
    void SetUp() override
    {
        ImTest::SetUp();
        // Short delays, 10 + 20 + 40 + 80 + 160 = 310 ms in all, keep the backoff test quick; five
        // delays allow five renewals.
        ChatRoomCallback::SetEntryRetryDelays({10, 20, 40, 80, 160});
        // A null clock and a reset guard stop flood counts from one test leaking into the next.
        ChatRoomCallback::SetFloodClock(nullptr);
        ChatRoomCallback::ResetFloodGuard();
        NimScript::addAccount("me", kPassword, card("me", "我"));
        NimScript::addAccount("teacher", kPassword, card("teacher", "王老师"));
        NimScript::addAccount("student", kPassword, card("student", "李同学"));
        // teacher is the room's third argument; below, only teacher's mutes and kicks take effect,
        // while the own account gets 403.
        ChatRoomScript::addRoom(kRoom, "课堂", "teacher");
        // The client and the chat-room module are set up only after the accounts and the room
        // exist in the script.
        QXLoginManager::InitClient();
        QXChatRoomManager::Init();
    }
    void TearDown() override
    {
        QXChatRoomManager::Uninit("");
        ImTest::TearDown();
        // The flood clock is cleared again after the base TearDown, in case a test set one.
        ChatRoomCallback::SetFloodClock(nullptr);
    }

    void login(const std::string &account = "me")
    {
        QXLoginManager::DoLogin(account, kPassword);
        ASSERT_TRUE(NimScript::waitIdle());
        // login requires status() to read 3 once the script is idle; every later step relies on
        // it.
        ASSERT_EQ(status(), 3);
    }

    void enter(ChatRoomReceiver &r, int64_t room = kRoom)
    {
        // Counts the info lines first, so a second entry with the same receiver waits for a new
        // line rather than an old one.
        const size_t before = r.starting("info").size();
        QXChatRoomManager::Enter(room);
        ASSERT_TRUE(waitFor([&] { return r.starting("info").size() > before; }));
        // Waiting for idle as well lets the notifications and member queries that follow the entry
        // finish before the test checks them.
        ASSERT_TRUE(NimScript::waitIdle());
    }
};

} // namespace

TEST_F(ChatRoomTest, InitRegistersTheSixCallbacksInOrder)
{
    // Cleared so that only Init's own calls are compared.
    NimScript::clearCalls();
    LogCapture log;
    EXPECT_TRUE(QXChatRoomManager::Init());
    // Seven calls: the init, then six registrations in a fixed order.
    EXPECT_EQ(NimScript::callNames(),
              (std::vector<std::string>{"nim_chatroom_init", "nim_chatroom_reg_exit_cb", "nim_chatroom_reg_enter_cb",
                                        "nim_chatroom_reg_send_msg_arc_cb", "nim_chatroom_reg_receive_msg_cb",
                                        "nim_chatroom_reg_receive_notification_cb",
                                        "nim_chatroom_reg_link_condition_cb"}));
    // refuse makes the next nim_chatroom_init fail. Init then returns false, and its log line
    // differs from the first only in ret = 0.
    NimScript::refuse("nim_chatroom_init");
    EXPECT_FALSE(QXChatRoomManager::Init());
    EXPECT_EQ(log.texts(QStringLiteral("IM ChatRoom")),
              (QStringList{QStringLiteral("IM ChatRoom聊天室模块，初始化成功 ret = 1"),
                           QStringLiteral("IM ChatRoom聊天室模块，初始化成功 ret = 0")}));
}

// Every line of "log.txt" names the code that wrote it, not a helper shared
// by all the lines of a class.
TEST_F(ChatRoomTest, LogLinesNameTheLinesThatWroteThem)
{
    // Log lines end with ===>path:line and a carriage return, as the regular expression below
    // expects.
    ASSERT_TRUE(openLogFile(path(QStringLiteral("log.txt"))));
    const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
    // The link-condition and kick callbacks log from chatroom_callback.cpp; the member query logs
    // twice from nim_client_chatroom.cpp.
    ChatRoomCallback::OnLinkConditionCallBack(kRoom, kNIMChatRoomLinkConditionAlive);
    ChatRoomCallback::OnKickMemberCallBack(kRoom, 200);
    QXChatRoomManager::GetMembersOnlineAsync(kRoom); // two lines from one function
    ASSERT_TRUE(NimScript::waitIdle());
    // The handler is restored before the file is read, so no more lines are written to it during
    // the read.
    qInstallMessageHandler(previous);

    QFile file(path(QStringLiteral("log.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(file.readAll());
    const QRegularExpression site(QStringLiteral("===>(\\S+):(\\d+)\r$"), QRegularExpression::MultilineOption);
    // Distinct line numbers per source file (the file as the compiler was
    // given it ends with its path below the source root).
    QMap<QString, QSet<int>> linesByFile;
    int written = 0;
    // written counts every matched line, whichever file it names; the iterator itself advances
    // through it.next() in the body.
    for (auto it = site.globalMatch(text); it.hasNext(); ++written) {
        const QRegularExpressionMatch m = it.next();
        // Paths are matched by suffix because the logged path starts with whatever root the build
        // used.
        for (const char *file : {"IMtool/callback/chatroom_callback.cpp", "IMtool/module/nim_client_chatroom.cpp"}) {
            if (m.captured(1).endsWith(QLatin1String(file)))
                linesByFile[QLatin1String(file)].insert(m.captured(2).toInt());
        }
    }
    ASSERT_GE(written, 4) << text.toStdString();
    EXPECT_GE(linesByFile.value(QStringLiteral("IMtool/callback/chatroom_callback.cpp")).size(), 2)
        << text.toStdString();
    // Exactly two distinct line numbers: each of GetMembersOnlineAsync's two log lines must carry
    // its own.
    EXPECT_EQ(linesByFile.value(QStringLiteral("IMtool/module/nim_client_chatroom.cpp")).size(), 2)
        << text.toStdString();
}

TEST_F(ChatRoomTest, EntryGivesTheRoomAndTheOwnMemberAfterStepFive)
{
    login();
    ChatRoomReceiver r;
    LogCapture log;
    NimScript::clearCalls();
    enter(r);
    // offGuiThread is set if any slot ran off the GUI thread; entry delivery must stay on it.
    EXPECT_FALSE(r.offGuiThread);
    // The info line carries code 200, the room and the own account.
    EXPECT_EQ(r.starting("info"), std::vector<std::string>{"info 200 7001 me"});
    EXPECT_EQ(r.roomInfo.name, "课堂");
    EXPECT_EQ(r.myInfo.nick, "我");
    EXPECT_EQ(r.myInfo.state, 1);
    EXPECT_EQ(r.myInfo.type, kNIMChatRoomMemberTypeOrdinary);
    // Entry logs five steps, each with 200, then one success line, in that order.
    EXPECT_EQ(log.texts(QStringLiteral("IM 聊天室回调模块，进入聊天室回调")),
              (QStringList{QStringLiteral("IM 聊天室回调模块，进入聊天室回调  Roomid =7001 step=1 error_code = 200"),
                           QStringLiteral("IM 聊天室回调模块，进入聊天室回调  Roomid =7001 step=2 error_code = 200"),
                           QStringLiteral("IM 聊天室回调模块，进入聊天室回调  Roomid =7001 step=3 error_code = 200"),
                           QStringLiteral("IM 聊天室回调模块，进入聊天室回调  Roomid =7001 step=4 error_code = 200"),
                           QStringLiteral("IM 聊天室回调模块，进入聊天室回调  Roomid =7001 step=5 error_code = 200"),
                           QStringLiteral("IM 聊天室回调模块，进入聊天室回调--成功   Roomid =7001 errorcode=200 ")}));
    EXPECT_TRUE(log.texts().contains(QStringLiteral("IM ChatRoom聊天室模块，进入聊天室 room_id = 7001")));
    EXPECT_TRUE(log.texts().contains(QStringLiteral("IM 聊天室回调模块, 查询进入聊天室receiver_id =200  进入聊天室成功 7001")));
    // The own 301: logged, passed on whole, and a member query without the own account.
    EXPECT_TRUE(log.texts().contains(QStringLiteral("IM 聊天室回调模块，接受活动室通知消息 roomid =7001 Typeid=301")));
    EXPECT_EQ(r.starting("notify"), std::vector<std::string>{"notify 301 me>me in 7001"});
    EXPECT_EQ(memberQueries(), std::vector<std::vector<std::string>>{{}});
    EXPECT_TRUE(r.starting("members").empty()) << "an empty answer emits nothing";
}

TEST_F(ChatRoomTest, TokenErrorsAndARefusedEntryAreOnlyLogged)
{
    struct Case {
        const char *name;
        bool loggedIn;
        int64_t room;
        bool refuse;
        QString line;
    };
    const Case cases[] = {
        {"before the IM login", false, kRoom, false,
         QStringLiteral("IM 聊天室回调模块, 查询进入聊天室receiver_id =20001  未登录禁止操作聊天室 7001")},
        {"unknown room", true, 9999, false, QStringLiteral("IM 聊天室回调模块, 查询进入聊天室receiver_id =404  聊天室不存在 9999")},
        {"refused entry", true, kRoom, true,
         QStringLiteral("IM 聊天室回调模块, 查询进入聊天室receiver_id =100  进入聊天室失败或不存在 7001")},
    };
    for (const Case &c : cases) {
        // Each case runs between its own SetUp and TearDown, so a login or refusal from one case
        // does not reach the next.
        SetUp();
        if (c.loggedIn)
            login();
        ChatRoomReceiver r;
        LogCapture log;
        if (c.refuse)
            NimScript::refuse("nim_chatroom_enter");
        QXChatRoomManager::Enter(c.room);
        ASSERT_TRUE(NimScript::waitIdle());
        EXPECT_TRUE(log.texts().contains(c.line)) << c.name << ": " << log.texts().join('\n').toStdString();
        // None of the three cases reaches the entry callback or emits a signal; the outcome shows
        // only in the log.
        EXPECT_TRUE(r.lines.empty()) << c.name;
        EXPECT_TRUE(log.texts(QStringLiteral("IM 聊天室回调模块，进入聊天室回调")).isEmpty()) << c.name;
        TearDown();
    }
}

TEST_F(ChatRoomTest, TransientEntryErrorsAreRenewedWithBackoffThenReported)
{
    login();
    ChatRoomReceiver r;
    // The next six entry results are 10001, so the first try and all five renewals fail, and only
    // then is the error reported.
    NimScript::setNextResult("nim_chatroom_enter", 10001, 6);
    QElapsedTimer timer;
    timer.start();
    QXChatRoomManager::Enter(kRoom);
    ASSERT_TRUE(waitFor([&] { return !r.lines.empty(); }));
    // At least the sum of the five delays, 310 ms, has passed before the report.
    EXPECT_GE(timer.elapsed(), 10 + 20 + 40 + 80 + 160);
    EXPECT_EQ(r.lines, std::vector<std::string>{"error 10001"});
    EXPECT_EQ(r.errorTexts, std::vector<std::string>{"未知错误"});
    EXPECT_EQ(callCount("nim_plugin_chatroom_request_enter_async"), 6) << "the first entry and five renewals";

    // A success ends the renewals and resets their count.
    r.lines.clear();
    NimScript::clearCalls();
    // Two 408 results and then a success: three requests in all, and no error line.
    NimScript::setNextResult("nim_chatroom_enter", 408, 2);
    enter(r);
    EXPECT_EQ(r.starting("info"), std::vector<std::string>{"info 200 7001 me"});
    EXPECT_TRUE(r.starting("error").empty());
    EXPECT_EQ(callCount("nim_plugin_chatroom_request_enter_async"), 3);

    // A caller's new Enter cancels the pending renewal and starts the count again.
    ChatRoomCallback::SetEntryRetryDelays({300, 300, 300, 300, 300});
    LogCapture log;
    r.lines.clear();
    NimScript::clearCalls();
    // Three 415 results: the first entry uses one and its renewal is cancelled, the caller's entry
    // and its first renewal use the other two, and its second renewal succeeds, making four
    // requests.
    NimScript::setNextResult("nim_chatroom_enter", 415, 3);
    QXChatRoomManager::Enter(kRoom);
    ASSERT_TRUE(waitFor([&] { return log.texts(QStringLiteral("IM 聊天室回调模块，进入聊天室回调--稍后重新进入")).size() == 1; }));
    QXChatRoomManager::Enter(kRoom);
    ASSERT_TRUE(waitFor([&] { return !r.starting("info").empty(); }));
    ASSERT_TRUE(NimScript::waitIdle());
    // Waiting past one more 300 ms delay shows that the cancelled renewal never fires.
    QTest::qWait(400);
    EXPECT_EQ(callCount("nim_plugin_chatroom_request_enter_async"), 4)
        << "first entry, the caller's entry, two renewals of the second; the first's renewal was cancelled";
    EXPECT_EQ(r.starting("info").size(), 1u);
}

// A user who leaves (or whose lesson ends) while a renewed entry waits must
// not be put back into the room: he would be shown as present to the others.
TEST_F(ChatRoomTest, LeavingCancelsRenewedEntriesAndTokensOnTheirWay)
{
    const int64_t kOther = 7004;
    struct Road {
        const char *name;
        bool tokenOnItsWay; // leave before the token arrives, not during a renewal's wait
        std::function<void()> leave;
    };
    // Three ways of leaving while a renewal waits, and one while the entry token request is still
    // held back.
    const Road roads[] = {
        {"Exit during the wait", false, [] { QXChatRoomManager::Exit(kRoom); }},
        {"Uninit during the wait", false, [] { QXChatRoomManager::Uninit(); }},
        {"Enter of another room during the wait", false, [kOther] { QXChatRoomManager::Enter(kOther); }},
        {"Exit before the token arrives", true, [] { QXChatRoomManager::Exit(kRoom); }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        SetUp();
        ChatRoomScript::addRoom(kOther, "other", "teacher");
        login();
        ChatRoomCallback::SetEntryRetryDelays({200, 200, 200, 200, 200});
        ChatRoomReceiver r;
        LogCapture log;
        NimScript::clearCalls();
        // Holding the token request delays it by nim::kHoldMs; otherwise a single 408 sends the
        // entry into its renewal wait.
        if (road.tokenOnItsWay)
            NimScript::setDelay("nim_plugin_chatroom_request_enter_async", nim::kHoldMs);
        else
            NimScript::setNextResult("nim_chatroom_enter", 408);
        QXChatRoomManager::Enter(kRoom);
        if (!road.tokenOnItsWay) {
            // The leave happens only once the renewal is scheduled, so it falls inside the 200 ms
            // wait.
            ASSERT_TRUE(waitFor([&] {
                return log.texts(QStringLiteral("IM 聊天室回调模块，进入聊天室回调--稍后重新进入")).size() == 1;
            }));
        }
        road.leave();
        NimScript::releaseDelayed(); // the token comes after the leave
        QTest::qWait(500); // past the renewal's time
        ASSERT_TRUE(NimScript::waitIdle());
        QTest::qWait(100);
        ASSERT_TRUE(NimScript::waitIdle());

        // Only the first token request was made for kRoom; no renewal asked for another.
        EXPECT_EQ(roomCallCount("nim_plugin_chatroom_request_enter_async", kRoom), 1);
        // With the token held back, kRoom sees no enter call at all; otherwise only the one that
        // failed.
        EXPECT_EQ(roomCallCount("nim_chatroom_enter", kRoom), road.tokenOnItsWay ? 0 : 1);
        EXPECT_FALSE(contains(r.lines, "info 200 7001 me")) << "no signal_ChatRoomInfoCallBack for the room left";
        const std::vector<std::string> present = ChatRoomScript::present(kRoom);
        // The scripted room must not list the own account after the leave.
        EXPECT_EQ(std::count(present.begin(), present.end(), "me"), 0);
        EXPECT_TRUE(r.starting("error").empty()) << "a cancelled renewal is no failure to report";
        if (road.tokenOnItsWay) {
            EXPECT_TRUE(log.texts().contains(
                QStringLiteral("IM 聊天室回调模块, 查询进入聊天室receiver_id =200  已退出，不进入 7001")))
                << log.texts().join('\n').toStdString();
        }
        // Only the road that enters 7004 expects that room's info line.
        if (std::string(road.name).find("another") != std::string::npos) {
            EXPECT_TRUE(waitFor([&] { return contains(r.lines, "info 200 7004 me"); }));
        }
        // The delay is cleared before TearDown so it does not hold back requests in the next road.
        NimScript::setDelay("nim_plugin_chatroom_request_enter_async", 0);
        TearDown();
    }
}

// The room entered again after the leave is entered as usual.
TEST_F(ChatRoomTest, ARoomLeftCanBeEnteredAgain)
{
    login();
    ChatRoomReceiver r;
    NimScript::setNextResult("nim_chatroom_enter", 408);
    ChatRoomCallback::SetEntryRetryDelays({200, 200, 200, 200, 200});
    LogCapture log;
    QXChatRoomManager::Enter(kRoom);
    ASSERT_TRUE(waitFor(
        [&] { return log.texts(QStringLiteral("IM 聊天室回调模块，进入聊天室回调--稍后重新进入")).size() == 1; }));
    // The exit cancels the waiting renewal; the enter that follows must still succeed.
    QXChatRoomManager::Exit(kRoom);
    enter(r);
    // Waiting past the 200 ms renewal delay shows that the cancelled renewal adds no second info
    // line.
    QTest::qWait(300);
    EXPECT_EQ(r.starting("info"), std::vector<std::string>{"info 200 7001 me"});
}

TEST_F(ChatRoomTest, OtherEntryErrorsAreReportedWithTheirTexts)
{
    struct Case {
        int code;
        const char *text;
    };
    // Each code fails once and is reported at once with its text. 13001 and 13002 share a text,
    // and 500 gets the same text as 10001 in the backoff test.
    const Case cases[] = {
        {403, "权限问题"},          {404, "聊天室不存在"},       {416, "操作太频繁,稍后重试"},
        {13001, "聊天室异常"},      {13002, "聊天室异常"},       {13003, "黑名单用户禁止进入聊天室"},
        {500, "未知错误"},
    };
    login();
    ChatRoomReceiver r;
    for (const Case &c : cases) {
        r.lines.clear();
        r.errorTexts.clear();
        NimScript::clearCalls();
        NimScript::setNextResult("nim_chatroom_enter", c.code);
        QXChatRoomManager::Enter(kRoom);
        ASSERT_TRUE(waitFor([&] { return !r.lines.empty(); })) << c.code;
        ASSERT_TRUE(NimScript::waitIdle());
        EXPECT_EQ(r.lines, std::vector<std::string>{"error " + std::to_string(c.code)});
        EXPECT_EQ(r.errorTexts, std::vector<std::string>{c.text}) << c.code;
        // One token request per code shows that none of these codes is renewed.
        EXPECT_EQ(callCount("nim_plugin_chatroom_request_enter_async"), 1) << c.code;
    }
}

TEST_F(ChatRoomTest, LessonMessagesBothWaysWithTheSendersAccount)
{
    login();
    RoomPeer teacher(NimScript::peer("teacher", nim::kNIMClientTypePC));
    RoomPeer student(NimScript::peer("student", nim::kNIMClientTypePC));
    teacher.enterRoom(kRoom);
    ChatRoomReceiver r;
    enter(r);
    student.enterRoom(kRoom);
    // student enters after the own account, so his 301 leads to a member query for his id alone.
    ASSERT_TRUE(waitFor([&] { return contains(r.lines, "members student/李同学"); }));
    EXPECT_EQ(memberQueries(), (std::vector<std::vector<std::string>>{{}, {"student"}}))
        << "301 queries leave the own account out";

    // The program's sends: the peers' inboxes hold the exact bytes.
    const std::list<ChatRoomMemberInfo> queue{[] {
        ChatRoomMemberInfo m;
        m.account_id = "student";
        m.nick = "李同学";
        return m;
    }()};
    // The expected payloads come from the protocol encoders in the order of the sends below, and
    // the queue holds one member. Each peer must receive exactly these bytes.
    const std::vector<nim_varorudez::RoomPayload> sent = {
        proto::text("大家好"), proto::flower(), proto::startLesson("2"), proto::startLesson("3"),
        proto::function(1, true), proto::allMute("7"), proto::micStatus(1),
        proto::handsMicStatus(1, "student", "李同学"), proto::micList(queue), proto::handsMicSuccStatus(1, "me"),
        proto::membEnter(1, "me", "我"),
    };
    QXChatRoomManager::SendTextMsg(kRoom, "大家好");
    QXChatRoomManager::SendFlowerMsg(kRoom);
    QXChatRoomManager::SendStartLessonMsg(kRoom, "2");
    QXChatRoomManager::SendStartLessonMsg(kRoom, "3");
    QXChatRoomManager::SendFunctionFlag(kRoom, 1, true);
    QXChatRoomManager::SendAllMebTempMuteMsg(kRoom, "7");
    QXChatRoomManager::SendMicStatus(kRoom, 1);
    QXChatRoomManager::SendHandsMicStatus(kRoom, 1, "student", "李同学");
    QXChatRoomManager::SendMicList(kRoom, queue);
    // The nickname is not sent: handsMicSuccStatus encodes only the status and the user id.
    QXChatRoomManager::SendHandsMicSuccStatus(kRoom, 1, "me", "ignored");
    QXChatRoomManager::SendChatRoomMembEnterMsg(kRoom, 1, "me", "我");
    ASSERT_TRUE(NimScript::waitIdle());
    for (RoomPeer *peer : {&teacher, &student}) {
        std::vector<ChatRoomMessage> got;
        for (const ChatRoomMessage &m : peer->receivedMessages()) {
            // Notifications such as entries are filtered out, so only the sent messages are
            // compared, in order.
            if (m.msg_type != kNIMChatRoomMsgTypeNotification)
                got.push_back(m);
        }
        ASSERT_EQ(got.size(), sent.size()) << peer->accid();
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(got[i].msg_type, sent[i].type) << i;
            EXPECT_EQ(got[i].msg_attach, sent[i].attach) << i;
            EXPECT_EQ(got[i].ext, sent[i].ext) << i;
            EXPECT_EQ(got[i].from_id, "me");
            // Each sent message gets a 36-character client message id and is not flagged as a
            // resend.
            EXPECT_EQ(got[i].client_msg_id.size(), 36u);
            EXPECT_FALSE(got[i].resend_flag);
        }
    }

    // The peers' sends: the program's signals carry the sender's account.
    r.lines.clear();
    // In the resulting lines, text, flower and mute-all carry the sender's nickname, the start
    // line adds his icon from the name card, and control lines end with "by" and the sender's
    // account.
    peerSend(teacher, kRoom, proto::text("上课了"));
    peerSend(teacher, kRoom, proto::flower());
    peerSend(teacher, kRoom, proto::startLesson("2"));
    peerSend(teacher, kRoom, proto::startLesson("3"));
    peerSend(teacher, kRoom, proto::function(2, false));
    peerSend(teacher, kRoom, proto::function(8, true));
    peerSend(teacher, kRoom, proto::allMute("8"));
    peerSend(teacher, kRoom, proto::micStatus(0));
    peerSend(teacher, kRoom, proto::handsMicStatus(1, "student", "李同学"));
    peerSend(teacher, kRoom, proto::micList(queue));
    peerSend(student, kRoom, proto::handsMicSuccStatus(1, "student"));
    peerSend(student, kRoom, proto::membEnter(0, "student", "李同学"));
    peerSend(teacher, kRoom, proto::membEnter(1, "student", "李同学")); // not about himself: dropped
    peerSend(teacher, kRoom, proto::function(4, true));                 // empty attachment: dropped
    ASSERT_TRUE(NimScript::waitIdle());
    // Fourteen sends, minus the two dropped, leave twelve lines.
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "text 王老师 上课了",
                           "flower 王老师",
                           "start 王老师 http://127.0.0.1/teacher.png by teacher",
                           "over by teacher",
                           "function 2 0 by teacher",
                           "function 8 1 by teacher",
                           "mute-all 王老师 0 by teacher",
                           "mic-status 0 by teacher",
                           "hands-mic 1 student 李同学 by teacher",
                           "mic-list student/李同学 by teacher",
                           "mic-succ 1 student by student",
                           "memb-enter 0 student 李同学 by student",
                       }));
}

TEST_F(ChatRoomTest, MembersRightsExitAndRemoval)
{
    login();
    RoomPeer teacher(NimScript::peer("teacher", nim::kNIMClientTypePC));
    RoomPeer student(NimScript::peer("student", nim::kNIMClientTypePC));
    teacher.enterRoom(kRoom);
    student.enterRoom(kRoom);
    ChatRoomReceiver r;
    enter(r);
    r.lines.clear();

    QXChatRoomManager::GetMembersOnlineAsync(kRoom);
    ASSERT_TRUE(NimScript::waitIdle());
    // The online members arrive as two lines: teacher alone, then the own account with student.
    EXPECT_EQ(r.lines, (std::vector<std::string>{"members teacher/王老师", "members me/我 student/李同学"}));

    // No rights: 403 logged, nothing changes, nothing sent.
    LogCapture log;
    r.lines.clear();
    QXChatRoomManager::KickMemberAsync(kRoom, "student", "");
    QXChatRoomManager::SetMuteListAsync(kRoom, "student", true);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_TRUE(log.texts().contains(QStringLiteral("IM 聊天室回调模块，异步提出成员回调   Roomid =7001 errorcode=403")));
    EXPECT_TRUE(log.texts().contains(QStringLiteral("IM 聊天室回调模块，设置成员状态回调   Roomid =7001 errorcode=403 ")));
    EXPECT_TRUE(log.texts().contains(QStringLiteral("IM ChatRoom聊天室模块，设置成员身份标识 room_id = 7001 accid=student Type=-2:1")));
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(ChatRoomScript::present(kRoom), (std::vector<std::string>{"me", "student", "teacher"}));

    // The teacher mutes and lifts it: 305 and 306 reach everyone.
    teacher.setMuted(kRoom, "student", true);
    teacher.setMuted(kRoom, "student", false);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(r.lines, (std::vector<std::string>{"notify 305 teacher>student in 7001", "notify 306 teacher>student in 7001"}));

    // The own exit emits nothing; the peers hear 302.
    r.lines.clear();
    QXChatRoomManager::Exit(kRoom, "not sent");
    // Waiting for the teacher's 302 about the own account proves the exit reached the room before
    // the own receiver is checked for silence.
    ASSERT_TRUE(teacher.waitForNotification(302, "me"));
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_TRUE(r.lines.empty());
    EXPECT_TRUE(log.texts().contains(QStringLiteral("IM 聊天室回调模块，聊天室退出回调   Roomid =7001 error_code=200 exit_reason=0")));

    // Removed by the teacher: the exit signal with reason 2, and 313 for the others.
    enter(r);
    r.lines.clear();
    teacher.kick(kRoom, "me", "{\"why\":1}");
    ASSERT_TRUE(student.waitForNotification(313, "me"));
    ASSERT_TRUE(NimScript::waitIdle());
    // The exit line reads room, code 200 and reason 2.
    EXPECT_EQ(r.lines, std::vector<std::string>{"exit 7001 200 2"});
    // The kick's extension JSON reaches the other members unchanged in the ext of the 313.
    EXPECT_EQ(student.notifications().back().ext, "{\"why\":1}");
}

TEST_F(ChatRoomTest, PicturesTravelByUrlAndAFailedUploadSendsNothing)
{
    login();
    RoomPeer student(NimScript::peer("student", nim::kNIMClientTypePC));
    student.enterRoom(kRoom);
    ChatRoomReceiver r;
    enter(r);

    // A 7 by 5 image, so the record's width and height can be checked against known values.
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString file = path(QStringLiteral("pic.png"));
    ASSERT_TRUE(image.save(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    QXChatRoomManager::SendImageMsg(kRoom, file);
    // The student sees a type 1 message only once the upload has finished and the record has been
    // sent.
    ASSERT_TRUE(student.waitForMessage([](const ChatRoomMessage &m) { return m.msg_type == 1; }));
    ChatRoomMessage got = student.receivedMessages().back();
    nim::IMImage rec;
    ASSERT_TRUE(nim::IMImage::Parse(got.msg_attach, &rec));
    EXPECT_EQ(rec.w, 7);
    EXPECT_EQ(rec.h, 5);
    EXPECT_EQ(rec.ext, ".png");
    // size equals the byte count of the saved PNG file.
    EXPECT_EQ(rec.size, bytes.size());
    EXPECT_TRUE(proto::isValidImage(got.msg_attach));
    // The URL fetches the same bytes.
    const QUrl url(QString::fromStdString(rec.url));
    QTcpSocket socket;
    // Fetched with a raw HTTP/1.1 request to the URL's host and port, reading until the socket
    // stays quiet for the deadline.
    socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
    ASSERT_TRUE(socket.waitForConnected(kEventDeadlineMs));
    socket.write("GET " + url.path().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(kEventDeadlineMs))
        reply += socket.readAll();
    // The body comes last in the reply, so endsWith skips the headers.
    EXPECT_TRUE(reply.endsWith(bytes));

    // A failed upload sends nothing and says so in the log.
    LogCapture log;
    const size_t before = student.receivedMessages().size();
    // One upload fails with result 500 and one file is missing: two failure log lines and no
    // message.
    NimScript::setNextResult("nim_nos_upload", 500);
    QXChatRoomManager::SendImageMsg(kRoom, file);
    QXChatRoomManager::SendImageMsg(kRoom, path(QStringLiteral("missing.png")));
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(student.receivedMessages().size(), before);
    EXPECT_EQ(log.texts(QStringLiteral("IM ChatRoom聊天室模块，图片上传失败")).size(), 2);

    // The program shows a peer's picture only when its record passes the check.
    r.lines.clear();
    // The student sends the valid record and then a copy with a file: URL; only the first becomes
    // an image line, with his nickname and the record.
    student.sendRoomMsg(kRoom, 1, got.msg_attach);
    nim::IMImage bad = rec;
    bad.url = "file:///etc/passwd";
    student.sendRoomMsg(kRoom, 1, bad.ToJson());
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(r.lines, std::vector<std::string>{"image 李同学 " + got.msg_attach});
}

TEST_F(ChatRoomTest, FloodGuardCountsChatOnlyAndHistoryReplaysNoControls)
{
    login();
    ChatRoomReceiver r;
    enter(r);
    // A fixed clock keeps every injected message in one window, so the count depends only on how
    // many arrive.
    ChatRoomCallback::SetFloodClock([] { return int64_t(1000); });
    ChatRoomCallback::ResetFloodGuard();
    r.lines.clear();
    // Delivers straight into the room as a message from teacher, without a peer.
    auto inject = [](int type, const std::string &attach) {
        ChatRoomMessage m;
        m.room_id = kRoom;
        m.from_id = "teacher";
        m.from_nick = "王老师";
        m.timetag = 1;
        m.msg_type = type;
        m.msg_attach = attach;
        ChatRoomScript::roomMessage(kRoom, m);
    };
    for (int i = 0; i < 300; ++i)
        inject(0, "t" + std::to_string(i));
    inject(100, "3");  // a control at the limit still arrives
    inject(0, "t300"); // the 301st chat message
    inject(100, "1");  // counts as the first again
    ASSERT_TRUE(NimScript::waitIdle());
    // 300 texts, the over line, the too-much line and the flower make 303.
    ASSERT_EQ(r.lines.size(), 303u);
    EXPECT_EQ(r.lines[299], "text 王老师 t299");
    EXPECT_EQ(r.lines[300], "over by teacher");
    EXPECT_EQ(r.lines[301], "too-much 7001");
    EXPECT_EQ(r.lines[302], "flower 王老师");

    // History: only chat passes, uncounted; no control runs again (an old
    // "lesson over" would end the running lesson, an old "8 on" publish).
    RoomPeer teacher(NimScript::peer("teacher", nim::kNIMClientTypePC));
    // The teacher's sends happen before the history query, so they are in the room's history.
    teacher.enterRoom(kRoom);
    nim_chatroom::ChatRoomMemberInfo queued;
    queued.account_id = "student";
    queued.nick = "李同学";
    peerSend(teacher, kRoom, proto::text("旧消息"));
    for (const nim_varorudez::RoomPayload &control :
         {proto::startLesson("2"), proto::startLesson("3"), proto::allMute("7"), proto::allMute("8"),
          proto::function(1, true), proto::function(2, false), proto::function(8, true), proto::micStatus(1),
          proto::handsMicStatus(1, "student", "李同学"), proto::micList({queued}),
          proto::handsMicSuccStatus(1, "teacher"), proto::membEnter(0, "teacher", "王老师")})
        peerSend(teacher, kRoom, control);
    peerSend(teacher, kRoom, proto::flower());
    ASSERT_TRUE(NimScript::waitIdle());
    // After the reset, 298 filler messages leave room for exactly two more before the limit.
    ChatRoomCallback::ResetFloodGuard();
    for (int i = 0; i < 298; ++i)
        inject(0, "fill");
    ASSERT_TRUE(NimScript::waitIdle());
    r.lines.clear();
    NimScript::clearCalls();
    ChatRoomGetMsgHistoryParameters q;
    q.start_timetag = -1;
    q.limit = 20;
    QXChatRoomManager::GetMsgHistoryOnlineAsync(kRoom, q);
    ASSERT_TRUE(NimScript::waitIdle());
    // Of the history, only the text and the flower come back.
    EXPECT_EQ(r.lines, (std::vector<std::string>{"text 王老师 旧消息", "flower 王老师"}));
    inject(0, "299th");
    inject(0, "300th");
    inject(0, "301st");
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_GE(r.lines.size(), 2u);
    // The 299th and 300th pass and the 301st is refused, which shows the history replay added
    // nothing to the count.
    EXPECT_EQ(r.lines[r.lines.size() - 2], "text 王老师 300th") << "the history did not count";
    EXPECT_EQ(r.lines.back(), "too-much 7001");
    // clearCalls ran before the query, so this shows the history replay made no member query.
    EXPECT_TRUE(memberQueries().empty()) << "no notification handling for history";
}

TEST_F(ChatRoomTest, HostileMessagesFromTheRoomAreDroppedAndLogged)
{
    login();
    ChatRoomReceiver r;
    enter(r);
    r.lines.clear();
    LogCapture log;
    // Each attachment is malformed in one way; none may produce a line, and drops are logged.
    const std::vector<std::pair<int, std::string>> cases = {
        {100, "9"},
        {100, "\"x\""},
        {100, "[1,2]"},
        {100, "{\"Msg_type\":\"abc\"}"},
        {100, "{\"Msg_type\":9,\"Status\":1,\"Data\":7}"},
        {100, std::string(10000, '[')},
        {100, std::string(1 << 20, '{')},
        {100, "{\"Msg_type\":10,\"UserId\":\"teacher\xff\xfe\",\"Status\":1}"},
        {100, std::string("7\0", 2)},
        {5, "{\"id\":301}"},
        {1, "{\"md5\":\"x\",\"url\":\"ftp://h/a\"}"},
        {77, "1"},
    };
    for (const auto &c : cases) {
        ChatRoomMessage m;
        m.room_id = kRoom;
        m.from_id = "teacher";
        m.msg_type = c.first;
        m.msg_attach = c.second;
        ChatRoomScript::roomMessage(kRoom, m);
    }
    ASSERT_TRUE(NimScript::waitIdle());
    // Any line at all is a failure; each is printed cut to 80 characters.
    for (const std::string &l : r.lines)
        ADD_FAILURE() << l.substr(0, 80);
    // At least ten of the twelve cases must leave a drop log line.
    EXPECT_GE(log.texts(QStringLiteral("IM 聊天室回调模块，丢弃聊天室消息")).size(), 10);
    EXPECT_TRUE(memberQueries().size() == 1u) << "only the own entry's 301 asked for members";
}

TEST_F(ChatRoomTest, SlotsMayCallBackInDuringABlockingDelivery)
{
    login();
    ChatRoomScript::addRoom(7002, "second", "teacher");
    RoomPeer teacher(NimScript::peer("teacher", nim::kNIMClientTypePC));
    teacher.enterRoom(kRoom);
    ChatRoomReceiver r;
    bool once = false;
    // The slot runs once, on the own 301, and calls back into the manager from inside the
    // delivery: a member query, then an entry to 7002.
    r.onLine = [&](const std::string &line) {
        if (line == "notify 301 me>me in 7001" && !once) {
            once = true;
            QXChatRoomManager::GetMemberInfoByIDsAsync(kRoom, {"teacher"});
            QXChatRoomManager::Enter(7002);
        }
    };
    enter(r);
    // Both calls made from inside the slot must complete.
    ASSERT_TRUE(waitFor([&] { return contains(r.lines, "info 200 7002 me") && contains(r.lines, "members teacher/王老师"); }));
    // The server link enters from its own network thread.
    ChatRoomScript::addRoom(7003, "third", "teacher");
    // Enter is called from a thread of its own, which is joined before waiting; the info line for
    // 7003 must still arrive.
    std::thread network([] { QXChatRoomManager::Enter(7003); });
    network.join();
    ASSERT_TRUE(waitFor([&] { return contains(r.lines, "info 200 7003 me"); }));
    // The IM thread also calls in while delivering: a slot that runs off the
    // GUI thread would have shown here.
    EXPECT_FALSE(r.offGuiThread);
}

TEST_F(ChatRoomTest, ADemoAccountEntersADemoRoomFromTheBuiltInData)
{
    // reset drops the fixture's accounts and room; loadDemoData supplies account 100002 and room
    // 20001, so the client and module are set up again here.
    NimScript::reset();
    NimScript::loadDemoData();
    QXLoginManager::InitClient();
    QXChatRoomManager::Init();
    QXLoginManager::DoLogin("100002", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    ChatRoomReceiver r;
    enter(r, 20001);
    EXPECT_EQ(r.roomInfo.name, "初二数学");
    EXPECT_EQ(r.myInfo.nick, "李同学");
    r.lines.clear();
    ChatRoomGetMsgHistoryParameters q;
    q.limit = 20;
    QXChatRoomManager::GetMsgHistoryOnlineAsync(20001, q);
    ASSERT_TRUE(NimScript::waitIdle());
    // The demo room's history yields two texts and a flower, in order.
    EXPECT_EQ(r.lines, (std::vector<std::string>{"text 王老师 同学们好，今天讲一次函数。", "text 李同学 老师好！",
                                                 "flower 张同学"}));
}
