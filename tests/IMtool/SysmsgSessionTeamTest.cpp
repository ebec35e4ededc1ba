// System messages, sessions and teams through the stand-in, and a demo
// account's first minutes.

#include "ImModulesTest.h"

#include "platform/nim/NimTool.h"
#include "platform/nim/service/NimService.h"

#include <gtest/gtest.h>

#include <algorithm>

using nim::NimImScript;
using nim::NimScript;
using nim::SysMessage;
using nim_varorudez::QXFriendManager;
using nim_varorudez::QXLoginManager;
using nim_varorudez::QXMsgLogManager;
using nim_varorudez::QXSysmsgManager;
using nim_varorudez::QXTalkManager;
using nim_varorudez::QXTeamManager;
using nim_varorudez::QXUserManager;

namespace {

// Builds a system message as a1 receives it from b2. Only the type, the log status and the time
// vary between the tests, so the rest of the record stays fixed.
SysMessage note(int type, int status, int64_t time)
{
    SysMessage m;
    m.msg_type = type;
    m.receiver = "a1";
    m.from_account = "b2";
    m.log_status = status;
    m.msg_time = time;
    return m;
}

// Reduces a query answer to its log statuses in list order, so one vector comparison checks both
// the order and each status.
std::vector<int> statuses(const std::list<SysMessage> &list)
{
    std::vector<int> out;
    for (const SysMessage &m : list)
        out.push_back(m.log_status);
    return out;
}

} // namespace

// Seven stored messages at times 1000 to 1006 with statuses {0, 3, 1, 0, 2, 3, 0}. The three 0
// entries are the unread ones. Read newest first, the statuses become {0, 3, 2, 0, 1, 3, 0}, which
// is the order the first query must return.
TEST_F(ImModulesTest, StoredSystemMessages)
{
    ASSERT_TRUE(loginAs("a1"));
    // 7 stored, 3 of them new.
    const int status[] = {0, 3, 1, 0, 2, 3, 0};
    // Keeps the id that addSysmsg returns for each stored message. ids[6] is the newest one (time
    // 1006), and SetStatusAsync targets it later.
    int64_t ids[7] = {};
    for (int i = 0; i < 7; ++i)
        ids[i] = NimImScript::addSysmsg(note(5, status[i], 1000 + i));
    // The receiver and the log capture are created after seeding, so they record only what the
    // queries below produce.
    ImRelayReceiver receiver;
    LogCapture log;

    EXPECT_TRUE(QXSysmsgManager::QueryMsgAsync(20, 0));
    // The query answers asynchronously; waitIdle returns once pending callbacks are delivered, so
    // the relay vector is filled before the asserts.
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(receiver.sysmsgQueries.size(), 1u);
    // The first member of the pair is the unread count, 3 here from the status-0 messages at times
    // 1000, 1003 and 1006, while the list holds all 7.
    EXPECT_EQ(receiver.sysmsgQueries[0].first, 3) << "the unread count, not the count";
    EXPECT_EQ(statuses(receiver.sysmsgQueries[0].second), (std::vector<int> {0, 3, 2, 0, 1, 3, 0})) << "newest first";
    EXPECT_EQ(log.texts(QStringLiteral("IM系统消息")),
              (QStringList {QStringLiteral("IM系统消息模块，查询系统消息 limit=20 last_time=0  "),
                            QStringLiteral("IM系统消息回调，接受系统消息 count=7  unread_count=3")}));

    // A page before a time.
    EXPECT_TRUE(QXSysmsgManager::QueryMsgAsync(2, 1005));
    // Limit 2 before time 1005 takes the two newest older messages, 1004 (status 2) then 1003
    // (status 0), which gives {2, 0}.
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(statuses(receiver.sysmsgQueries[1].second), (std::vector<int> {2, 0}));

    // A status shows in the next query; read-all leaves nothing unread.
    EXPECT_TRUE(QXSysmsgManager::SetStatusAsync(ids[6], nim::kNIMSysMsgStatusDecline));
    // An unknown id still returns true, so the return value only reports that the request went
    // out.
    EXPECT_TRUE(QXSysmsgManager::SetStatusAsync(999999, nim::kNIMSysMsgStatusPass)) << "always true";
    // These three calls are queued before one waitIdle. Four answers in total with [2] before
    // read-all and [3] after shows that they are answered in call order.
    QXSysmsgManager::QueryMsgAsync(20, 0);
    QXSysmsgManager::ReadAllAsync();
    QXSysmsgManager::QueryMsgAsync(20, 0);
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(receiver.sysmsgQueries.size(), 4u);
    // Declining ids[6], which was unread, lowers the unread count from 3 to 2. It is the newest,
    // so it is the front of the list.
    EXPECT_EQ(receiver.sysmsgQueries[2].first, 2);
    EXPECT_EQ(receiver.sysmsgQueries[2].second.front().log_status, nim::kNIMSysMsgStatusDecline);
    EXPECT_EQ(receiver.sysmsgQueries[3].first, 0);
    // Read-all turned each remaining 0 into 3 and left the declined front entry and the other
    // handled statuses as they were: {2,3,2,0,1,3,0} became {2,3,2,3,1,3,3}.
    EXPECT_EQ(statuses(receiver.sysmsgQueries[3].second), (std::vector<int> {2, 3, 2, 3, 1, 3, 3}));

    // Delete-all empties; a limit below 1 asks nothing.
    QXSysmsgManager::DeleteAllAsync();
    // After delete-all the next answer is an empty list with an unread count of 0.
    QXSysmsgManager::QueryMsgAsync(20, 0);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_TRUE(receiver.sysmsgQueries.back().second.empty());
    EXPECT_EQ(receiver.sysmsgQueries.back().first, 0);
    // Clears the recorded calls so countOf sees only the zero-limit query. That query returns
    // false without reaching the query call.
    NimScript::clearCalls();
    EXPECT_FALSE(QXSysmsgManager::QueryMsgAsync(0, 0));
    EXPECT_EQ(countOf("nim_sysmsg_query_msg_async"), 0);
}

