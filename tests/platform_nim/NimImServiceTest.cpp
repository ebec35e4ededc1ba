// The service's friend, talk and system-message rules as a client and its
// peers see them.

#include "NimTestSupport.h"

#include "platform/nim/NimFriend.h"
#include "platform/nim/fake/NimImScript.h"
#include "platform/nim/NimSysMsg.h"
#include "platform/nim/NimTalk.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace nim;

namespace {

// Each test starts with two accounts, a1 and b2, both with password "pw", and an initialised
// service.
class NimImTest : public NimTest {
protected:
    void SetUp() override
    {
        NimTest::SetUp();
        NimScript::addAccount("a1", "pw");
        NimScript::addAccount("b2", "pw");
        // A fatal failure in SetUp stops the test body from running, so no test runs against a
        // service that failed to initialise.
        ASSERT_TRUE(init());
    }
    void login()
    {
        // The null callback means the login result is not checked here. waitIdle only makes sure
        // all login steps have been answered before the test goes on.
        Client::Login("key", "a1", "pw", nullptr);
        ASSERT_TRUE(NimScript::waitIdle());
    }
    // Turns a callback-style friend call into its result code. The value starts at -1, so a call
    // that never answers shows as -1. It is read only after waitIdle, by which time the queued
    // answers have been delivered.
    static int code(const std::function<void(const Friend::FriendOptCallback &)> &call)
    {
        int out = -1;
        call([&](NIMResCode c) { out = c; });
        // The result of waitIdle is ignored here. If it times out, the returned code is whatever
        // the callback had set by then, or -1.
        NimScript::waitIdle();
        return out;
    }
};

} // namespace

TEST_F(NimImTest, FriendRequestVerdicts)
{
    // Before login, every request answers with not-logged-in.
    EXPECT_EQ(code([](auto cb) { Friend::Request("b2", kNIMVerifyTypeAdd, "", cb); }), kNIMResNotLoggedIn);
    login();
    // After login, an unknown account gets not-exist. A request to oneself and a verify type
    // outside the enum get bad-parameter. Deleting or updating someone who is not yet a friend
    // gets not-exist.
    EXPECT_EQ(code([](auto cb) { Friend::Request("zz", kNIMVerifyTypeAsk, "", cb); }), kNIMResNotExist);
    EXPECT_EQ(code([](auto cb) { Friend::Request("a1", kNIMVerifyTypeAsk, "", cb); }), kNIMResBadParameter);
    EXPECT_EQ(code([](auto cb) { Friend::Request("b2", static_cast<NIMVerifyType>(7), "", cb); }), kNIMResBadParameter);
    EXPECT_EQ(code([](auto cb) { Friend::DeleteFriend("b2", cb); }), kNIMResNotExist) << "not a friend yet";
    EXPECT_EQ(code([](auto cb) { Friend::Update(FriendProfile("b2"), cb); }), kNIMResNotExist);
    // An empty account is refused at once: Request returns false and no callback is needed.
    EXPECT_FALSE(Friend::Request("", kNIMVerifyTypeAsk, "", nullptr));

    // A direct add: both sides are friends and hear change event 1 with vt 1.
    NimPeer peer = NimScript::peer("b2", kNIMClientTypePC);
    // A second client signed in as b2. Everything it receives lands in its inbox, where waitFor
    // can check it.
    peer.login("pw");
    Seen seen;
    Friend::RegChangeCb([&](const FriendChangeEvent &e) {
        std::string accid;
        NIMVerifyType vt = kNIMVerifyTypeAdd;
        // ParseAdd is called with only two outputs, and events of other kinds fail it and are
        // ignored. So seen records adds only, as "accid vt".
        if (e.ParseAdd(&accid, &vt))
            seen.add(accid + " " + std::to_string(vt));
    });
    EXPECT_EQ(code([](auto cb) { Friend::Request("b2", kNIMVerifyTypeAdd, "", cb); }), 200);
    // The request used kNIMVerifyTypeAdd. The program hears the add for b2 with that type printed
    // as 1.
    EXPECT_EQ(seen.items(), std::vector<std::string> {"b2 1"});
    EXPECT_TRUE(peer.waitFor([](const NimInboxEntry &e) {
        FriendChangeEvent ev;
        std::string accid;
        NIMVerifyType vt = kNIMVerifyTypeAdd;
        // The peer's event arrives under the callback's name, names a1 as the other account, and
        // carries the same verify type.
        return e.kind == "nim_friend_reg_changed_cb" && FriendChangeEvent::Parse(e.json, &ev)
            && ev.ParseAdd(&accid, &vt) && accid == "a1" && vt == kNIMVerifyTypeAdd;
    }, kEventDeadlineMs));
    // b2's stored profile of a1 now has relationship 1.
    EXPECT_EQ(NimImScript::friendsOf("b2").front().relationship(), 1);

    // The peer deletes: its own list keeps the profile with relationship 0, the program hears a type-6 note.
    std::vector<SysMessage> notes;
    // A deletion made by the peer reaches the program as a system message, not as a friend change
    // event.
    SystemMsg::RegSysmsgCb([&](const SysMessage &m) { notes.push_back(m); });
    peer.deleteFriend("a1");
    // waitIdle runs before the peer inbox and the notes are checked, so the deletion has been
    // processed on both sides.
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_TRUE(peer.waitForKind("nim_friend_delete"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].msg_type, kNIMSysMsgTypeFriendDel);
    EXPECT_EQ(NimImScript::friendsOf("b2").front().relationship(), 0);
    // The deleter's own entry for a1 drops to relationship 0. a1's entry for b2 shows passive
    // relationship 0.
    EXPECT_EQ(NimImScript::friendsOf("a1").front().passiveRelationship(), 0);
    std::list<FriendProfile> list;
    // The program's friend list still holds one entry after the peer's deletion.
    Friend::GetList([&](NIMResCode, const std::list<FriendProfile> &l) { list = l; });
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(list.size(), 1u);
}

