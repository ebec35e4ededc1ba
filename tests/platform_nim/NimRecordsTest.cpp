// Records: bad JSON never parses (and never throws), good records round-trip.

#include "platform/nim/NimClientDef.h"
#include "platform/nim/NimNosDef.h"
#include "platform/nim/NimUserDef.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace nim;

namespace {

// Holds one refused input: the record name for failure messages, a parse function, and the text to
// feed it.
struct BadCase {
    const char *record;
    std::function<bool(const std::string &)> parse;
    const char *text;
};

// Each helper parses into a local record and returns only the verdict, so a single table can hold
// cases for every record type.
bool parseLoginRes(const std::string &t) { LoginRes r; return LoginRes::Parse(t, &r); }
bool parseKickout(const std::string &t) { KickoutRes r; return KickoutRes::Parse(t, &r); }
bool parseMultispot(const std::string &t) { MultiSpotLoginRes r; return MultiSpotLoginRes::Parse(t, &r); }
bool parseKickOther(const std::string &t) { KickOtherRes r; return KickOtherRes::Parse(t, &r); }
bool parseCard(const std::string &t) { UserNameCard r; return UserNameCard::Parse(t, &r); }
bool parseImage(const std::string &t) { IMImage r; return IMImage::Parse(t, &r); }
bool parseConfig(const std::string &t) { SDKConfig r; return SDKConfig::Parse(t, &r); }
// ParseResCode reads res_code from an object. The cases below refuse an object that lacks it and
// one that has it as text.
bool parseCode(const std::string &t) { NIMResCode c; return ParseResCode(t, &c); }

} // namespace

TEST(NimRecords, BadJsonIsRefusedWithoutThrowing)
{
    // Ten thousand nested arrays placed as the res_code value. The record must refuse this deep
    // nesting without throwing.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    const std::string deepObject = "{\"res_code\":" + deep + ",\"login_step\":1}";
    // The cases cover empty and non-JSON text, non-object top levels, missing required fields,
    // values of the wrong type, a non-integral number, a number too large for the field,
    // other_clients or device_ids of the wrong shape, and trailing text after a valid object.
    const BadCase cases[] = {
        {"LoginRes", parseLoginRes, ""},
        {"LoginRes", parseLoginRes, "not json"},
        {"LoginRes", parseLoginRes, "[1,2]"},
        {"LoginRes", parseLoginRes, "200"},
        {"LoginRes", parseLoginRes, "\"x\""},
        {"LoginRes", parseLoginRes, "{\"login_step\":3}"},
        {"LoginRes", parseLoginRes, "{\"res_code\":\"200\",\"login_step\":3}"},
        {"LoginRes", parseLoginRes, "{\"res_code\":200,\"login_step\":true}"},
        {"LoginRes", parseLoginRes, "{\"res_code\":200.5,\"login_step\":3}"},
        {"LoginRes", parseLoginRes, "{\"res_code\":99999999999,\"login_step\":3}"},
        {"LoginRes", parseLoginRes, "{\"res_code\":200,\"login_step\":3,\"other_clients\":{}}"},
        {"LoginRes", parseLoginRes, "{\"res_code\":200,\"login_step\":3,\"other_clients\":[1]}"},
        {"LoginRes", parseLoginRes, "{\"res_code\":200,\"login_step\":3,\"other_clients\":[{\"app_account\":1}]}"},
        {"LoginRes", parseLoginRes, "{\"res_code\":200,\"login_step\":3} trailing"},
        {"LoginRes", parseLoginRes, deepObject.c_str()},
        {"KickoutRes", parseKickout, "{\"client_type\":4}"},
        {"KickoutRes", parseKickout, "{\"client_type\":null,\"kick_reason\":1}"},
        {"MultiSpotLoginRes", parseMultispot, "{\"other_clients\":[]}"},
        {"MultiSpotLoginRes", parseMultispot, "{\"notify_type\":[1]}"},
        {"KickOtherRes", parseKickOther, "{\"device_ids\":[\"a\"]}"},
        {"KickOtherRes", parseKickOther, "{\"res_code\":200,\"device_ids\":[\"a\",2]}"},
        {"KickOtherRes", parseKickOther, "{\"res_code\":200,\"device_ids\":\"a\"}"},
        {"UserNameCard", parseCard, "{\"name\":\"n\"}"},
        {"UserNameCard", parseCard, "{\"accid\":5}"},
        {"UserNameCard", parseCard, "{\"accid\":\"a\",\"name\":5}"},
        {"UserNameCard", parseCard, "{\"accid\":\"a\",\"gender\":\"1\"}"},
        {"UserNameCard", parseCard, "{\"accid\":\"a\",\"gender\":3}"},
        {"IMImage", parseImage, "[]"},
        {"IMImage", parseImage, "{\"size\":\"12\"}"},
        {"IMImage", parseImage, "{\"w\":1.5}"},
        {"IMImage", parseImage, "{\"url\":[\"http://x\"]}"},
        {"SDKConfig", parseConfig, "{\"preload_attach\":0}"},
        {"SDKConfig", parseConfig, "{\"database_encrypt_key\":1}"},
        {"NIMResCode", parseCode, "{}"},
        {"NIMResCode", parseCode, "{\"res_code\":\"200\"}"},
    };
    // Each case must pass two checks: the call must not throw, and it must return false. The
    // failure message shows the record name and at most 60 characters, so the deep case does not
    // flood the output.
    for (const BadCase &c : cases) {
        // parsed starts as true, so a call that throws, and therefore never assigns it, also fails
        // the second expectation.
        bool parsed = true;
        EXPECT_NO_THROW(parsed = c.parse(c.text)) << c.record << " " << std::string(c.text).substr(0, 60);
        EXPECT_FALSE(parsed) << c.record << " " << std::string(c.text).substr(0, 60);
    }
}