TEST_F(ImModulesTest, EveryIncomingSystemMessageIsOneSignal)
{
    ASSERT_TRUE(loginAs("a1"));
    ImRelayReceiver receiver;
    LogCapture log;
    // Known types and an out-of-range type 100 must each give exactly one sysmsg signal, in
    // arrival order, and trigger no query or friend-list signal.
    const int types[] = {0, 1, 2, 3, 5, 6, 100};
    for (int type : types)
        NimImScript::sysmsg(note(type, 0, 1));
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(receiver.sysmsgs.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(receiver.sysmsgs[i].msg_type, types[i]);
    EXPECT_TRUE(receiver.sysmsgQueries.empty());
    EXPECT_TRUE(receiver.friendLists.empty());
    // The prefix matches one log line per incoming message, and the last line carries type 100.
    EXPECT_EQ(log.texts(QStringLiteral("IM系统消息回调，接受系统消息 msg.type_=")).size(), 7);
    EXPECT_EQ(log.texts().last(), QStringLiteral("IM系统消息回调，接受系统消息 msg.type_=100"));

    // One that waited for the login arrives after it.
    QXLoginManager::DoLogout(nim::kNIMLogoutAppExit);
    // While a1 is logged out, b2 logs in as a separate PC client and sends a friend request. The
    // count stays at 7 until a1 logs in again.
    ASSERT_TRUE(NimScript::waitIdle());
    NimScript::addAccount("b2", kPassword);
    nim::NimPeer peer = NimScript::peer("b2", nim::kNIMClientTypePC);
    peer.login(kPassword);
    peer.friendRequest("a1", nim::kNIMVerifyTypeAsk, "加个好友");
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.sysmsgs.size(), 7u);
    QXLoginManager::DoLogin("a1", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    // The held request arrives as the eighth signal, carrying the request's text as its content.
    ASSERT_EQ(receiver.sysmsgs.size(), 8u);
    EXPECT_EQ(receiver.sysmsgs.back().content, "加个好友");
}

TEST_F(ImModulesTest, SessionsAndTeams)
{
    ASSERT_TRUE(loginAs("a1"));
    NimScript::addAccount("b2", kPassword);
    // Team t1 is registered to a1, so QueryAllMyTeamsInfoAsync answers with a team count of 1 and
    // this team's name.
    nim::TeamInfo team;
    team.id = "t1";
    team.name = "教研组";
    team.owner = "a1";
    team.member_count = 3;
    NimImScript::addTeam("a1", team);
    ImRelayReceiver receiver;

    // Sending a text produces the first session change, for b2 with "hi" as its body. The injected
    // t1 session change follows as the second.
    QXTalkManager::SendMsg(QXTalkManager::CreateTextMessage("b2", nim::kNIMSessionTypeP2P, nim::Tool::GetUuid(), "hi",
                                                            nim::MessageSetting(), 0));
    nim::SessionData injected;
    injected.id = "t1";
    injected.type = nim::kNIMSessionTypeTeam;
    NimImScript::sessionChange(200, injected, 4);
    QXTeamManager::QueryAllMyTeamsInfoAsync();
    nim::TeamEvent event;
    event.res_code = 200;
    event.notification_id = 2;
    event.team_id = "t1";
    event.ids = {"b2"};
    NimImScript::teamEvent(event);
    ASSERT_TRUE(NimScript::waitIdle());

    ASSERT_EQ(receiver.sessions.size(), 2u);
    EXPECT_EQ(receiver.sessions[0].first, 200);
    EXPECT_EQ(receiver.sessions[0].second.id, "b2");
    EXPECT_EQ(receiver.sessions[0].second.msg_body, "hi");
    EXPECT_EQ(receiver.sessions[1].second.id, "t1");
    ASSERT_EQ(receiver.teams.size(), 1u);
    EXPECT_EQ(receiver.teams[0].first, 1);
    EXPECT_EQ(receiver.teams[0].second.front().name, "教研组");
    ASSERT_EQ(receiver.teamEvents.size(), 1u);
    // The team event reaches the relay with the member ids it was injected with.
    EXPECT_EQ(receiver.teamEvents[0].ids, std::vector<std::string> {"b2"});

    // After Uninit nothing reaches the relays.
    uninitModules();
    // After uninitModules the injected session, team and sysmsg events still fire, but no relay
    // count changes.
    NimImScript::sessionChange(200, injected, 0);
    NimImScript::teamEvent(event);
    NimImScript::sysmsg(note(5, 0, 1));
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.sessions.size(), 2u);
    EXPECT_EQ(receiver.teamEvents.size(), 1u);
    EXPECT_TRUE(receiver.sysmsgs.empty());
}

