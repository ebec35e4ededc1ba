// Friends and name cards: the two caches, friend-change events, the request
// road with a peer, and the caches under two threads.

#include "ImModulesTest.h"

#include "platform/nim/NimJson.h"

#include <gtest/gtest.h>

#include <json/json.h>
#include <QElapsedTimer>

#include <atomic>
#include <thread>

using nim::FriendChangeEvent;
using nim::FriendProfile;
using nim::NimImScript;
using nim::NimScript;
using nim_varorudez::FriendCallback;
using nim_varorudez::QXFriendManager;
using nim_varorudez::QXLoginManager;
using nim_varorudez::QXSysmsgManager;
using nim_varorudez::QXUserManager;
using nim_varorudez::UserCallback;

namespace {

// Builds a profile with the given relationship and alias. The tests use relationship 1 for a
// friend and 0 for a record the friend cache leaves out.
FriendProfile profile(const std::string &accid, int relationship, const std::string &alias = std::string())
{
    FriendProfile p(accid);
    p.setRelationship(relationship);
    p.setAlias(alias);
    return p;
}

nim::UserNameCard card(const std::string &accid, const std::string &name)
{
    nim::UserNameCard c(accid);
    c.setName(name);
    return c;
}

// Flattens the recorded request arguments into account ids. An object with an "accids" array
// contributes each element, and any other contributes its "accid" field, so batch card fetches and
// single profile fetches compare the same way. For example, {"accids":["b2","c3"]} then
// {"accid":"d4"} gives b2, c3, d4.
std::vector<std::string> accidsOf(const std::vector<Json::Value> &args)
{
    std::vector<std::string> out;
    for (const Json::Value &a : args) {
        if (a.isMember("accids")) {
            for (const Json::Value &id : a["accids"])
                out.push_back(id.asString());
        } else {
            out.push_back(a["accid"].asString());
        }
    }
    return out;
}

} // namespace

