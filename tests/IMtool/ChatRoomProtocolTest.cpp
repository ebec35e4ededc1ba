// The lesson chat-room protocol: exact bytes of every kind, the meaning of
// received messages, hostile input, and the flood guard's window.

#include "IMtool/module/ChatRoomProtocol.h"
#include "platform/nim/NimNosDef.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <random>

using namespace nim_varorudez;
using nim_chatroom::ChatRoomMemberInfo;
using nim_chatroom::ChatRoomMessage;

namespace {

// Fills only the account and the nickname, the two fields that mic-list payloads carry.
ChatRoomMemberInfo member(const std::string &id, const std::string &nick)
{
    ChatRoomMemberInfo m;
    m.account_id = id;
    m.nick = nick;
    return m;
}

// Every test message comes from room 1 at timetag 5 with the sender nick "nick". from defaults to
// "s1", and the decoder cases show that Msg_type 10 and 11 pass only when UserId equals this
// sender.
ChatRoomMessage message(int type, const std::string &attach, const std::string &ext = std::string(),
                        const std::string &from = "s1")
{
    ChatRoomMessage m;
    m.room_id = 1;
    m.from_id = from;
    m.from_nick = "nick";
    m.timetag = 5;
    m.msg_type = type;
    m.msg_attach = attach;
    m.ext = ext;
    return m;
}

// A compact text of what a decoded message means.
std::string describe(const RoomEvent &e)
{
    // Turns each event kind into a short string so a whole decode result compares as one value.
    // Fields a kind does not use are left out, so a stray value in them goes unchecked.
    switch (e.kind) {
    case RoomEvent::Drop:
        return "drop";
    case RoomEvent::Text:
        return "text " + e.text;
    case RoomEvent::Image:
        return "image";
    case RoomEvent::Flower:
        return "flower";
    case RoomEvent::StartLesson:
        return "start";
    case RoomEvent::OverLesson:
        return "over";
    case RoomEvent::Function:
        return "function " + std::to_string(e.function) + (e.on ? " on" : " off");
    case RoomEvent::AllMute:
        return std::string("mute-all ") + (e.on ? "on" : "off");
    case RoomEvent::MicStatus:
        return std::string("mic-status ") + (e.on ? "on" : "off");
    case RoomEvent::HandsMicStatus:
        // A missing nickname leaves a trailing space, as in the expected "hands-mic on 9 ".
        return std::string("hands-mic ") + (e.on ? "on " : "off ") + e.userId + " " + e.nickName;
    case RoomEvent::MicList: {
        std::string s = "mic-list";
        for (const ChatRoomMemberInfo &m : e.members)
            s += " " + m.account_id + "/" + m.nick;
        return s;
    }
    case RoomEvent::HandsMicSuccStatus:
        return std::string("mic-succ ") + (e.on ? "on " : "off ") + e.userId;
    case RoomEvent::MembEnter:
        return std::string("memb-enter ") + (e.on ? "in " : "out ") + e.userId + " " + e.nickName;
    case RoomEvent::Notification:
        return "notification " + std::to_string(e.notification.id) + " targets "
               + std::to_string(e.notification.target_ids.size());
    }
    // Reached only for a kind value outside the enumerators listed above.
    return "?";
}

// Passes the decoder's md5 check, upper-case letters included, while the hostile case of 31 'a'
// characters followed by 'g' does not.
const char *const kMd5 = "0123456789abcdef0123456789ABCDEF";

std::string imageAttach(const std::string &md5, const std::string &ext, const std::string &url)
{
    nim::IMImage image;
    image.md5 = md5;
    image.ext = ext;
    image.url = url;
    // Size and dimensions are fixed; only md5, ext and url vary between cases.
    image.size = 10;
    image.w = 2;
    image.h = 3;
    return image.ToJson();
}

} // namespace