TEST_F(ImModulesTest, DemoAccountSeesFriendsCardsHistoryAndSystemMessages)
{
    // Seeds demo accounts and their friends, cards, history and system messages. Every count
    // asserted below comes from that data.
    NimScript::loadDemoData();
    ImRelayReceiver receiver;
    // What the main window does: list, cards of the friends, teams, history, system messages.
    receiver.onFriendList = [&] {
        // Runs when the friend-list signal arrives. It requests cards for exactly the ids just
        // listed and then the teams, so both answers depend on the friend list coming first.
        QXUserManager::GetUserNameCardOnline(receiver.friendLists.back().second);
        QXTeamManager::QueryAllMyTeamsInfoAsync();
    };
    // All four requests are queued before one waitIdle. Only the card and team queries wait on the
    // friend-list answer.
    ASSERT_TRUE(loginAs("100001"));
    QXFriendManager::GetFriendList();
    QXMsgLogManager::QueryMsgAsync("100002", nim::kNIMSessionTypeP2P, 20, 0);
    QXSysmsgManager::ReadAllAsync();
    QXSysmsgManager::QueryMsgAsync(20, 0);
    ASSERT_TRUE(NimScript::waitIdle());

    ASSERT_EQ(receiver.friendLists.size(), 1u);
    EXPECT_EQ(receiver.friendLists[0].second, (std::list<std::string> {"100002", "100004"}));
    EXPECT_EQ(QXFriendManager::FindFriendProfile("100002")->alias(), "小李");
    ASSERT_EQ(receiver.cards.size(), 1u);
    // One card answer covers both friends, because the callback asks for the whole list at once.
    EXPECT_EQ(receiver.cards[0].size(), 2u);
    EXPECT_EQ(QXUserManager::FindUserNameCard("100004")->name(), "赵助教");
    ASSERT_EQ(receiver.history.size(), 1u);
    EXPECT_EQ(receiver.history[0].result.count, 3);
    EXPECT_EQ(receiver.history[0].result.list.front().from_nick, "李同学");
    ASSERT_EQ(receiver.sysmsgQueries.size(), 1u);
    // Two demo system messages; read-all comes before the query, and the front one is from 100003.
    EXPECT_EQ(receiver.sysmsgQueries[0].second.size(), 2u);
    EXPECT_EQ(receiver.sysmsgQueries[0].second.front().from_account, "100003");
    ASSERT_EQ(receiver.teams.size(), 1u);
    EXPECT_EQ(receiver.teams[0].first, 1);

    // A new account starts with the teacher and the assistant as friends.
    uninitModules();
    // Tears down modules and client and drops the callback, so the new account's friend list
    // triggers no card or team queries.
    QXLoginManager::UninitClient();
    receiver.friendLists.clear();
    receiver.onFriendList = nullptr;
    initModules();
    QXLoginManager::DoLogin("777777", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    QXFriendManager::GetFriendList();
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(receiver.friendLists.size(), 1u);
    // Account 777777 starts with 100001 and 100004 as friends.
    EXPECT_EQ(receiver.friendLists[0].second, (std::list<std::string> {"100001", "100004"}));
    // A null profile for 100002 shows that the friend cache was emptied with the previous account.
    EXPECT_FALSE(QXFriendManager::FindFriendProfile("100002")) << "nothing of the previous account";
}