TEST(NimRecords, FailedParseLeavesTheRecordAlone)
{
    LoginRes res;
    res.res_code = 1;
    res.login_step = 2;
    // The text lacks login_step, so Parse fails. The earlier values 1 and 2 must survive, which
    // shows the record is written only when the whole text is valid.
    EXPECT_FALSE(LoginRes::Parse("{\"res_code\":200}", &res));
    EXPECT_EQ(res.res_code, 1);
    EXPECT_EQ(res.login_step, 2);
}

TEST(NimRecords, RecordsRoundTrip)
{
    OtherClientPres pres;
    pres.app_account = "100001";
    pres.client_type = kNIMClientTypeAndroid;
    pres.client_os = "Android";
    pres.device_id = "dev-1";
    // 1700000000123 is larger than 2^31, so the round trip shows login_time keeps its full 64-bit
    // value.
    pres.login_time = 1700000000123LL;

    LoginRes login;
    login.res_code = 200;
    login.login_step = 3;
    // The same presence is added twice, to check that the list length survives and that the second
    // element is read correctly.
    login.other_clients = {pres, pres};
    LoginRes loginBack;
    ASSERT_TRUE(LoginRes::Parse(login.ToJson(), &loginBack));
    EXPECT_EQ(loginBack.res_code, 200);
    EXPECT_EQ(loginBack.login_step, 3);
    ASSERT_EQ(loginBack.other_clients.size(), 2u);
    EXPECT_EQ(loginBack.other_clients[1].app_account, "100001");
    EXPECT_EQ(loginBack.other_clients[1].login_time, 1700000000123LL);
    EXPECT_EQ(loginBack.other_clients[1].device_id, "dev-1");

    // Aggregate order: client_type first, then kick_reason.
    KickoutRes kick{kNIMClientTypeWeb, kNIMKickReasonByServer};
    KickoutRes kickBack;
    ASSERT_TRUE(KickoutRes::Parse(kick.ToJson(), &kickBack));
    EXPECT_EQ(kickBack.client_type, kNIMClientTypeWeb);
    EXPECT_EQ(kickBack.kick_reason, kNIMKickReasonByServer);

    MultiSpotLoginRes spot;
    spot.notify_type = 1;
    spot.other_clients = {pres};
    MultiSpotLoginRes spotBack;
    ASSERT_TRUE(MultiSpotLoginRes::Parse(spot.ToJson(), &spotBack));
    EXPECT_EQ(spotBack.notify_type, 1);
    ASSERT_EQ(spotBack.other_clients.size(), 1u);
    EXPECT_EQ(spotBack.other_clients[0].client_os, "Android");

    KickOtherRes other;
    other.res_code = 200;
    other.device_ids = {"a", "b"};
    KickOtherRes otherBack;
    ASSERT_TRUE(KickOtherRes::Parse(other.ToJson(), &otherBack));
    EXPECT_EQ(otherBack.device_ids, (std::vector<std::string>{"a", "b"}));

    SDKConfig config;
    config.database_encrypt_key = "0123456789";
    // false must survive the round trip as a boolean. The bad cases refuse the number 0 for this
    // field.
    config.preload_attach = false;
    SDKConfig configBack;
    ASSERT_TRUE(SDKConfig::Parse(config.ToJson(), &configBack));
    EXPECT_EQ(configBack.database_encrypt_key, "0123456789");
    EXPECT_FALSE(configBack.preload_attach);
}

