// The IM service hosted by the local server, reached by programs over TCP:
// a real qxdevserver child process on 127.0.0.1, clients made of the
// program's own transport (one of them installed under the nim functions).

#include "ImClient.h"
#include "ImServer.h"

#include "platform/nim/ChatRoomDef.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/NimJson.h"
#include "platform/nim/NimNos.h"
#include "platform/nim/NimTalk.h"
#include "platform/nim/remote/ImWire.h"
#include "platform/nim/remote/RemoteService.h"
#include "platform/nim/service/NimService.h"

#include "support/ImServerProcess.h"
#include "support/QxTestEnv.h"

#include <json/json.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using imtest::Client;
using imtest::Seen;
using imtest::textTo;
using imtest::waitFor;
using nim::NimRequest;
using nim::RemoteService;

constexpr int64_t kRoom = 1000000001; // the demo class's room; the teacher 100001 created it

class ImServerTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        server.reset(new ImServerProcess(workDir()));
        ASSERT_TRUE(server->start());
    }
    void TearDown() override
    {
        server.reset();
        QxTempDirTest::TearDown();
    }
    // Both signed in; the student sends the teacher 1,000 texts without
    // waiting, and the first has reached him.
    void burstFromStudentToTeacher(Client &student, Client &teacher)
    {
        teacher.signIn("100001");
        student.signIn("100002");
        ASSERT_TRUE(teacher.signedIn());
        ASSERT_TRUE(student.signedIn());
        for (int i = 0; i < 1000; ++i)
            student.ask("nim_talk_send_msg", textTo("100001", i, "burst-"), false);
        ASSERT_TRUE(teacher.waitForEntry("nim_talk_reg_receive_cb", [](const Json::Value &) { return true; }));
    }
    std::unique_ptr<ImServerProcess> server;
};