// Drives the callbacks directly, with only the client initialised and no login, so each assertion
// reads the caches right after the call returns.
TEST_F(ImModulesTest, FriendCacheTable)
{
    QXLoginManager::InitClient();
    QObject probe;
    // Each emission of the friend-list signal is copied here.
    std::vector<std::list<std::string>> emitted;
    // The callbacks run on this thread here, so the capture is direct.
    QObject::connect(
        FriendCallback::GetInstance(), &FriendCallback::signal_GetAllFriendList, &probe,
        [&](nim::NIMResCode, std::list<std::string> &accids) { emitted.push_back(accids); }, Qt::DirectConnection);
    LogCapture log;

    // A list with a non-friend and a repeated account.
    FriendCallback::OnGetAllFriendListCallBack(
        200, {profile("b2", 1, "first"), profile("c3", 0), profile("b2", 1, "second"), profile("d4", 1)});
    // The signal keeps the duplicate b2 and drops c3, so it filters on relationship only. The
    // log's FriendSize=4 counts every record received, the non-friend included.
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0], (std::list<std::string> {"b2", "b2", "d4"}));
    EXPECT_EQ(log.texts(QStringLiteral("IM 好友回调模块，获取好友列表回调")),
              QStringList {QStringLiteral("IM 好友回调模块，获取好友列表回调  res_code =200 FriendSize=4")});
    EXPECT_FALSE(QXFriendManager::FindFriendProfile("c3")) << "relationship 0 is left out";
    ASSERT_TRUE(QXFriendManager::FindFriendProfile("b2"));
    // The cache keeps the earlier b2 (alias "first") and ignores the later one, which leaves two
    // entries: b2 and d4.
    EXPECT_EQ(QXFriendManager::FindFriendProfile("b2")->alias(), "first") << "the first record wins";
    EXPECT_EQ(QXFriendManager::FriendProfiles().size(), 2u);
    EXPECT_FALSE(QXFriendManager::FindFriendProfile("B2")) << "byte-exact lookup";

    // An update event overwrites every field, alias included; for a new account it adds.
    FriendProfile changed = profile("b2", 1, "changed");
    // A field besides alias is set, so the update can be seen replacing more than the alias.
    changed.setEx("ex");
    FriendCallback::OnFriendChangeCallBack(FriendChangeEvent::Update(changed));
    EXPECT_EQ(QXFriendManager::FindFriendProfile("b2")->alias(), "changed");
    EXPECT_EQ(QXFriendManager::FindFriendProfile("b2")->ex(), "ex");
    FriendCallback::OnFriendChangeCallBack(FriendChangeEvent::Update(profile("e5", 1)));
    EXPECT_TRUE(QXFriendManager::FindFriendProfile("e5"));

    // Add events: an uncached account is fetched (one card, one profile), a cached one is not.
    struct AddCase {
        const char *accid;
        nim::NIMVerifyType vt;
        int fetches;
    };
    // Only Add and Agree on an uncached account fetch. b2 is cached, so it fetches nothing, and
    // Ask and Reject fetch nothing even for the uncached h8.
    const AddCase adds[] = {
        {"f6", nim::kNIMVerifyTypeAdd, 1},   {"g7", nim::kNIMVerifyTypeAgree, 1}, {"b2", nim::kNIMVerifyTypeAdd, 0},
        {"b2", nim::kNIMVerifyTypeAgree, 0}, {"h8", nim::kNIMVerifyTypeAsk, 0},   {"h8", nim::kNIMVerifyTypeReject, 0},
    };
    for (const AddCase &c : adds) {
        // Calls are cleared for each case, so each expectation counts only this event's requests.
        NimScript::clearCalls();
        FriendCallback::OnFriendChangeCallBack(FriendChangeEvent::Add(c.accid, c.vt, ""));
        // The expected vector holds the account c.fetches times: {} for 0, {"f6"} for 1.
        EXPECT_EQ(accidsOf(argsOf("nim_user_get_user_name_card_online")), std::vector<std::string>(c.fetches, c.accid))
            << c.accid << " vt " << c.vt;
        EXPECT_EQ(accidsOf(argsOf("nim_friend_get_profile")), std::vector<std::string>(c.fetches, c.accid))
            << c.accid << " vt " << c.vt;
    }

    // A delete event removes.
    FriendCallback::OnFriendChangeCallBack(FriendChangeEvent::Delete("d4"));
    // d4 was a friend from the list above, so its absence shows the delete removed a cached entry.
    EXPECT_FALSE(QXFriendManager::FindFriendProfile("d4"));

    // Cards: only the list form caches; a newer list answer and a change event replace.
    UserCallback::OnGetUserNameCardOnceCallBack({card("u1", "once")});
    UserCallback::OnGetChatRoomUserNameCardCallBack({card("u2", "room")});
    UserCallback::OnGetChatRoomTeachaerUserNameCardCallBack({card("u3", "teacher")});
    // The once, chat-room and teacher answers reach their callbacks, but none of them fills the
    // card cache.
    EXPECT_FALSE(QXUserManager::FindUserNameCard("u1"));
    EXPECT_FALSE(QXUserManager::FindUserNameCard("u2"));
    EXPECT_FALSE(QXUserManager::FindUserNameCard("u3"));
    UserCallback::OnGetUserNameCardCallBack({card("u1", "list")});
    EXPECT_EQ(QXUserManager::FindUserNameCard("u1")->name(), "list");
    UserCallback::OnGetUserNameCardCallBack({card("u1", "newer")});
    EXPECT_EQ(QXUserManager::FindUserNameCard("u1")->name(), "newer");
    // The change event replaces u1, which is cached, and skips stranger, which is not.
    UserCallback::OnUserNameCardChangedCallBack({card("u1", "changed"), card("stranger", "x")});
    EXPECT_EQ(QXUserManager::FindUserNameCard("u1")->name(), "changed");
    EXPECT_FALSE(QXUserManager::FindUserNameCard("stranger")) << "a change event refreshes, it does not add";
    // Card lookup is byte-exact, like the profile lookup above.
    EXPECT_FALSE(QXUserManager::FindUserNameCard("U1"));

    // Uninit empties both caches.
    QXFriendManager::UninitFriend();
    QXUserManager::UninitUser();
    // Both caches are empty after Uninit even though no delete ran.
    EXPECT_TRUE(QXFriendManager::FriendProfiles().empty());
    EXPECT_FALSE(QXUserManager::FindUserNameCard("u1"));
}

