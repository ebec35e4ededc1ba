// The member list's records as the lesson window builds them from the chat
// room's member answers, through the scripted IM stand-in.
#include <gtest/gtest.h>

#include <QThread>

#include <functional>
#include <limits>
#include <map>

#include "Form/MemberRecord.h"
#include "IMtool/callback/chatroom_callback.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_chatroom.h"
#include "IMtool/module/nim_client_info.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/nim/service/NimService.h"
#include "support/BlockingConnect.h"
#include "support/LogCapture.h"
#include "support/QxTestEnv.h"

using nim::NimScript;
using nim_chatroom::ChatRoomScript;
using nim_chatroom::RoomPeer;
using nim_varorudez::ChatRoomCallback;
using nim_varorudez::QXChatRoomManager;
using nim_varorudez::QXLoginManager;

namespace {

// The one chat room every peer enters and the member query asks about; the same id has to reach
// addRoom, enterRoom, Enter and GetMembersOnlineAsync, or the answers would concern another room.
const int64_t kRoom = 7301;
// Shared password for every scripted account, so DoLogin and the peers sign in with the same
// value.
const char *const kPassword = "im-password-1";

// Builds the name card a scripted account answers with; the icon address is made from the account
// id, which lets the member test check each record's headUrl with one pattern.
nim::UserNameCard card(const std::string &accid, const std::string &name)
{
    nim::UserNameCard c(accid);
    c.setName(name);
    c.setIcon("http://127.0.0.1/" + accid + ".png");
    return c;
}

// Lets the IM service run until the condition holds or kEventDeadlineMs passes; a false result
// means the deadline ran out, so callers wrap it in ASSERT_TRUE.
bool waitFor(const std::function<bool()> &condition)
{
    return nim::NimService::instance().waitUntil(condition, kEventDeadlineMs);
}

} // namespace

// Pins memberIdFromAccount's parse: leading whitespace and one sign are accepted, digits are read
// up to the first non-digit ("  42x" gives 42, "12 34" gives 12), and input with no digit right
// after the optional sign gives 0 (" + 1" gives 0 because a space follows the sign).
TEST(MemberRecord, IdFromAccount)
{
    const struct {
        const char *account;
        qint64 id;
    } cases[] = {{"123", 123},
                 {"  42x", 42},
                 {"\t\n7", 7},
                 {"-5", -5},
                 {"+7", 7},
                 {"abc", 0},
                 {"", 0},
                 {"-", 0},
                 {" + 1", 0},
                 {"12 34", 12},
                 {"9223372036854775807", std::numeric_limits<qint64>::max()},
                 {"-9223372036854775808", std::numeric_limits<qint64>::min()}};
    // Collects log output, so the in-range cases, which must log nothing, can be told apart from
    // the overflowing ones.
    LogCapture log;
    for (const auto &c : cases)
        EXPECT_EQ(memberIdFromAccount(QString::fromLatin1(c.account)), c.id) << c.account;
    EXPECT_TRUE(log.take().isEmpty());

    // Values one past either qint64 bound, or far longer, also map to 0, but each writes exactly
    // one log line, unlike the silent 0 from "abc".
    for (const char *tooLarge : {"9223372036854775808", "-9223372036854775809", "123456789012345678901234567890"}) {
        EXPECT_EQ(memberIdFromAccount(QString::fromLatin1(tooLarge)), 0) << tooLarge;
        EXPECT_EQ(log.take().size(), 1) << tooLarge;
    }
}

// Each test starts from a reset script with five accounts and one room set up with 1001 and 1002
// in their own roles, which the expected member types 1 and 2 below reflect.
class MemberRecordTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        NimScript::reset();
        // Clearing the stored login, status and own name card before InitClient keeps one test's
        // session from carrying into the next.
        IMLoginInformation::instance()->setLogin(std::string(), std::string());
        IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusInitial);
        SetMyUserNameCard(nim::UserNameCard());
        NimScript::addAccount("me", kPassword, card("me", "我"));
        NimScript::addAccount("1001", kPassword, card("1001", "王老师"));
        NimScript::addAccount("1002", kPassword, card("1002", "助教"));
        NimScript::addAccount("2001", kPassword, card("2001", "李同学"));
        NimScript::addAccount("x2002", kPassword, card("x2002", "赵同学"));
        ChatRoomScript::addRoom(kRoom, "课堂", "1001", {"1002"});
        // The client is initialised before the chat room manager; TearDown undoes the two in
        // reverse order and only then shuts the service down.
        QXLoginManager::InitClient();
        QXChatRoomManager::Init();
    }
    void TearDown() override
    {
        QXChatRoomManager::Uninit("");
        QXLoginManager::UninitClient();
        nim::ShutdownService();
        QxTempDirTest::TearDown();
    }
};