TEST_F(ImServerTest, TwoProgramsTalkBefriendAndShareARoom)
{
    Client teacher(server->port);
    Client student(server->port);
    Client zhang(server->port);
    teacher.signIn("100001");
    student.signIn("100002");
    zhang.signIn("100003");
    ASSERT_TRUE(teacher.signedIn());
    ASSERT_TRUE(student.signedIn());
    ASSERT_TRUE(zhang.signedIn());

    // One-to-one: the signed-in student gets the text; no demo answer comes back.
    Json::Value msg(Json::objectValue);
    msg["to_accid"] = "100002";
    msg["to_type"] = 0;
    msg["msg_type"] = 0;
    msg["msg_body"] = "同学们好";
    msg["client_msg_id"] = "t-1";
    Json::Value args(Json::objectValue);
    args["msg"] = msg;
    teacher.ask("nim_talk_send_msg", args, false);
    EXPECT_TRUE(student.waitForEntry("nim_talk_reg_receive_cb", [](const Json::Value &v) {
        return v["from_id"].asString() == "100001" && v["msg_body"].asString() == "同学们好";
    }));
    EXPECT_TRUE(teacher.waitForEntry("nim_talk_reg_ack_cb", [](const Json::Value &v) { return v["rescode"].asInt() == 200; }));
    QThread::msleep(300);
    EXPECT_EQ(teacher.count("nim_talk_reg_receive_cb"), 0);

    // A friend request and its answer.
    Json::Value ask(Json::objectValue);
    ask["accid"] = "100001";
    ask["verify_type"] = 2; // ask
    ask["msg"] = "王老师您好";
    zhang.ask("nim_friend_request", ask);
    ASSERT_TRUE(teacher.waitForEntry("nim_sysmsg_reg_sysmsg_cb", [](const Json::Value &v) {
        return v["from_account"].asString() == "100003";
    }));
    Json::Value agree(Json::objectValue);
    agree["accid"] = "100003";
    agree["verify_type"] = 3; // agree
    agree["msg"] = "";
    teacher.ask("nim_friend_request", agree);
    EXPECT_TRUE(zhang.waitForEntry("nim_friend_reg_changed_cb", [](const Json::Value &) { return true; }));
    EXPECT_TRUE(zhang.waitForEntry("nim_sysmsg_reg_sysmsg_cb", [](const Json::Value &v) {
        return v["from_account"].asString() == "100001";
    }));

    // The room: the teacher hears the student enter; text, picture, flower reach the student.
    teacher.enterRoom(kRoom);
    ASSERT_TRUE(teacher.inRoom(kRoom));
    student.enterRoom(kRoom);
    ASSERT_TRUE(student.inRoom(kRoom));
    EXPECT_TRUE(teacher.waitForEntry("nim_chatroom_reg_receive_notification_cb", [](const Json::Value &v) {
        return v["notification"]["id"].asInt() == 301 && v["notification"]["target_ids"][0].asString() == "100002";
    }));
    teacher.sendRoom(kRoom, 0, "今天讲一次函数");
    EXPECT_TRUE(student.gotRoomMessage(0, "今天讲一次函数"));

    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString file = path(QStringLiteral("board.png"));
    ASSERT_TRUE(picture.save(file));
    Json::Value upload(Json::objectValue);
    upload["local_file"] = file.toStdString();
    teacher.ask("nim_nos_upload", upload);
    ASSERT_TRUE(teacher.waitForEntry("nim_nos_upload", [](const Json::Value &v) { return v["res_code"].asInt() == 200; }));
    std::string url;
    for (const Seen &s : teacher.entries())
        if (s.kind == "nim_nos_upload")
            url = s.json["url"].asString();
    Json::Value image(Json::objectValue);
    image["url"] = url;
    image["ext"] = ".png";
    teacher.sendRoom(kRoom, 1, nim::json::write(image));
    EXPECT_TRUE(student.gotRoomMessage(1, nim::json::write(image)));
    // The picture is on the file host, as put.
    QTcpSocket get;
    const QUrl u(QString::fromStdString(url));
    get.connectToHost(u.host(), quint16(u.port()));
    ASSERT_TRUE(get.waitForConnected(kEventDeadlineMs));
    get.write("GET " + u.path().toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n");
    QFile original(file);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray put = original.readAll();
    QByteArray reply;
    while (!reply.endsWith(put) && get.waitForReadyRead(kEventDeadlineMs))
        reply += get.readAll();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(reply.endsWith(put));

    teacher.sendRoom(kRoom, 100, "1");
    EXPECT_TRUE(student.gotRoomMessage(100, "1"));
}

TEST_F(ImServerTest, ClaimsOfAnotherSenderAndNonAdminControlAreRefused)
{
    Client teacher(server->port);
    Client student(server->port);
    teacher.signIn("100001");
    student.signIn("100002");
    ASSERT_TRUE(teacher.signedIn());
    ASSERT_TRUE(student.signedIn());
    teacher.enterRoom(kRoom);
    student.enterRoom(kRoom);
    ASSERT_TRUE(teacher.inRoom(kRoom));
    ASSERT_TRUE(student.inRoom(kRoom));

    struct Case {
        const char *what;
        std::function<void()> act;
    };
    const std::vector<Case> cases = {
        {"room text as the teacher", [&] { student.sendRoom(kRoom, 0, "claimed", "100001"); }},
        {"member-enter for the teacher", [&] {
             student.sendRoom(kRoom, 100, "{\"Msg_type\":11,\"NickName\":\"x\",\"Status\":1,\"UserId\":\"100001\"}\n");
         }},
        {"mic stream for the teacher",
         [&] { student.sendRoom(kRoom, 100, "{\"Msg_type\":10,\"Status\":1,\"UserId\":\"100001\"}\n"); }},
        {"one-to-one as the teacher", [&] {
             Json::Value msg(Json::objectValue);
             msg["to_accid"] = "100001";
             msg["to_type"] = 0;
             msg["msg_type"] = 0;
             msg["msg_body"] = "claimed";
             msg["client_msg_id"] = "x-1";
             msg["from_id"] = "100001";
             Json::Value args(Json::objectValue);
             args["msg"] = msg;
             student.ask("nim_talk_send_msg", args, false);
         }},
        {"a login as another account", [&] {
             Json::Value login(Json::objectValue);
             login["app_key"] = "0123456789abcdef0123456789abcdef";
             login["account"] = "100001";
             login["password"] = "demo-password";
             student.ask("nim_client_login", login);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
    }
    // Kick and mute by a member who is neither creator nor manager.
    Json::Value kick(Json::objectValue);
    kick["room_id"] = Json::Int64(kRoom);
    kick["id"] = "100001";
    kick["notify_ext"] = "";
    student.ask("nim_chatroom_kick_member_async", kick);
    Json::Value mute(Json::objectValue);
    mute["room_id"] = Json::Int64(kRoom);
    Json::Value p(Json::objectValue);
    p["account_id"] = "100001";
    p["attribute"] = -2;
    p["opt"] = true;
    p["notify_ext"] = "";
    mute["parameters"] = p;
    student.ask("nim_chatroom_set_member_attribute_async", mute);
    EXPECT_TRUE(student.waitForEntry("nim_chatroom_kick_member_async",
                                     [](const Json::Value &v) { return v["error_code"].asInt() == 403; }));
    EXPECT_TRUE(student.waitForEntry("nim_chatroom_set_member_attribute_async",
                                     [](const Json::Value &v) { return v["error_code"].asInt() == 403; }));

    // A good message after them arrives; none of the claims did.
    student.sendRoom(kRoom, 0, "after");
    ASSERT_TRUE(teacher.gotRoomMessage(0, "after"));
    EXPECT_EQ(teacher.count("nim_chatroom_reg_receive_msg_cb", [](const Json::Value &v) {
        return v["msg"]["msg_type"].asInt() != 5;
    }), 1);
    EXPECT_EQ(teacher.count("nim_talk_reg_receive_cb"), 0);
    EXPECT_EQ(teacher.count("nim_chatroom_reg_exit_cb"), 0);
    EXPECT_EQ(teacher.count("nim_chatroom_reg_receive_notification_cb", [](const Json::Value &v) {
        return v["notification"]["id"].asInt() != 301;
    }), 0);
    // The student is still signed in as himself.
    EXPECT_TRUE(student.remote->linkUp());
}

TEST_F(ImServerTest, CleanupDropsWhatWasOnItsWayForTheOldSession)
{
    Client teacher(server->port);
    Client student(server->port);
    ASSERT_NO_FATAL_FAILURE(burstFromStudentToTeacher(student, teacher));

    // The program's clean-up and a new session's callback at once: texts
    // of the old session still on the wire must not reach it.
    std::atomic<int> late{0};
    teacher.ask("nim_client_cleanup", Json::Value(Json::objectValue), false);
    Json::Value init(Json::objectValue);
    init["app_data_dir"] = "k123456789";
    teacher.ask("nim_client_init", init, false);
    NimRequest reg;
    reg.op = "nim_talk_reg_receive_cb";
    reg.sink = [&late](const std::string &) { ++late; };
    teacher.remote->request(std::move(reg));
    QThread::msleep(1500);
    EXPECT_EQ(late.load(), 0);
    teacher.remote->shutdown();
}

// SIGTERM while a burst of texts is still on its way through the service:
// the server ends with 0 and no sanitizer report (the fixture's server
// checks both as it goes).
TEST_F(ImServerTest, ItEndsCleanlyOnSigtermWithABurstInFlight)
{
    Client teacher(server->port);
    Client student(server->port);
    ASSERT_NO_FATAL_FAILURE(burstFromStudentToTeacher(student, teacher));
    server.reset();
}

// A closing program's last room messages (a lesson's end) are sent in the
// same breath as the shutdown; none of them may be dropped.
TEST_F(ImServerTest, WhatWasAcceptedBeforeTheShutdownStillGoesOut)
{
    Client student(server->port);
    student.signIn("100002");
    ASSERT_TRUE(student.signedIn());
    student.enterRoom(kRoom);
    ASSERT_TRUE(student.inRoom(kRoom));
    for (int round = 0; round < 3; ++round) {
        auto teacher = std::make_unique<Client>(server->port);
        teacher->signIn("100001");
        ASSERT_TRUE(teacher->signedIn());
        teacher->enterRoom(kRoom);
        ASSERT_TRUE(teacher->inRoom(kRoom));
        const std::string last = "3-" + std::to_string(round);
        for (int i = 0; i < 20; ++i)
            teacher->sendRoom(kRoom, 100, "n" + std::to_string(i));
        teacher->sendRoom(kRoom, 100, last);
        teacher->remote->shutdown();
        EXPECT_TRUE(student.gotRoomMessage(100, last)) << "round " << round;
    }
}

// A lecturer's last room messages sent in the same breath as the chat
// room's clean-up (the lesson's end): the student gets every one of them,
// before the notice that he left; no acknowledgement reaches the lecturer's
// next session.
TEST_F(ImServerTest, RoomMessagesSentJustBeforeTheCleanupStillReachTheOthers)
{
    Client teacher(server->port);
    Client student(server->port);
    teacher.signIn("100001");
    student.signIn("100002");
    ASSERT_TRUE(teacher.signedIn());
    ASSERT_TRUE(student.signedIn());
    student.enterRoom(kRoom);
    ASSERT_TRUE(student.inRoom(kRoom));
    teacher.enterRoom(kRoom);
    ASSERT_TRUE(teacher.inRoom(kRoom));
    auto aboutTeacher = [](int id) {
        return [id](const Json::Value &v) {
            return v["notification"]["id"].asInt() == id && v["notification"]["target_ids"][0] == "100001";
        };
    };
    ASSERT_TRUE(student.waitForEntry("nim_chatroom_reg_receive_notification_cb", aboutTeacher(301)));

    const int burst = 100;
    for (int i = 0; i < burst; ++i)
        teacher.sendRoom(kRoom, 100, "n" + std::to_string(i));
    teacher.sendRoom(kRoom, 100, "3");
    teacher.ask("nim_chatroom_cleanup", Json::Value(Json::objectValue), false);
    std::atomic<int> late{0};
    teacher.ask("nim_chatroom_init", Json::Value(Json::objectValue), false);
    NimRequest reg;
    reg.op = "nim_chatroom_reg_send_msg_arc_cb";
    reg.sink = [&late](const std::string &) { ++late; };
    teacher.remote->request(std::move(reg));

    ASSERT_TRUE(student.waitForEntry("nim_chatroom_reg_receive_notification_cb", aboutTeacher(302)));
    std::vector<std::string> got; // the teacher's messages before the notice
    for (const Seen &s : student.entries()) {
        if (s.kind == "nim_chatroom_reg_receive_notification_cb" && aboutTeacher(302)(s.json))
            break;
        if (s.kind == "nim_chatroom_reg_receive_msg_cb" && s.json["msg"]["msg_type"].asInt() == 100)
            got.push_back(s.json["msg"]["msg_attach"].asString());
    }
    ASSERT_EQ(got.size(), std::size_t(burst + 1));
    EXPECT_EQ(got.front(), "n0");
    EXPECT_EQ(got.back(), "3");

    // An answer through the worker after them: any acknowledgement of the
    // old session would have come before it.
    Json::Value token(Json::objectValue);
    token["room_id"] = Json::Int64(kRoom);
    teacher.ask("nim_plugin_chatroom_request_enter_async", token);
    ASSERT_TRUE(teacher.waitForEntry("nim_plugin_chatroom_request_enter_async",
                                     [](const Json::Value &v) { return v["res_code"].asInt() == 200; }));
    EXPECT_EQ(late.load(), 0);
}

QByteArray framed(const QByteArray &body)
{
    QByteArray out(4, '\0');
    const quint32 n = quint32(body.size());
    out[0] = char(n >> 24);
    out[1] = char(n >> 16);
    out[2] = char(n >> 8);
    out[3] = char(n);
    return out + body;
}

// Raw bytes to the IM port; returns the error codes answered. It waits
// for the expected number of answers however long the server takes, then a
// while more, in which an answer too many would show, or until the server
// closes.
std::vector<int> errorsBack(quint16 port, const QByteArray &bytes, std::size_t expected)
{
    std::vector<int> codes;
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(kEventDeadlineMs)) {
        ADD_FAILURE() << "no connection";
        return codes;
    }
    s.write(bytes);
    nim::wire::FrameReader reader;
    const auto take = [&] {
        const QByteArray got = s.readAll();
        reader.feed(got.constData(), std::size_t(got.size()));
        std::string body;
        while (reader.next(&body)) {
            nim::wire::ServerMessage m;
            if (nim::wire::decodeServerMessage(body, &m) && m.kind == nim::wire::ServerMessage::Error)
                codes.push_back(m.error);
        }
    };
    QElapsedTimer timer;
    timer.start();
    while (codes.size() < expected && s.state() == QAbstractSocket::ConnectedState && timer.elapsed() < kEventDeadlineMs) {
        s.waitForReadyRead(100);
        take();
    }
    timer.restart();
    while (timer.elapsed() < 1500 && s.state() == QAbstractSocket::ConnectedState) {
        s.waitForReadyRead(100);
        take();
    }
    take();
    return codes;
}

TEST_F(ImServerTest, BadFramesCostOnlyTheirConnection)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        std::vector<int> errors;
    };
    const std::vector<Case> cases = {
        {"length over the cap", QByteArray::fromHex("00500000") + "{}", {}},
        {"truncated frame", QByteArray::fromHex("00000040") + "{\"id\":1", {}},
        {"random bytes", QByteArray::fromHex("0000000cdeadbeef00ff17a9c3281e77"), {400}},
        {"not an object", framed("[1,2,3]"), {400}},
        {"invalid UTF-8", framed("{\"id\":1,\"op\":\"nim_client_init\",\"args\":{\"x\":\"\xc3\x28\"}}"), {400}},
        {"unknown op", framed("{\"id\":2,\"op\":\"nim_rm_rf\",\"args\":{}}"), {404}},
        {"keep-alive, then unknown op", QByteArray::fromHex("00000000") + framed("{\"id\":3,\"op\":\"x\"}"), {404}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorsBack(server->port, c.bytes, c.errors.size()), c.errors);
        EXPECT_TRUE(server->running());
    }
    Client good(server->port);
    good.signIn("100002");
    EXPECT_TRUE(good.signedIn());
}