TEST(ChatRoomProtocol, EncoderBytes)
{
    struct Case {
        const char *name;
        RoomPayload payload;
        int type;
        std::string attach;
        std::string ext;
    };
    const std::list<ChatRoomMemberInfo> two{member("u1", "甲"), member("u2", "b\"q")};
    const Case cases[] = {
        {"text", ChatRoomProtocol::text("你好 \"1\""), 0, "你好 \"1\"", ""},
        {"flower", ChatRoomProtocol::flower(), 100, "1", ""},
        {"start", ChatRoomProtocol::startLesson("2"), 100, "2", ""},
        {"over", ChatRoomProtocol::startLesson("3"), 100, "3", ""},
        {"mute all", ChatRoomProtocol::allMute("7"), 100, "7", ""},
        {"lift mute", ChatRoomProtocol::allMute("8"), 100, "8", ""},
        {"screen on", ChatRoomProtocol::function(1, true), 100, "4", "true"},
        {"camera off", ChatRoomProtocol::function(2, false), 100, "5", "false"},
        {"whiteboard on", ChatRoomProtocol::function(8, true), 100, "6", "true"},
        {"other function", ChatRoomProtocol::function(4, true), 100, "", "true"},
        {"hands-up open", ChatRoomProtocol::micStatus(1), 100, "{\"Msg_type\":7,\"Status\":1}\n", ""},
        {"on the mic", ChatRoomProtocol::handsMicStatus(1, "1", "n"), 100,
         "{\"Msg_type\":8,\"NickName\":\"n\",\"Status\":1,\"UserId\":\"1\"}\n", ""},
        {"Chinese nickname and a quote", ChatRoomProtocol::handsMicStatus(0, "u\"x", "王老师"), 100,
         "{\"Msg_type\":8,\"NickName\":\"\\u738b\\u8001\\u5e08\",\"Status\":0,\"UserId\":\"u\\\"x\"}\n", ""},
        {"empty mic list", ChatRoomProtocol::micList({}), 100, "{\"Msg_type\":9,\"Status\":1}\n", ""},
        {"mic list", ChatRoomProtocol::micList(two), 100,
         "{\"Data\":[{\"NickName\":\"\\u7532\",\"UserId\":\"u1\"},{\"NickName\":\"b\\\"q\",\"UserId\":\"u2\"}],"
         "\"Msg_type\":9,\"Status\":1}\n",
         ""},
        {"mic stream", ChatRoomProtocol::handsMicSuccStatus(0, "u3"), 100,
         "{\"Msg_type\":10,\"Status\":0,\"UserId\":\"u3\"}\n", ""},
        {"member enter", ChatRoomProtocol::membEnter(1, "u4", "m"), 100,
         "{\"Msg_type\":11,\"NickName\":\"m\",\"Status\":1,\"UserId\":\"u4\"}\n", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.payload.type, c.type) << c.name;
        EXPECT_EQ(c.payload.attach, c.attach) << c.name;
        EXPECT_EQ(c.payload.ext, c.ext) << c.name;
    }
    // The same bytes as jsoncpp's FastWriter gave.
    Json::Value v(Json::objectValue);
    // Builds the same object as cases[12] with the keys in a different order; writeControl must
    // sort them and produce the identical line.
    v["UserId"] = "u\"x";
    v["NickName"] = "王老师";
    v["Status"] = 0;
    v["Msg_type"] = 8;
    EXPECT_EQ(ChatRoomProtocol::writeControl(v), cases[12].attach);

    nim::IMImage image;
    image.md5 = kMd5;
    image.size = 3;
    image.w = 4;
    image.h = 5;
    image.ext = ".png";
    image.url = "http://h/x.png";
    // Images go out as type 1 with the IMImage JSON as the attachment: keys sorted and no trailing
    // newline.
    const RoomPayload pic = ChatRoomProtocol::image(image);
    EXPECT_EQ(pic.type, 1);
    EXPECT_EQ(pic.attach, "{\"ext\":\".png\",\"h\":5,\"md5\":\"" + std::string(kMd5)
                              + "\",\"size\":3,\"url\":\"http://h/x.png\",\"w\":4}");
}