TEST_F(ImModulesTest, FriendChangeEventsByInjection)
{
    // Events here come through the scripted service after logging in, so each burst is followed by
    // waitIdle before the checks.
    ASSERT_TRUE(loginAs("a1"));
    NimScript::addAccount("b2", kPassword, card("b2", "乙"));
    ImRelayReceiver receiver;
    LogCapture log;
    // Calls are cleared only here, so the card fetches checked after the sync still include the
    // one made by the Add.
    NimScript::clearCalls();

    NimImScript::friendChange(FriendChangeEvent::Add("b2", nim::kNIMVerifyTypeAdd, ""));
    ASSERT_TRUE(NimScript::waitIdle());
    // b2 is uncached, so the Add fetches one card and one profile. The receiver gets both, and the
    // profile answer fills the cache.
    EXPECT_EQ(countOf("nim_user_get_user_name_card_online"), 1);
    EXPECT_EQ(countOf("nim_friend_get_profile"), 1);
    ASSERT_EQ(receiver.cards.size(), 1u);
    EXPECT_EQ(receiver.cards[0].front().name(), "乙");
    ASSERT_EQ(receiver.profiles.size(), 1u);
    EXPECT_EQ(receiver.profiles[0].first, "b2");
    EXPECT_TRUE(QXFriendManager::FindFriendProfile("b2")) << "the profile answer is cached";

    NimImScript::friendChange(FriendChangeEvent::Update(profile("b2", 1, "小乙")));
    // Sync applies in list order: c3 is added, d4 with relationship 0 is not, and b2 takes "又"
    // over the "小乙" set by the update before it.
    NimImScript::friendChange(FriendChangeEvent::Sync({profile("c3", 1), profile("d4", 0), profile("b2", 1, "又")}));
    // An event of type 4 with an empty JSON body. Per the log check below, it produces no log
    // line.
    NimImScript::friendChange(FriendChangeEvent {4, "{}"});
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(QXFriendManager::FindFriendProfile("b2")->alias(), "又");
    EXPECT_TRUE(QXFriendManager::FindFriendProfile("c3"));
    EXPECT_FALSE(QXFriendManager::FindFriendProfile("d4"));
    // b2 comes from the earlier Add. The sync fetches only c3's card, because b2 was already
    // cached.
    EXPECT_EQ(accidsOf(argsOf("nim_user_get_user_name_card_online")), (std::vector<std::string> {"b2", "c3"}))
        << "sync fetches the card of the uncached friend only";

    NimImScript::friendChange(FriendChangeEvent::Delete("b2"));
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_FALSE(QXFriendManager::FindFriendProfile("b2"));
    EXPECT_EQ(log.texts(QStringLiteral("IM 好友回调模块，好友变更回调函数")),
              (QStringList {QStringLiteral("IM 好友回调模块，好友变更回调函数加/处理好友 add_type=1  accid=b2"),
                            QStringLiteral("IM 好友回调模块，好友变更回调函数 修改好友 accid=b2"),
                            QStringLiteral("IM 好友回调模块，好友变更回调函数 同步好友信息 accid_size=3"),
                            QStringLiteral("IM 好友回调模块，好友变更回调函数 删除好友 accid_=b2")}))
        << "an unknown type logs nothing";
    // None of the add, update, sync or delete events emits the friend-list signal.
    EXPECT_TRUE(receiver.friendLists.empty()) << "change events emit nothing";
}