TEST_F(ImServerTest, AClientOfRefusedRequestsWritesAFewLinesAndACount)
{
    // Every refusal is still answered; the log keeps the first few lines of
    // the connection and one count, then its close: for operations the
    // server does not know and for real ones sent before their Init alike.
    struct Case {
        const char *op;
        int code;
        const char *line; // how the refusal reads
    };
    const std::vector<Case> cases{{"nim_rm_rf", 404, "an unknown operation"},
                                  {"nim_chatroom_send_msg", 406, "nim_chatroom_send_msg before init"}};
    const int requests = 3000;
    int logged = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        QByteArray junk;
        for (int i = 1; i <= requests; ++i)
            junk += framed("{\"id\":" + QByteArray::number(i) + ",\"op\":\"" + c.op + "\",\"args\":{}}");
        const std::vector<int> errors = errorsBack(server->port, junk, std::size_t(requests));
        EXPECT_EQ(errors.size(), std::size_t(requests));
        EXPECT_EQ(std::count(errors.begin(), errors.end(), c.code), requests);
        QByteArray all;
        QString log; // what it wrote for this connection
        ASSERT_TRUE(waitFor([&] {
            all = server->errors();
            log = QString::fromUtf8(all.mid(logged));
            return log.contains(QStringLiteral(" closed: "));
        }));
        logged = all.size();
        const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QRegularExpression count(QStringLiteral(": (\\d+) more log lines of this connection left out$"));
        const QString refusal = QString::fromUtf8(c.line) + QStringLiteral("; refused with ") + QString::number(c.code);
        int refused = 0;
        int counted = 0;
        for (const QString &line : lines) {
            refused += line.endsWith(refusal) ? 1 : 0;
            const QRegularExpressionMatch m = count.match(line);
            counted += m.hasMatch() ? m.captured(1).toInt() : 0;
        }
        EXPECT_EQ(refused, 10);
        EXPECT_EQ(refused + counted, requests);
        EXPECT_LE(lines.size(), 12) << log.toStdString();
    }
}