TEST_F(NimImTest, SendRefusalsAndThePictureThatCannotBeUploaded)
{
    std::vector<SendMessageArc> acks;
    // Every SendMsg produces one ack through this callback, in request order, whether the send is
    // refused or succeeds.
    Talk::RegSendMsgCb([&](const SendMessageArc &a) { acks.push_back(a); });
    const std::string text = Talk::CreateTextMessage("b2", kNIMSessionTypeP2P, "m1", "x", MessageSetting());
    // Sent before login, so it is refused with not-logged-in. The same text is sent again after
    // login and succeeds, which shows the refusal left nothing behind.
    Talk::SendMsg(text);
    login();
    // The receiver account does not exist.
    Talk::SendMsg(Talk::CreateTextMessage("zz", kNIMSessionTypeP2P, "m2", "x", MessageSetting()));
    // A team session type aimed at a user account is a bad parameter.
    Talk::SendMsg(Talk::CreateTextMessage("b2", kNIMSessionTypeTeam, "m3", "x", MessageSetting()));
    Talk::SendMsg(
        Talk::CreateImageMessage("b2", kNIMSessionTypeP2P, "m4", IMImage(), "/no/such.png", MessageSetting()));
    // Text that is not JSON yields an ack with an empty client_msg_id, because no id could be
    // read, and a bad-parameter code.
    Talk::SendMsg("not json");
    Talk::SendMsg(text);
    ASSERT_TRUE(NimScript::waitIdle());
    std::vector<std::pair<std::string, int>> got;
    for (const SendMessageArc &a : acks)
        got.emplace_back(a.client_msg_id, a.rescode);
    EXPECT_EQ(got,
              (std::vector<std::pair<std::string, int>> {{"m1", kNIMResNotLoggedIn},
                                                         {"m2", kNIMResNotExist},
                                                         {"m3", kNIMResBadParameter},
                                                         {"m4", kNIMResNotExist},
                                                         {"", kNIMResBadParameter},
                                                         {"m1", 200}}));
    // Only the successful send is checked for a time, and it is later than zero.
    EXPECT_GT(acks.back().time, 0);
}

