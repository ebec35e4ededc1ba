// One-to-one messages and history through the stand-in, with a peer.

#include "ImModulesTest.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/NimTalk.h"
#include "platform/nim/NimTool.h"
#include "platform/nim/service/NimService.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <QFile>
#include <QImage>
#include <QTcpSocket>
#include <QUrl>

using nim::NimImScript;
using nim::NimScript;
using nim_varorudez::QXLoginManager;
using nim_varorudez::QXMsgLogManager;
using nim_varorudez::QXTalkManager;

namespace {

// Sends a minimal HTTP/1.1 GET and reads until no data arrives within the deadline. It returns the
// body only when the status line starts with "HTTP/1.1 200" and a blank line ends the headers. On
// a failed connect, a missing header end or any other status it returns an empty array; for
// example "HTTP/1.1 200 OK\r\n\r\nBODY" yields "BODY".
QByteArray httpGet(const QUrl &url)
{
    QTcpSocket socket;
    socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
    if (!socket.waitForConnected(kEventDeadlineMs))
        return QByteArray();
    socket.write("GET " + url.path().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(kEventDeadlineMs))
        reply += socket.readAll();
    const int headerEnd = reply.indexOf("\r\n\r\n");
    return headerEnd < 0 || !reply.startsWith("HTTP/1.1 200") ? QByteArray() : reply.mid(headerEnd + 4);
}

// Returns whatever nim::json::parseObject left in a freshly constructed Json::Value.
Json::Value parse(const std::string &text)
{
    Json::Value v;
    nim::json::parseObject(text, &v);
    return v;
}

// Reduces a history answer to its message bodies in list order, so one comparison checks both
// order and content.
std::vector<std::string> bodies(const std::list<nim::IMMessage> &list)
{
    std::vector<std::string> out;
    for (const nim::IMMessage &m : list)
        out.push_back(m.msg_body);
    return out;
}

// Shares start and writePng across the chat tests. Each test gets its own accounts and files.
class TalkTest : public ImModulesTest {
protected:
    // The program as a1 ("甲") and an online peer b2 ("乙").
    nim::NimPeer start()
    {
        // b2 is registered with a name card, so messages it sends arrive with from_nick set to
        // that name.
        nim::UserNameCard b2;
        b2.setName("乙");
        NimScript::addAccount("b2", kPassword, b2);
        EXPECT_TRUE(loginAs("a1", "甲"));
        nim::NimPeer peer = NimScript::peer("b2", nim::kNIMClientTypePC);
        peer.login(kPassword);
        // Waits for the peer's login to finish before the test sends anything to it.
        EXPECT_TRUE(NimScript::waitIdle());
        return peer;
    }
    // Writes a solid red w×h PNG under the test's path. The attachment checks compare against
    // these dimensions and this file's bytes.
    QString writePng(const QString &name, int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, "PNG"));
        return file;
    }
};

} // namespace

// The same six keys come back whether the time is 0, -1 or a real millisecond time, so the time
// argument never reaches the JSON. getMemberNames returns keys in sorted order, hence the
// alphabetical list.
TEST_F(TalkTest, TextMessageJsonHasNoTimeWhateverTimeIsGiven)
{
    LogCapture log;
    for (int64_t time : {int64_t(0), int64_t(-1), int64_t(1700000000123)}) {
        const Json::Value v = parse(QXTalkManager::CreateTextMessage("b2", nim::kNIMSessionTypeP2P, "id-1", "你好",
                                                                     nim::MessageSetting(), time));
        EXPECT_EQ(
            v.getMemberNames(),
            (std::vector<std::string> {"client_msg_id", "msg_body", "msg_type", "talk_id", "to_accid", "to_type"}))
            << time;
        EXPECT_EQ(v["to_accid"].asString(), "b2");
        EXPECT_EQ(v["talk_id"].asString(), "b2");
        EXPECT_EQ(v["to_type"].asInt(), 0);
        EXPECT_EQ(v["client_msg_id"].asString(), "id-1");
        EXPECT_EQ(v["msg_body"].asString(), "你好");
        EXPECT_EQ(v["msg_type"].asInt(), 0);
    }
    EXPECT_EQ(log.texts(QStringLiteral("IM 聊天模块 构造文本消息")).first(),
              QStringLiteral("IM 聊天模块 构造文本消息 receiver_id =b2  0"));
}