TEST_F(ImServerTest, TheProgramComesBackAfterTheServerRestarts)
{
    // The program's IM layer: the transport installed under the nim functions.
    const quint16 port = server->port;
    auto program = std::make_shared<RemoteService>("127.0.0.1", port);
    program->setBackoff({100, 200, 400, 800});
    program->start();
    nim::installRemoteService(program);

    std::mutex mutex;
    std::vector<std::string> seen;
    auto note = [&](const std::string &what) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(what);
    };
    auto saw = [&](const std::string &what) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::count(seen.begin(), seen.end(), what) > 0;
    };
    nim::SDKConfig config;
    nim::Client::Init("k123456789", "", config);
    nim::Client::RegDisconnectCb([&] { note("disconnect"); });
    nim::Client::RegReloginCb([&](const nim::LoginRes &r) {
        if (r.login_step == 3)
            note("relogin " + std::to_string(r.res_code));
    });
    nim::Talk::RegReceiveCb([&](const nim::IMMessage &m) { note("text " + m.from_id + " " + m.msg_body); });
    nim::Client::Login("0123456789abcdef0123456789abcdef", "100001", "demo-password", [&](const nim::LoginRes &r) {
        if (r.login_step == 3)
            note("login " + std::to_string(r.res_code));
    });
    ASSERT_TRUE(waitFor([&] { return saw("login 200"); }));

    // In the room through the same path the program takes (token, then entry).
    Json::Value roomInit(Json::objectValue);
    NimRequest init;
    init.op = "nim_chatroom_init";
    init.args = roomInit;
    nim::dispatchRequest(init);
    NimRequest reg;
    reg.op = "nim_chatroom_reg_enter_cb";
    reg.sink = [&](const std::string &text) {
        Json::Value v;
        if (nim::json::parseObject(text, &v) && v["step"].asInt() == 5)
            note("entered " + std::to_string(v["error_code"].asInt()));
    };
    nim::dispatchRequest(reg);
    NimRequest link;
    link.op = "nim_chatroom_reg_link_condition_cb";
    link.sink = [&](const std::string &) { note("link"); };
    nim::dispatchRequest(link);
    NimRequest token;
    token.op = "nim_plugin_chatroom_request_enter_async";
    token.args["room_id"] = Json::Int64(kRoom);
    token.sink = [&](const std::string &text) {
        Json::Value v;
        nim::json::parseObject(text, &v);
        NimRequest enter;
        enter.op = "nim_chatroom_enter";
        enter.args["room_id"] = Json::Int64(kRoom);
        enter.args["token"] = v["token"];
        nim::dispatchRequest(enter);
    };
    nim::dispatchRequest(token);
    ASSERT_TRUE(waitFor([&] { return saw("entered 200"); }));

    server->kill();
    EXPECT_TRUE(waitFor([&] { return saw("disconnect") && saw("link"); }));
    // Nothing sent while down counts as sent.
    bool acked = false;
    nim::Talk::RegSendMsgCb([&](const nim::SendMessageArc &a) { acked = a.rescode == 200; note("ack"); });
    nim::Talk::SendMsg(nim::Talk::CreateTextMessage("100002", nim::kNIMSessionTypeP2P, "down-1", "lost", nim::MessageSetting()));
    EXPECT_TRUE(waitFor([&] { return saw("ack"); }));
    EXPECT_FALSE(acked);

    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.clear();
    }
    ASSERT_TRUE(server->start(port));
    ASSERT_TRUE(waitFor([&] { return saw("relogin 200"); }));
    ASSERT_TRUE(waitFor([&] { return saw("entered 200"); }));
    EXPECT_EQ(program->rooms(), std::vector<int64_t>{kRoom});

    Client student(server->port);
    student.signIn("100002");
    ASSERT_TRUE(student.signedIn());
    Json::Value msg(Json::objectValue);
    msg["to_accid"] = "100001";
    msg["to_type"] = 0;
    msg["msg_type"] = 0;
    msg["msg_body"] = "back";
    msg["client_msg_id"] = "s-1";
    Json::Value args(Json::objectValue);
    args["msg"] = msg;
    student.ask("nim_talk_send_msg", args, false);
    EXPECT_TRUE(waitFor([&] { return saw("text 100002 back"); }));

    nim::installRemoteService(nullptr);
}

} // namespace