TEST(NimRecords, NameCardWritesTheAccountAndTheMarkedFieldsOnly)
{
    UserNameCard card("100002");
    // A card with nothing marked writes only the account.
    EXPECT_EQ(card.ToJson(), "{\"accid\":\"100002\"}");

    card.setName("李同学");
    // Gender 0 and an empty ex are still marked, so both survive the round trip. Icon and email
    // were never set and stay unmarked.
    card.setGender(0);
    card.setEx("");
    UserNameCard back;
    ASSERT_TRUE(UserNameCard::Parse(card.ToJson(), &back));
    EXPECT_EQ(back.accid(), "100002");
    EXPECT_EQ(back.name(), "李同学");
    EXPECT_TRUE(back.isSet(UserNameCard::kGender));
    EXPECT_TRUE(back.isSet(UserNameCard::kEx));
    EXPECT_FALSE(back.isSet(UserNameCard::kIcon));
    EXPECT_FALSE(back.isSet(UserNameCard::kEmail));
    EXPECT_EQ(back.fields(), card.fields());

    // A merge takes only what the other card marked.
    UserNameCard stored("100002");
    stored.setIcon("http://icon");
    stored.setName("old");
    // merge takes only the fields that back marked: the name is overwritten, and the icon stays
    // because back never marked one.
    stored.merge(back);
    EXPECT_EQ(stored.name(), "李同学");
    EXPECT_EQ(stored.icon(), "http://icon");
}

TEST(NimRecords, ImageOmitsEmptyTextsAndZeroSize)
{
    IMImage empty;
    // Empty texts and a zero size are left out, but w and h are always written, even as 0.
    EXPECT_EQ(empty.ToJson(), "{\"h\":0,\"w\":0}");

    IMImage image;
    image.md5 = "0123456789abcdef0123456789abcdef";
    image.size = 1234;
    image.w = 20;
    image.h = 10;
    image.ext = ".png";
    image.url = "http://127.0.0.1:1/nos/x.png";
    IMImage back;
    ASSERT_TRUE(IMImage::Parse(image.ToJson(), &back));
    EXPECT_EQ(back.md5, image.md5);
    EXPECT_EQ(back.size, 1234);
    EXPECT_EQ(back.w, 20);
    EXPECT_EQ(back.h, 10);
    EXPECT_EQ(back.ext, ".png");
    EXPECT_EQ(back.url, image.url);
    EXPECT_TRUE(back.name.empty());
    // An empty name is left out of the JSON entirely, not written as an empty string.
    EXPECT_EQ(image.ToJson().find("\"name\""), std::string::npos);
}