TEST_F(TalkTest, PictureRoadAndAnUnreadableFile)
{
    nim::NimPeer peer = start();
    ImRelayReceiver receiver;
    const QString png = writePng(QStringLiteral("pic.png"), 3, 2);
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    // Clears earlier calls so argsOf returns only this send.
    NimScript::clearCalls();
    ASSERT_TRUE(QXTalkManager::SendImageMsg("b2", png.toStdString()));
    const std::vector<Json::Value> sent = argsOf("nim_talk_send_msg");
    ASSERT_EQ(sent.size(), 1u);
    const Json::Value msg = sent[0]["msg"];
    EXPECT_FALSE(msg.isMember("time"));
    EXPECT_EQ(msg["msg_type"].asInt(), 1);
    EXPECT_EQ(msg["to_accid"].asString(), "b2");
    // The resource id reuses the client message id, and the local path is sent as given.
    EXPECT_EQ(msg["res_id"].asString(), msg["client_msg_id"].asString());
    EXPECT_EQ(msg["local_res_path"].asString(), png.toStdString());
    const Json::Value attach = parse(msg["msg_attach"].asString());
    // The attachment carries exactly h, md5, size and w: size is the file's byte count, and w and
    // h are the 3 and 2 given to writePng.
    EXPECT_EQ(attach.getMemberNames(), (std::vector<std::string> {"h", "md5", "size", "w"}));
    EXPECT_EQ(attach["md5"].asString(), nim::Tool::GetMd5(png.toStdString()));
    EXPECT_EQ(attach["size"].asInt64(), bytes.size());
    EXPECT_EQ(attach["w"].asInt(), 3);
    EXPECT_EQ(attach["h"].asInt(), 2);

    // The peer receives it with an address on the file host.
    nim::IMMessage got;
    // Polls the peer's inbox until a receive entry parses into got or the deadline passes.
    ASSERT_TRUE(peer.waitFor([&](const nim::NimInboxEntry &e) {
        return e.kind == "nim_talk_reg_receive_cb" && nim::IMMessage::Parse(e.json, &got);
    }, kEventDeadlineMs));
    EXPECT_EQ(got.from_id, "a1");
    EXPECT_EQ(got.from_nick, "甲");
    EXPECT_EQ(got.talk_id, "a1");
    // The receiver gets no local path, only the url in the attachment.
    EXPECT_TRUE(got.local_res_path.empty());
    nim::IMImage image;
    ASSERT_TRUE(nim::Talk::ParseImageMessageAttach(got, image));
    EXPECT_EQ(image.md5, attach["md5"].asString());
    EXPECT_EQ(image.ext, ".png");
    EXPECT_EQ(image.name, "pic.png");
    // Fetching the url over plain http must return the exact bytes that were sent.
    const QUrl url(QString::fromStdString(image.url));
    EXPECT_EQ(url.scheme(), QStringLiteral("http"));
    EXPECT_EQ(httpGet(url), bytes);
    ASSERT_TRUE(NimScript::waitIdle());
    // One ack with code 200 and the same client message id confirms the send.
    ASSERT_EQ(receiver.acks.size(), 1u);
    EXPECT_EQ(receiver.acks[0].rescode, 200);
    EXPECT_EQ(receiver.acks[0].client_msg_id, msg["client_msg_id"].asString());

    // A text message has no picture to read.
    nim::IMMessage text = got;
    text.msg_type = nim::kNIMMessageTypeText;
    nim::IMImage untouched;
    untouched.md5 = "keep";
    EXPECT_FALSE(nim::Talk::ParseImageMessageAttach(text, untouched));
    EXPECT_EQ(untouched.md5, "keep");

    // A file Qt cannot load is refused, nothing is sent.
    QFile bad(path(QStringLiteral("bad.png")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    LogCapture log;
    NimScript::clearCalls();
    EXPECT_FALSE(QXTalkManager::SendImageMsg("b2", bad.fileName().toStdString()));
    EXPECT_FALSE(QXTalkManager::SendImageMsg("b2", path(QStringLiteral("missing.png")).toStdString()));
    EXPECT_EQ(countOf("nim_talk_send_msg"), 0);
    EXPECT_EQ(log.texts(QStringLiteral("IM 聊天模块 图片无法读取")).size(), 2);
}

TEST_F(TalkTest, TextsBothWaysWithSessionsAndAFailedSend)
{
    nim::NimPeer peer = start();
    ImRelayReceiver receiver;

    // a1 sends, then b2 replies; only the reply reaches the received signal.
    QXTalkManager::SendMsg(QXTalkManager::CreateTextMessage("b2", nim::kNIMSessionTypeP2P, nim::Tool::GetUuid(), "在吗",
                                                            nim::MessageSetting(), 0));
    peer.sendText("a1", "在的");
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0].from_id, "b2");
    EXPECT_EQ(receiver.received[0].from_nick, "乙");
    EXPECT_EQ(receiver.received[0].msg_body, "在的");
    // The received message carries a positive time.
    EXPECT_GT(receiver.received[0].time, 0);
    // The own send gives a session change with unread 0, and the received reply gives a second one
    // with unread 1.
    ASSERT_EQ(receiver.sessions.size(), 2u) << "one per message sent or received";
    EXPECT_EQ(receiver.sessions[0].second.id, "b2");
    EXPECT_EQ(receiver.sessions[0].second.msg_body, "在吗");
    EXPECT_EQ(receiver.sessions[0].second.unread_count, 0);
    EXPECT_EQ(receiver.sessions[1].second.msg_body, "在的");
    EXPECT_EQ(receiver.sessions[1].second.unread_count, 1);
    EXPECT_TRUE(peer.waitFor([](const nim::NimInboxEntry &e) {
        nim::IMMessage m;
        return e.kind == "nim_talk_reg_receive_cb" && nim::IMMessage::Parse(e.json, &m) && m.msg_body == "在吗";
    }, kEventDeadlineMs));

    // A scripted failure reaches the ack signal with the client message id; nothing is delivered.
    NimScript::setNextResult("nim_talk_send_msg", 408);
    // The scripted 408 applies only to the next send. Its ack carries that code with this client
    // id and talk id, no session change follows and the text never reaches the peer's inbox.
    const std::string id = nim::Tool::GetUuid();
    QXTalkManager::SendMsg(
        QXTalkManager::CreateTextMessage("b2", nim::kNIMSessionTypeP2P, id, "丢了", nim::MessageSetting(), 0));
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(receiver.acks.size(), 2u);
    EXPECT_EQ(receiver.acks[1].rescode, 408);
    EXPECT_EQ(receiver.acks[1].client_msg_id, id);
    EXPECT_EQ(receiver.acks[1].talk_id, "b2");
    EXPECT_EQ(receiver.sessions.size(), 2u);
    for (const nim::NimInboxEntry &e : peer.inbox())
        EXPECT_EQ(e.json.find("丢了"), std::string::npos);
}