namespace {

TEST(ImWire, FramesSurviveAnySplitAndOversizeBreaksTheReader)
{
    const std::string a = nim::wire::requestFrame(1, "nim_client_init", Json::Value(Json::objectValue));
    const std::string b = nim::wire::eventFrame("nim_talk_reg_receive_cb", "{\"msg_body\":\"好\"}");
    const std::string all = a + b;
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(7), all.size()}) {
        nim::wire::FrameReader reader;
        std::vector<std::string> bodies;
        std::string body;
        for (std::size_t at = 0; at < all.size(); at += piece) {
            reader.feed(all.data() + at, std::min(piece, all.size() - at));
            while (reader.next(&body))
                bodies.push_back(body);
        }
        ASSERT_EQ(bodies.size(), 2u) << piece;
        nim::wire::Request r;
        EXPECT_EQ(nim::wire::decodeRequest(bodies[0], &r), 0);
        EXPECT_EQ(r.op, "nim_client_init");
        nim::wire::ServerMessage m;
        ASSERT_TRUE(nim::wire::decodeServerMessage(bodies[1], &m));
        EXPECT_EQ(m.kind, nim::wire::ServerMessage::Event);
        EXPECT_EQ(m.name, "nim_talk_reg_receive_cb");
        EXPECT_EQ(m.json, "{\"msg_body\":\"好\"}");
    }
    nim::wire::FrameReader reader;
    reader.feed("\x00\x40\x00\x01", 4);
    std::string body;
    EXPECT_FALSE(reader.next(&body));
    EXPECT_TRUE(reader.broken());

    struct Utf8Case {
        const char *text;
        bool valid;
    };
    const Utf8Case texts[] = {{"plain", true},        {"\xe5\xa5\xbd", true},  {"\xc3\x28", false},
                              {"\xc0\xaf", false},    {"\xed\xa0\x80", false}, {"\xf4\x90\x80\x80", false},
                              {"\xe5\xa5", false},    {"\xf0\x9f\x98\x80", true}};
    for (const Utf8Case &c : texts)
        EXPECT_EQ(nim::wire::isValidUtf8(c.text), c.valid) << c.text;
}

} // namespace