TEST_F(ImModulesTest, RequestRoadWithAPeer)
{
    ASSERT_TRUE(loginAs("a1", "甲"));
    NimScript::addAccount("b2", kPassword, card("b2", "乙"));
    // A second account logs in as a peer, so both sides of the request can be seen: the system
    // messages it receives and the change event it causes.
    nim::NimPeer peer = NimScript::peer("b2", nim::kNIMClientTypePC);
    peer.login(kPassword);
    ImRelayReceiver receiver;
    LogCapture log;

    // Ask: the peer gets a friend-request system message with vt 2 and the text.
    EXPECT_TRUE(QXFriendManager::FriendRequest("b2", nim::kNIMVerifyTypeAsk, "你好，我是甲"));
    // An empty account is refused at once, so only the first request reaches the service and
    // requestCodes holds one code.
    EXPECT_FALSE(QXFriendManager::FriendRequest("", nim::kNIMVerifyTypeAsk, "x"));
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.requestCodes, std::vector<int> {200});
    // "msg =6" is the character count of "你好，我是甲" (six characters), not its byte count or its
    // text.
    EXPECT_TRUE(log.texts(QStringLiteral("IM好友模块，调用好友请求"))
                    .contains(QStringLiteral("IM好友模块，调用好友请求 accid = b2 verify_type=2 msg =6")))
        << "the text's length, not the text";
    nim::SysMessage ask;
    // Scans the peer's inbox until a system-message entry parses into ask, or the deadline passes.
    ASSERT_TRUE(peer.waitFor([&](const nim::NimInboxEntry &e) {
        return e.kind == "nim_sysmsg_reg_sysmsg_cb" && nim::SysMessage::Parse(e.json, &ask);
    }, kEventDeadlineMs));
    EXPECT_EQ(ask.msg_type, nim::kNIMSysMsgTypeFriendAdd);
    EXPECT_EQ(ask.from_account, "a1");
    EXPECT_EQ(ask.content, "你好，我是甲");
    // The attach carries the verify type logged above: 2 for an ask.
    EXPECT_EQ(ask.attach, "{\"vt\":2}");
    // Asking alone does not put b2 in the friend cache.
    EXPECT_FALSE(QXFriendManager::FindFriendProfile("b2"));

    // The peer agrees: change event, card and profile fetched, system message.
    peer.friendRequest("a1", nim::kNIMVerifyTypeAgree, "");
    // The agree reaches this side as one system message with vt 3, plus a change event that
    // fetches b2's card and profile.
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(receiver.sysmsgs.size(), 1u);
    EXPECT_EQ(receiver.sysmsgs[0].attach, "{\"vt\":3}");
    ASSERT_EQ(receiver.cards.size(), 1u);
    EXPECT_EQ(receiver.cards[0].front().accid(), "b2");
    ASSERT_EQ(receiver.profiles.size(), 1u);
    EXPECT_EQ(receiver.profiles[0].second.relationship(), 1);
    EXPECT_EQ(QXUserManager::FindUserNameCard("b2")->name(), "乙");
    EXPECT_TRUE(peer.waitForKind("nim_friend_reg_changed_cb"));

    QXFriendManager::GetFriendList();
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(receiver.friendLists.size(), 1u);
    EXPECT_EQ(receiver.friendLists[0].first, 200);
    // The list answer holds only b2, the friend just made.
    EXPECT_EQ(receiver.friendLists[0].second, std::list<std::string> {"b2"});

    // A remark: the cache and the service both hold it.
    EXPECT_TRUE(QXFriendManager::SetFriendAlias("b2", "老同学"));
    // The alias is checked before waitIdle, so SetFriendAlias writes the cache synchronously, and
    // the service's copy follows once the request completes.
    EXPECT_EQ(QXFriendManager::FindFriendProfile("b2")->alias(), "老同学");
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.updateCodes, std::vector<int> {200});
    EXPECT_EQ(NimImScript::friendsOf("a1").front().alias(), "老同学");
    const Json::Value update = argsOf("nim_friend_update").back()["info"];
    // The update request carries only accid and alias, not the whole profile.
    EXPECT_EQ(update.getMemberNames(), (std::vector<std::string> {"accid", "alias"})) << "only the marked field";

    // A delete: removed from the cache, the peer hears of it.
    EXPECT_TRUE(QXFriendManager::FriendDelete("b2"));
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.deleteCodes, std::vector<int> {200});
    EXPECT_FALSE(QXFriendManager::FindFriendProfile("b2"));
    EXPECT_TRUE(peer.waitFor([](const nim::NimInboxEntry &e) {
        nim::SysMessage m;
        return e.kind == "nim_sysmsg_reg_sysmsg_cb" && nim::SysMessage::Parse(e.json, &m)
            && m.msg_type == nim::kNIMSysMsgTypeFriendDel;
    }, kEventDeadlineMs));

    // A failed delete leaves the cache alone.
    QXFriendManager::AddFriendProfile(profile("c3", 1));
    NimScript::setNextResult("nim_friend_delete", 408);
    QXFriendManager::FriendDelete("c3");
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.deleteCodes, (std::vector<int> {200, 408}));
    // The failed answer leaves c3 cached.
    EXPECT_TRUE(QXFriendManager::FindFriendProfile("c3"));
}