TEST_F(TalkTest, MessagesWhileLoggedOutArriveAsOneBatch)
{
    nim::NimPeer peer = start();
    ImRelayReceiver receiver;
    // The three texts sent while logged out are held, so nothing is received until login.
    QXLoginManager::DoLogout(nim::kNIMLogoutAppExit);
    ASSERT_TRUE(NimScript::waitIdle());
    for (const char *text : {"一", "二", "三"})
        peer.sendText("a1", text);
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_TRUE(receiver.received.empty());

    LogCapture log;
    QXLoginManager::DoLogin("a1", kPassword);
    ASSERT_TRUE(NimScript::waitIdle());
    // On login they arrive in send order as three received signals. They log one batch line, no
    // single-message line, and leave unread at 3.
    ASSERT_EQ(receiver.received.size(), 3u);
    EXPECT_EQ(receiver.received[0].msg_body, "一");
    EXPECT_EQ(receiver.received[1].msg_body, "二");
    EXPECT_EQ(receiver.received[2].msg_body, "三");
    EXPECT_EQ(log.texts(QStringLiteral("IM 聊天消息回调，接受多条消息回执消息")).size(), 1);
    EXPECT_TRUE(log.texts(QStringLiteral("IM 聊天消息回调，接受消息 回执消息")).isEmpty());
    EXPECT_EQ(receiver.sessions.back().second.unread_count, 3);

    // An injected batch is split the same way.
    nim::IMMessage m;
    // An injected two-message batch also yields one received signal per message, taking the total
    // from 3 to 5.
    m.from_id = "c3";
    m.msg_body = "注入";
    NimImScript::talkBatch({m, m});
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.received.size(), 5u);
}