TEST(ChatRoomProtocol, DecoderTable)
{
    struct Case {
        ChatRoomMessage msg;
        std::string meaning;
    };
    // The flag is on only for exactly "true": "TRUE" and "" both decode as off. A missing Status
    // counts as off, and any non-zero Status, e.g. 5, as on. A mic list with no Data, an empty
    // Data or Status 0 is dropped, and a member without NickName keeps an empty nick. Msg_type 12,
    // an empty type-100 attachment and type 2 are all dropped.
    const Case cases[] = {
        {message(0, "hello"), "text hello"},
        {message(0, "1"), "text 1"},
        {message(1, imageAttach(kMd5, ".jpg", "https://x/y")), "image"},
        {message(100, "1"), "flower"},
        {message(100, "2"), "start"},
        {message(100, "3"), "over"},
        {message(100, "4", "true"), "function 1 on"},
        {message(100, "4", "TRUE"), "function 1 off"},
        {message(100, "4", ""), "function 1 off"},
        {message(100, "5", "true"), "function 2 on"},
        {message(100, "6", "false"), "function 8 off"},
        {message(100, "7"), "mute-all on"},
        {message(100, "8"), "mute-all off"},
        {message(100, ""), "drop"},
        {message(100, "{\"Msg_type\":7,\"Status\":0}\n"), "mic-status off"},
        {message(100, "{\"Msg_type\":7}"), "mic-status off"},
        {message(100, "{\"Msg_type\":8,\"NickName\":\"n\",\"Status\":1,\"UserId\":\"9\"}"), "hands-mic on 9 n"},
        {message(100, "{\"Msg_type\":8,\"Status\":5,\"UserId\":\"9\"}"), "hands-mic on 9 "},
        {message(100, "{\"Msg_type\":8,\"NickName\":\"王\xf0\x9f\x98\x80\",\"Status\":1,\"UserId\":\"9\"}"),
         "hands-mic on 9 王\xf0\x9f\x98\x80"},
        {message(100, "{\"Data\":[{\"NickName\":\"a\",\"UserId\":\"1\"},{\"UserId\":\"2\"}],\"Msg_type\":9,\"Status\":1}"),
         "mic-list 1/a 2/"},
        {message(100, "{\"Data\":[],\"Msg_type\":9,\"Status\":1}"), "drop"},
        {message(100, "{\"Msg_type\":9,\"Status\":1}"), "drop"},
        {message(100, "{\"Data\":[{\"UserId\":\"1\"}],\"Msg_type\":9,\"Status\":0}"), "drop"},
        {message(100, "{\"Msg_type\":10,\"Status\":1,\"UserId\":\"s1\"}"), "mic-succ on s1"},
        {message(100, "{\"Msg_type\":10,\"Status\":1,\"UserId\":\"other\"}"), "drop"},
        {message(100, "{\"Msg_type\":11,\"NickName\":\"m\",\"Status\":0,\"UserId\":\"s1\"}"), "memb-enter out s1 m"},
        {message(100, "{\"Msg_type\":11,\"NickName\":\"m\",\"Status\":1,\"UserId\":\"teacher\"}"), "drop"},
        {message(100, "{\"Msg_type\":12,\"Status\":1}"), "drop"},
        {message(5, "{\"id\":301,\"target_ids\":[\"a\",\"b\"]}"), "notification 301 targets 2"},
        {message(2, "1"), "drop"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(ChatRoomProtocol::decode(c.msg)), c.meaning) << c.msg.msg_type << " " << c.msg.msg_attach;
    // decode copies the message's from_id into sender, here "t1".
    EXPECT_EQ(ChatRoomProtocol::decode(message(100, "3", "", "t1")).sender, "t1");
}

TEST(ChatRoomProtocol, HostileInputIsDroppedWithAReason)
{
    // Ten thousand unmatched opening brackets, used alone and after a mic-list prefix, test how
    // the decoder handles nesting depth.
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "[";
    std::string deepObject = "{\"Msg_type\":9,\"Status\":1,\"Data\":" + deep;
    // Each string breaks UTF-8 in a different way: bytes that never start a character, a two-byte
    // form of an ASCII character, an encoded surrogate, and a three-byte character cut off after
    // two bytes.
    const std::string invalidUtf8 = "{\"Msg_type\":8,\"UserId\":\"\xff\xfe\",\"Status\":1}";
    const std::string overlong = "{\"Msg_type\":8,\"NickName\":\"\xc0\xaf\",\"Status\":1}";
    const std::string surrogate = "{\"Msg_type\":8,\"NickName\":\"\xed\xa0\x80\",\"Status\":1}";
    const std::string truncated = "{\"Msg_type\":8,\"NickName\":\"\xe7\x8e\"}";
    // Every case must come back as Drop with a non-empty reason. The cases cover JSON that is not
    // an object, wrong value types, an out-of-range number, Data that is not an array of objects
    // with string ids, a 1 MiB attachment, embedded NUL bytes, a notification without target_ids,
    // text that is not JSON, and image records with a bad md5, extension or URL scheme, or that
    // are not objects.
    const std::vector<ChatRoomMessage> cases = {
        message(100, "9"),
        message(100, "\"x\""),
        message(100, "[1,2]"),
        message(100, "{\"Msg_type\":\"abc\"}"),
        message(100, "{\"Msg_type\":7,\"Status\":\"1\"}"),
        message(100, "{\"Msg_type\":7,\"Status\":true}"),
        message(100, "{\"Msg_type\":7,\"Status\":1e300}"),
        message(100, "{\"Msg_type\":9,\"Status\":1,\"Data\":{\"UserId\":\"1\"}}"),
        message(100, "{\"Msg_type\":9,\"Status\":1,\"Data\":[1]}"),
        message(100, "{\"Msg_type\":9,\"Status\":1,\"Data\":[{\"UserId\":5}]}"),
        message(100, "{\"Msg_type\":8,\"Status\":1,\"NickName\":[]}"),
        message(100, deep),
        message(100, deepObject),
        message(100, std::string(1 << 20, 'x')),
        message(100, invalidUtf8),
        message(100, overlong),
        message(100, surrogate),
        message(100, truncated),
        message(100, std::string("1\0", 2)),
        message(100, std::string("{\"Msg_type\":7,\"Status\":1}\0junk", 31)),
        message(5, "{\"id\":301}"),
        message(5, "not json"),
        message(1, imageAttach("short", ".png", "http://h/x")),
        message(1, imageAttach(kMd5, ".exe", "http://h/x")),
        message(1, imageAttach(kMd5, ".png", "file:///etc/passwd")),
        message(1, imageAttach(std::string(31, 'a') + "g", ".png", "http://h/x")),
        message(1, "[]"),
    };
    for (const ChatRoomMessage &m : cases) {
        const RoomEvent e = ChatRoomProtocol::decode(m);
        EXPECT_EQ(e.kind, RoomEvent::Drop) << m.msg_attach.substr(0, 60);
        EXPECT_STRNE(e.reason, "") << m.msg_attach.substr(0, 60);
    }
}

TEST(ChatRoomProtocol, SeededRandomJsonNeverThrows)
{
    // A fixed seed makes every run generate the same 20000 attachments, so any failure can be
    // reproduced.
    std::mt19937 rng(20261213);
    const char *const pieces[] = {"{", "}", "[", "]", ",", ":", "\"Msg_type\"", "\"Status\"", "\"Data\"", "\"UserId\"",
                                  "\"NickName\"", "7", "8", "9", "10", "11", "0", "-1", "1e9", "true", "null",
                                  "\"x\"", "\"\\u0000\"", "\xff", " "};
    // There are 25 pieces, and n follows the array when pieces are added.
    const int n = sizeof(pieces) / sizeof(pieces[0]);
    int delivered = 0;
    // Each round joins 1 to 24 pieces, since rng() % 24 gives 0 to 23. Even rounds get a prefix
    // with Msg_type 7 to 11 (7 + rng() % 5), Status 1 and UserId s1, which matches the default
    // sender, so these inputs get past the header checks.
    for (int round = 0; round < 20000; ++round) {
        std::string attach;
        const int len = 1 + static_cast<int>(rng() % 24);
        for (int i = 0; i < len; ++i)
            attach += pieces[rng() % n];
        // Half the rounds start like a control object, so the deeper checks run too.
        if (round % 2 == 0)
            attach = "{\"Msg_type\":" + std::to_string(7 + rng() % 5) + ",\"Status\":1,\"UserId\":\"s1\",\"Data\":"
                     + attach;
        RoomEvent e;
        EXPECT_NO_THROW(e = ChatRoomProtocol::decode(message(100, attach)));
        // Counts the results that are not Drop; the final check needs at least one, which shows
        // the generator does reach valid messages.
        delivered += e.kind != RoomEvent::Drop;
    }
    EXPECT_GT(delivered, 0);
}

TEST(ChatRoomProtocol, FloodGuardWindow)
{
    struct Step {
        int64_t at;
        int messages;
        int admitted; // how many of them pass
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // Per these cases, at most 300 messages pass per window. The refused 301st restarts the count:
    // 301 messages at 0 admit 300, then all 300 at 1 pass, and one more at 2 is refused. A call
    // 10000 ms after the window began starts a fresh count. At 9999 the earlier 200 still count,
    // so only 100 of 101 pass.
    const Case cases[] = {
        {"300 pass", {{0, 300, 300}}},
        {"the 301st is dropped, the 302nd counts as the first", {{0, 301, 300}, {1, 300, 300}, {2, 1, 0}}},
        {"a new window starts fresh", {{0, 300, 300}, {10000, 300, 300}, {10001, 1, 0}}},
        {"within the window the count goes on", {{0, 200, 200}, {9999, 101, 100}}},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh guard, so counts never carry over between cases.
        RoomFloodGuard guard;
        for (const Step &s : c.steps) {
            int admitted = 0;
            for (int i = 0; i < s.messages; ++i)
                admitted += guard.admit(s.at);
            EXPECT_EQ(admitted, s.admitted) << c.name << " at " << s.at;
        }
    }
}