TEST_F(ImModulesTest, SlotsThatCallBackDuringABlockingDeliveryDoNotDeadlock)
{
    ASSERT_TRUE(loginAs("a1"));
    NimImScript::addFriendship("a1", "b2", "乙");
    NimScript::addAccount("b2", kPassword);
    ImRelayReceiver receiver;
    int found = 0;
    // Runs when the friend list arrives. found reaching 1 shows the cache already held b2 at that
    // moment, and the alias write issues the single update counted below.
    receiver.onFriendList = [&] {
        if (QXFriendManager::FindFriendProfile("b2"))
            ++found;
        QXFriendManager::SetFriendAlias("b2", "在槽里改");
    };
    receiver.onSysmsg = [&] {
        // Marks the delivered message passed from inside its own delivery, taking the id from the
        // last recorded message.
        QXSysmsgManager::SetStatusAsync(receiver.sysmsgs.back().msg_id, nim::kNIMSysMsgStatusPass);
        QXFriendManager::FindFriendProfile("b2");
    };
    QXFriendManager::GetFriendList();
    nim::SysMessage note;
    note.msg_type = nim::kNIMSysMsgTypeFriendAdd;
    note.from_account = "b2";
    note.receiver = "a1";
    // The message is stored first, so SetStatusAsync has a record with this id to change, and is
    // then delivered with the same id.
    const int64_t id = NimImScript::addSysmsg(note);
    note.msg_id = id;
    NimImScript::sysmsg(note);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(found, 1);
    EXPECT_EQ(receiver.updateCodes, std::vector<int> {200});
    EXPECT_EQ(NimImScript::sysmsgsOf("a1").front().log_status, nim::kNIMSysMsgStatusPass);
}

TEST_F(ImModulesTest, CachesUnderTwoThreads)
{
    QXLoginManager::InitClient();
    std::atomic<bool> stop {false};
    std::atomic<int> rounds {0};
    std::thread worker([&] {
        // What the IM thread does: answers and events fill, change and empty the caches.
        for (int i = 0; !stop; ++i, ++rounds) {
            // Eight accounts, f0 to f7, are reused. Round 10, for example, writes f2 and, since 10
            // is a multiple of 5, removes it again.
            const std::string accid = "f" + std::to_string(i % 8);
            QXFriendManager::UpdateFriendProfile(profile(accid, 1, "w" + std::to_string(i)));
            QXFriendManager::AddFriendProfile(profile(accid, 1));
            QXUserManager::UpdateUserNameCard(card(accid, "n" + std::to_string(i)));
            if (i % 5 == 0)
                QXFriendManager::RemoveFriendProfile(accid);
        }
    });
    // On a loaded machine the worker may not have run yet: let it fill the
    // caches first, and keep reading (within a deadline) until something is seen.
    QElapsedTimer deadline;
    deadline.start();
    // Waits until the worker has done 50 rounds or the deadline passes, whichever comes first.
    while (rounds.load() < 50 && deadline.elapsed() < kEventDeadlineMs)
        std::this_thread::yield();
    int seen = 0;
    // At least 300 reads run. Past that, the loop continues only while nothing has been seen and
    // the deadline has not passed.
    for (int i = 0; i < 300 || (seen == 0 && deadline.elapsed() < kEventDeadlineMs); ++i) {
        const std::string accid = "f" + std::to_string(i % 8);
        if (auto p = QXFriendManager::FindFriendProfile(accid))
            seen += p->alias().empty() ? 0 : 1;
        if (auto c = QXUserManager::FindUserNameCard(accid))
            seen += c->name().empty() ? 0 : 1;
        QXFriendManager::SetFriendAlias(accid, "gui");
    }
    // The worker is stopped and joined before the expectation, so no write overlaps the checks or
    // outlives the captured locals.
    stop = true;
    worker.join();
    EXPECT_GT(seen, 0);
    // Lets the alias requests sent from the loop finish before TearDown.
    ASSERT_TRUE(NimScript::waitIdle());
}