TEST_F(TalkTest, History)
{
    nim::NimPeer peer = start();
    // Two stored history entries at times 1000 and 2000. The "新" sent below becomes the third
    // local entry.
    NimImScript::addHistory("b2", "a1", "旧一", 1000);
    NimImScript::addHistory("a1", "b2", "旧二", 2000);
    ImRelayReceiver receiver;
    ImRelayReceiver second; // another open chat window
    QXTalkManager::SendMsg(QXTalkManager::CreateTextMessage("b2", nim::kNIMSessionTypeP2P, nim::Tool::GetUuid(), "新",
                                                            nim::MessageSetting(), 0));
    ASSERT_TRUE(NimScript::waitIdle());
    // A message of the pair this client never saw: online only.
    nim::NimPeer otherDesk = NimScript::peer("a1", nim::kNIMClientTypeWeb);
    otherDesk.login(kPassword);
    otherDesk.sendText("b2", "网页端");
    ASSERT_TRUE(NimScript::waitIdle());

    LogCapture log;
    EXPECT_TRUE(QXMsgLogManager::QueryMsgAsync("b2", nim::kNIMSessionTypeP2P, 5, 0));
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(log.texts(QStringLiteral("IM 历史消息模块")),
              QStringList {QStringLiteral("IM 历史消息模块，查询20条聊天记录 account_id = b2 SessionType = 0 ")});
    ASSERT_EQ(receiver.history.size(), 1u);
    // A local query is flagged as not online, and the list runs oldest first with a count of 3.
    EXPECT_FALSE(receiver.history[0].online);
    EXPECT_EQ(receiver.history[0].id, "b2");
    EXPECT_EQ(bodies(receiver.history[0].result.list), (std::vector<std::string> {"旧一", "旧二", "新"}));
    EXPECT_EQ(receiver.history[0].result.count, 3);
    EXPECT_EQ(receiver.history[0].result.list.front().talk_id, "b2");
    // The second receiver stands for another chat window and gets the same answer.
    ASSERT_EQ(second.history.size(), 1u) << "every open chat window hears every answer";

    // The online query returns all four messages including the web one. The local query with limit
    // 1 and anchor 2000 returns only the entry before the anchor, time 1000, so the anchor itself
    // is excluded.
    EXPECT_TRUE(QXMsgLogManager::QueryMsgOnlineAsync("b2", nim::kNIMSessionTypeP2P, 100, 0, 0, 0, false, false));
    EXPECT_TRUE(QXMsgLogManager::QueryMsgAsync("b2", nim::kNIMSessionTypeP2P, 1, 2000));
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(receiver.history.size(), 3u);
    EXPECT_TRUE(receiver.history[1].online);
    EXPECT_EQ(bodies(receiver.history[1].result.list), (std::vector<std::string> {"旧一", "旧二", "新", "网页端"}));
    EXPECT_EQ(bodies(receiver.history[2].result.list), std::vector<std::string> {"旧一"}) << "before the anchor";

    // Refused without a request; a team session's answer emits nothing.
    NimScript::clearCalls();
    // An empty id or a limit below 1 returns false for both query kinds, and no call is recorded.
    EXPECT_FALSE(QXMsgLogManager::QueryMsgAsync("", nim::kNIMSessionTypeP2P, 20, 0));
    EXPECT_FALSE(QXMsgLogManager::QueryMsgAsync("b2", nim::kNIMSessionTypeP2P, 0, 0));
    EXPECT_FALSE(QXMsgLogManager::QueryMsgOnlineAsync("", nim::kNIMSessionTypeP2P, 100, 0, 0, 0, false, false));
    EXPECT_FALSE(QXMsgLogManager::QueryMsgOnlineAsync("b2", nim::kNIMSessionTypeP2P, 0, 0, 0, 0, false, false));
    EXPECT_TRUE(NimScript::calls().empty());
    log.clear();
    // Team-session queries return true, but their answers emit no history signal and log no
    // history callback line.
    EXPECT_TRUE(QXMsgLogManager::QueryMsgAsync("b2", nim::kNIMSessionTypeTeam, 20, 0));
    EXPECT_TRUE(QXMsgLogManager::QueryMsgOnlineAsync("b2", nim::kNIMSessionTypeTeam, 20, 0, 0, 0, false, false));
    ASSERT_TRUE(NimScript::waitIdle());
    EXPECT_EQ(receiver.history.size(), 3u);
    EXPECT_TRUE(log.texts(QStringLiteral("IM历史消息回调")).isEmpty());
}
