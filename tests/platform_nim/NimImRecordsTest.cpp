// Records of friends, messages and system messages: marked fields, the
// change-event parsers, and broken text.

#include "platform/nim/NimFriendDef.h"
#include "platform/nim/NimJson.h"
#include "platform/nim/NimSysMsgDef.h"
#include "platform/nim/NimTalk.h"

#include <gtest/gtest.h>

#include <json/json.h>

using namespace nim;

// A FriendProfile always writes its account. Any other field appears in ToJson only after its
// setter has marked it, and isSet reports that mark.
TEST(NimImRecords, FriendProfileWritesTheAccountAndTheMarkedFields)
{
    FriendProfile p("b2");
    EXPECT_EQ(p.ToJson(), "{\"accid\":\"b2\"}");
    p.setAlias("old friend");
    EXPECT_TRUE(p.isSet(FriendProfile::kAlias));
    EXPECT_EQ(p.ToJson(), "{\"accid\":\"b2\",\"alias\":\"old friend\"}");

    FriendProfile full("c3");
    full.setRelationship(1);
    full.setPassiveRelationship(0);
    full.setSource(2);
    // An empty alias still counts as marked, so the round trip below must carry every field,
    // including this empty text and the zero passive relationship.
    full.setAlias("");
    full.setBits(5);
    full.setEx("{}");
    full.setCreateTime(1700000000000);
    full.setUpdateTime(1700000000001);
    FriendProfile back;
    ASSERT_TRUE(FriendProfile::Parse(full.ToJson(), &back));
    // Comparing fields() checks that Parse restores the same set of marks, not just equal values.
    EXPECT_EQ(back.fields(), full.fields());
    EXPECT_EQ(back.ToJson(), full.ToJson());
    EXPECT_EQ(back.updateTime(), 1700000000001);

    // Each text fails for a different reason: empty input, a non-object top level, no accid, a
    // numeric accid, a relationship given as text, and an alias given as a number.
    for (const char *broken : {"", "[]", "{}", "{\"accid\":1}", "{\"accid\":\"x\",\"relationship\":\"1\"}",
                               "{\"accid\":\"x\",\"alias\":3}"}) {
        FriendProfile untouched("keep");
        EXPECT_FALSE(FriendProfile::Parse(broken, &untouched)) << broken;
        // A failed Parse must not write into its target, so the account given to the constructor
        // is still there.
        EXPECT_EQ(untouched.accid(), "keep");
    }
}

TEST(NimImRecords, ChangeEventParsersTakeOnlyTheirType)
{
    const FriendChangeEvent add = FriendChangeEvent::Add("b2", kNIMVerifyTypeAgree, "ok");
    const FriendChangeEvent del = FriendChangeEvent::Delete("b2");
    const FriendChangeEvent upd = FriendChangeEvent::Update(FriendProfile("b2"));
    const FriendChangeEvent sync = FriendChangeEvent::Sync({FriendProfile("b2"), FriendProfile("c3")});
    std::string accid;
    NIMVerifyType vt = kNIMVerifyTypeAdd;
    std::string msg;
    FriendProfile profile;
    std::list<FriendProfile> profiles;
    // Every event goes through ToJson and Parse first, so the check covers the serialized type as
    // well as the in-memory one.
    const FriendChangeEvent *events[] = {&add, &del, &upd, &sync};
    for (const FriendChangeEvent *e : events) {
        FriendChangeEvent copy;
        ASSERT_TRUE(FriendChangeEvent::Parse(e->ToJson(), &copy));
        // Only the Parse method that matches how the event was built may return true. The output
        // variables are shared across iterations, so whatever the successful parses wrote stays
        // for the checks after the loop.
        EXPECT_EQ(copy.ParseAdd(&accid, &vt, &msg), e == &add) << e->type;
        EXPECT_EQ(copy.ParseDelete(&accid), e == &del) << e->type;
        EXPECT_EQ(copy.ParseUpdate(&profile), e == &upd) << e->type;
        EXPECT_EQ(copy.ParseSync(&profiles), e == &sync) << e->type;
    }
    ASSERT_TRUE(add.ParseAdd(&accid, &vt, &msg));
    EXPECT_EQ(accid, "b2");
    EXPECT_EQ(vt, kNIMVerifyTypeAgree);
    EXPECT_EQ(msg, "ok");
    // The two profiles were written by ParseSync for the sync event inside the loop. Later failed
    // parses did not clear them.
    EXPECT_EQ(profiles.size(), 2u);
    // The payload is only read when ParseAdd runs, so a verify type outside the enum fails there.
    // The message argument is optional and is left out here.
    EXPECT_FALSE((FriendChangeEvent {1, "{\"accid\":\"b2\",\"type\":9}"}.ParseAdd(&accid, &vt)))
        << "no such verify type";
    EXPECT_FALSE((FriendChangeEvent {2, "not json"}.ParseDelete(&accid)));
}

TEST(NimImRecords, MessagesAndSystemMessagesRoundTripAndRefuseBrokenText)
{
    IMMessage m;
    m.from_id = "a1";
    m.from_nick = "甲";
    m.talk_id = "b2";
    m.time = 1700000000000;
    m.msg_type = kNIMMessageTypeImage;
    m.msg_attach = "{\"md5\":\"x\"}";
    m.client_msg_id = "id";
    m.msg_id = 7;
    IMMessage back;
    ASSERT_TRUE(IMMessage::Parse(m.ToJson(), &back));
    // Comparing the two ToJson texts checks that every field the writer emits, including the
    // non-ASCII nickname, is read back into the same value.
    EXPECT_EQ(back.ToJson(), m.ToJson());
    // Parse refuses a value outside the session-type enum, and a time given as text, instead of
    // accepting a partial record.
    EXPECT_FALSE(IMMessage::Parse("{\"to_type\":5}", &back)) << "no such session type";
    EXPECT_FALSE(IMMessage::Parse("{\"time\":\"soon\"}", &back));

    SysMessage s;
    s.msg_type = kNIMSysMsgTypeFriendAdd;
    s.attach = "{\"vt\":2}";
    s.msg_id = 1;
    SysMessage sback;
    ASSERT_TRUE(SysMessage::Parse(s.ToJson(), &sback));
    EXPECT_EQ(sback.ToJson(), s.ToJson());
    // An empty object fails because msg_type is required.
    EXPECT_FALSE(SysMessage::Parse("{}", &sback)) << "the type is required";

    // The image builder writes no time either, and options only when set.
    MessageSetting setting;
    Json::Value v;
    ASSERT_TRUE(json::parseObject(
        Talk::CreateImageMessage("b2", kNIMSessionTypeP2P, "id", IMImage(), "/tmp/p.png", setting, -1), &v));
    EXPECT_FALSE(v.isMember("time"));
    EXPECT_FALSE(v.isMember("cloud_history"));
    // Once server_history_saved is set to kOff, the text builder writes cloud_history, with the
    // value 0.
    setting.server_history_saved = MessageSetting::kOff;
    ASSERT_TRUE(json::parseObject(Talk::CreateTextMessage("b2", kNIMSessionTypeP2P, "id", "t", setting), &v));
    EXPECT_EQ(v["cloud_history"].asInt(), 0);
}