TEST_F(NimImTest, DemoDataSectionsAreCheckedAsAWhole)
{
    {
        // path() names a file for the fixture. The inner block ends the QFile's life, so the text
        // is written before loadDemoData reads it.
        QFile file(path(QStringLiteral("nim-demo.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Every section is present: accounts, a friend pair with an alias, a talk message, system
        // messages keyed by account, and teams.
        file.write(R"({"accounts":[{"accid":"x1"},{"accid":"x2"}],
                       "friends":[{"pair":["x1","x2"],"aliases":["二"]}],
                       "talk":[{"from":"x2","to":"x1","body":"hi","time":5}],
                       "sysmsgs":{"x1":[{"msg_type":6,"from_account":"x2"}]},
                       "teams":{"x1":[]}})");
    }
    EXPECT_TRUE(NimScript::loadDemoData());
    ASSERT_EQ(NimImScript::friendsOf("x1").size(), 1u);
    // The alias listed with the pair ends up on x1's profile of x2.
    EXPECT_EQ(NimImScript::friendsOf("x1").front().alias(), "二");
    EXPECT_EQ(NimImScript::sysmsgsOf("x1").size(), 1u);

    // A section naming an unknown account makes the file unusable: the built-in data is used.
    {
        QFile file(path(QStringLiteral("nim-demo.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"accounts":[{"accid":"x1"}], "friends":[{"pair":["x1","nobody"]}]})");
    }
    // One unknown account in a friend pair rejects the whole file. x1's friends from the earlier
    // file are gone, and the built-in data takes their place.
    EXPECT_FALSE(NimScript::loadDemoData());
    EXPECT_TRUE(NimImScript::friendsOf("x1").empty());
    EXPECT_EQ(NimImScript::friendsOf("100001").size(), 2u);
    EXPECT_EQ(NimImScript::friendsOf("10001").size(), 2u) << "the dev server's demo teacher has friends too";
}

TEST_F(NimImTest, ADemoAutoReplyAnswersOnlyWhileItsAccountIsOffline)
{
    {
        QFile file(path(QStringLiteral("nim-demo.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"accounts":[{"accid":"x1"},{"accid":"x2"}],
                       "friends":[{"pair":["x1","x2"]}],
                       "autoReplies":{"x2":"稍后回复<b>"}})");
    }
    // The file also gives x2 an automatic reply text.
    ASSERT_TRUE(NimScript::loadDemoData());
    NimPeer asker = NimScript::peer("x1", kNIMClientTypePC);
    asker.login("pw");
    ASSERT_TRUE(asker.waitForKind("nim_client_login"));
    // Counts received messages in the asker's inbox. Each one must come from x2 and carry the
    // configured text unchanged, markup included.
    auto answers = [&] {
        int n = 0;
        for (const NimInboxEntry &e : asker.inbox()) {
            IMMessage m;
            if (e.kind == "nim_talk_reg_receive_cb" && IMMessage::Parse(e.json, &m)) {
                EXPECT_EQ(m.from_id, "x2");
                EXPECT_EQ(m.msg_body, "稍后回复<b>");
                ++n;
            }
        }
        return n;
    };
    asker.sendText("x2", "在吗");
    // While x2 is offline, its configured reply arrives at the asker.
    ASSERT_TRUE(asker.waitForKind("nim_talk_reg_receive_cb"));
    EXPECT_EQ(answers(), 1);

    // Online, the account answers for itself.
    NimPeer answerer = NimScript::peer("x2", kNIMClientTypePC);
    answerer.login("pw");
    // When x2 logs in, the question sent while it was offline reaches it through the batch receive
    // callback.
    ASSERT_TRUE(answerer.waitForKind("nim_talk_reg_receive_msgs_cb")) << "the first question waited for it";
    asker.sendText("x2", "again");
    ASSERT_TRUE(answerer.waitForKind("nim_talk_reg_receive_cb"));
    ASSERT_TRUE(NimScript::waitIdle());
    // The count stays at 1: once x2 is online, no further automatic reply is sent.
    EXPECT_EQ(answers(), 1);

    // An answer for an unknown account, or one that is no text, makes the
    // file unusable.
    for (const char *bad : {R"({"accounts":[{"accid":"x1"}], "autoReplies":{"nobody":"hi"}})",
                            R"({"accounts":[{"accid":"x1"}], "autoReplies":{"x1":3}})",
                            R"({"accounts":[{"accid":"x1"}], "autoReplies":["x1"]})"}) {
        QFile file(path(QStringLiteral("nim-demo.json")));
        // Truncate is needed because the file from the earlier step is longer than some of these
        // texts. close flushes the bytes before loading.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bad);
        file.close();
        EXPECT_FALSE(NimScript::loadDemoData()) << bad;
    }
}