// Drives the path from IM answers to records: four peers and this client enter the room, one
// member query is made, and every member it returns goes through memberRecordFrom into a map keyed
// by account.
TEST_F(MemberRecordTest, ChatRoomMembersBecomeRecords)
{
    QXLoginManager::DoLogin("me", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());

    std::map<QString, MemberLsiItemStrcut> records;
    int answers = 0;
    int entered = 0;
    bool offGuiThread = false;
    QObject receiver;
    // Counting enter answers lets the test wait until this client is really in the room before it
    // queries.
    connectBlocking(ChatRoomCallback::GetInstance(), &ChatRoomCallback::signal_ChatRoomInfoCallBack, &receiver,
                     [&](int, const nim_chatroom::ChatRoomInfo &, const nim_chatroom::ChatRoomMemberInfo &) {
                         ++entered;
                     });
    connectBlocking(ChatRoomCallback::GetInstance(), &ChatRoomCallback::signal_ChatRoomMembersCallBack, &receiver,
                     [&](int64_t, const std::list<nim_chatroom::ChatRoomMemberInfo> &members) {
                         // offGuiThread stays false only if every answer runs on the receiver's
                         // thread; a later record for the same account overwrites the earlier one
                         // in the map.
                         offGuiThread |= QThread::currentThread() != receiver.thread();
                         ++answers;
                         for (const nim_chatroom::ChatRoomMemberInfo &m : members) {
                             const MemberLsiItemStrcut r = memberRecordFrom(m);
                             records[r.accid] = r;
                         }
                     });

    RoomPeer teacher(NimScript::peer("1001", nim::kNIMClientTypePC));
    RoomPeer assistant(NimScript::peer("1002", nim::kNIMClientTypePC));
    RoomPeer student(NimScript::peer("2001", nim::kNIMClientTypePC));
    RoomPeer other(NimScript::peer("x2002", nim::kNIMClientTypePC));
    for (RoomPeer *p : {&teacher, &assistant, &student, &other})
        p->enterRoom(kRoom);
    // The mute is set before this client enters, so x2002's record must already come back muted.
    teacher.setMuted(kRoom, "x2002", true);
    QXChatRoomManager::Enter(kRoom);
    ASSERT_TRUE(waitFor([&] { return entered > 0; }));
    ASSERT_TRUE(NimScript::waitIdle());

    // Only the two answers of the member query (fixed members, then the others).
    answers = 0;
    // Entering may have produced member answers of its own; clearing here leaves only those of the
    // query below.
    records.clear();
    // Waiting for exactly two answers matches the query's two parts; waitIdle afterwards lets any
    // late answer arrive before the map is checked.
    QXChatRoomManager::GetMembersOnlineAsync(kRoom);
    ASSERT_TRUE(waitFor([&] { return answers == 2; }));
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_FALSE(offGuiThread);

    // The id column follows memberIdFromAccount: numeric accounts give their number, while "me"
    // and "x2002" start with a letter and give 0; only the two accounts given roles by addRoom
    // have a type other than 0.
    const struct {
        const char *accid;
        qint64 id;
        int type;
        const char *nick;
        bool muted;
    } expected[] = {{"1001", 1001, 1, "王老师", false},
                    {"1002", 1002, 2, "助教", false},
                    {"2001", 2001, 0, "李同学", false},
                    {"me", 0, 0, "我", false},
                    {"x2002", 0, 0, "赵同学", true}};
    // Five records: the four peers plus this client, each exactly once.
    ASSERT_EQ(records.size(), std::size(expected));
    for (const auto &e : expected) {
        SCOPED_TRACE(e.accid);
        const QString accid = QString::fromLatin1(e.accid);
        ASSERT_EQ(records.count(accid), 1u);
        const MemberLsiItemStrcut &r = records[accid];
        EXPECT_EQ(r.accid, accid);
        EXPECT_EQ(r.userId, e.id);
        EXPECT_EQ(r.memberType, e.type);
        EXPECT_EQ(r.nickName, QString::fromUtf8(e.nick));
        // headUrl is the icon set by card(), so it repeats the same address pattern with the
        // account id.
        EXPECT_EQ(r.headUrl, QStringLiteral("http://127.0.0.1/%1.png").arg(accid));
        EXPECT_EQ(r.muted, e.muted);
        EXPECT_EQ(r.onlineState, 1);
        // The head pixmap is checked only for its 100 by 100 size.
        EXPECT_EQ(r.headPixmap.size(), QSize(100, 100));
    }
}