TEST_F(ImModulesTest, AnswersArrivingAfterUninitLeaveTheCachesEmpty)
{
    ASSERT_TRUE(loginAs("a1"));
    NimScript::addAccount("b2", kPassword, card("b2", "乙"));
    NimImScript::addFriendship("a1", "b2", "乙");
    ImRelayReceiver receiver;
    LogCapture log;
    const QString dropped = QStringLiteral("IM 缓存，忽略注销前请求的应答");

    // The answers land after the Uninit (in the second round also after the
    // next Init), while the IM client is still logged in.
    const char *const ops[] = {"nim_friend_get_list", "nim_friend_get_profile", "nim_user_get_user_name_card_online"};
    // Each of the three ops is held, so its answer can be released after the Uninit.
    for (const char *op : ops)
        NimScript::setDelay(op, nim::kHoldMs);
    for (bool initAgain : {false, true}) {
        SCOPED_TRACE(initAgain ? "answers after the next Init" : "answers after Uninit");
        log.clear();
        QXFriendManager::GetFriendList();
        QXFriendManager::GetFriendProfile("b2");
        QXUserManager::GetUserNameCardOnline(std::list<std::string> {"b2"});
        // Uninit comes after the requests and before the release, so every answer arrives late.
        QXFriendManager::UninitFriend();
        QXUserManager::UninitUser();
        // In the second round the modules are initialised again before the release. The answers
        // are still dropped, so dropping depends on when the request was made, not on the modules'
        // state when the answer lands.
        if (initAgain) {
            QXFriendManager::InitFriend();
            QXUserManager::InitUser();
        }
        NimScript::releaseDelayed();
        ASSERT_TRUE(NimScript::waitIdle());
        // Three requests give three dropped-answer log lines per round, and the log is cleared at
        // the start of each round.
        EXPECT_EQ(log.texts(dropped).size(), 3) << "each answer arrived and was dropped";
        EXPECT_FALSE(QXFriendManager::FindFriendProfile("b2"));
        EXPECT_FALSE(QXUserManager::FindUserNameCard("b2"));
        EXPECT_TRUE(receiver.friendLists.empty());
        EXPECT_TRUE(receiver.profiles.empty());
        EXPECT_TRUE(receiver.cards.empty());
    }

    // The program's own writes and the answers of fresh requests fill again.
    QXFriendManager::AddFriendProfile(profile("c3", 1));
    EXPECT_TRUE(QXFriendManager::FindFriendProfile("c3"));
    // A delay of 0 lets fresh answers arrive without a release.
    for (const char *op : ops)
        NimScript::setDelay(op, 0);
    QXFriendManager::GetFriendList();
    QXUserManager::GetUserNameCardOnline(std::list<std::string> {"b2"});
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.friendLists.size(), 1u);
    // The alias "乙" comes from addFriendship, and this time it arrives because the request
    // followed the last Init.
    EXPECT_EQ(QXFriendManager::FindFriendProfile("b2")->alias(), "乙");
    EXPECT_EQ(QXUserManager::FindUserNameCard("b2")->name(), "乙");
}
