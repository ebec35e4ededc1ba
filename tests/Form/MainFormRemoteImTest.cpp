// The teacher's main window on the IM service the local server hosts (a real
// qxdevserver child), with the student's program beside it on the same
// service: what the teacher writes in the chat window reaches the student,
// no demo answer comes while the student is signed in, and the student's
// answer lands in the window.
#include <gtest/gtest.h>

#include <QTextEdit>
#include <QPushButton>
#include <QTest>

#include <json/json.h>

#include <mutex>

#include "ChatFormTestSupport.h"
#include "Form/ChatForm.h"
#include "Form/FriendsItem.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/NimJson.h"
#include "platform/nim/remote/RemoteService.h"
#include "support/ImServerProcess.h"

namespace {

// Packs an op name, JSON args and an optional sink into a NimRequest and submits it on s. The sink
// receives each reply as JSON text.
void ask(nim::RemoteService &s, const char *op, Json::Value args, nim::JsonSink sink = nullptr)
{
    nim::NimRequest req;
    req.op = op;
    req.args = std::move(args);
    req.sink = std::move(sink);
    s.request(std::move(req));
}

class MainFormRemoteImTest : public MainFormTest
{
protected:
    // The base teardown runs first, then the global remote service is removed so the next test's
    // IM does not reach this test's server process.
    void TearDown() override
    {
        MainFormTest::TearDown();
        nim::installRemoteService(nullptr);
    }
};

TEST_F(MainFormRemoteImTest, TheTeachersChatReachesTheSignedInStudent)
{
    // The IM server runs as a child process in the test's work directory. UseRemoteService routes
    // the form's IM calls to its port.
    ImServerProcess imServer(workDir());
    ASSERT_TRUE(imServer.start());
    nim::UseRemoteService("127.0.0.1", imServer.port);
    useIm(true);
    ASSERT_TRUE(login(QStringLiteral("teacher")));
    auto form = makeForm();
    // Two friend rows show that the teacher's friend list came back from the server.
    ASSERT_TRUE(waitUntil([&] { return form->friendRows().size() == 2; }));

    // The student's program, signed in.
    nim::RemoteService student("127.0.0.1", imServer.port);
    student.start();
    // The sinks can run off the test's thread, so got and in are guarded by the mutex and read
    // under it from the polling lambdas.
    std::mutex mutex;
    std::vector<std::string> got;
    bool in = false;
    Json::Value init(Json::objectValue);
    init["app_data_dir"] = "k123456789";
    ask(student, "nim_client_init", init);
    ask(student, "nim_talk_reg_receive_cb", Json::Value(Json::objectValue), [&](const std::string &text) {
        Json::Value v;
        nim::json::parseObject(text, &v);
        std::lock_guard<std::mutex> lock(mutex);
        // Each received message is recorded as the sender's account, a space, then the body.
        got.push_back(v["from_id"].asString() + " " + v["msg_body"].asString());
    });
    Json::Value login(Json::objectValue);
    login["app_key"] = "0123456789abcdef0123456789abcdef";
    login["account"] = "100002";
    login["password"] = "im-test-secret";
    ask(student, "nim_client_login", login, [&](const std::string &text) {
        Json::Value v;
        nim::json::parseObject(text, &v);
        std::lock_guard<std::mutex> lock(mutex);
        in = in || (v["login_step"].asInt() == 3 && v["res_code"].asInt() == 200);
    });
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return in;
    }));

    FriendsItem *row = nullptr;
    for (FriendsItem *r : form->friendRows())
        if (r->friendInfo().accid == QLatin1String("100002"))
            row = r;
    ASSERT_NE(row, nullptr);
    // activate opens the chat window for that friend's account.
    row->activate();
    ChatForm *chat = form->chatWindow(QStringLiteral("100002"));
    ASSERT_NE(chat, nullptr);
    QTextEdit *input = chatInput(*chat);
    ASSERT_NE(input, nullptr);
    input->setPlainText(QStringLiteral("同学好，今晚上课"));
    clickChatButton(*chat, "pushButton_send");
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        // 100001 is the teacher's account, so this is exactly one message from the teacher.
        return got == std::vector<std::string>{"100001 同学好，今晚上课"};
    }));
    // No demo answer, no failure line: only the own line.
    QTest::qWait(500);
    EXPECT_EQ(chatCount(*chat, QStringLiteral("同学好，今晚上课")), 1);
    EXPECT_EQ(chatCount(*chat, QStringLiteral("消息发送失败")), 0);

    // The student replies to the teacher's account 100001 through a raw nim_talk_send_msg.
    Json::Value msg(Json::objectValue);
    msg["to_accid"] = "100001";
    msg["to_type"] = 0;
    msg["msg_type"] = 0;
    msg["msg_body"] = "好的老师";
    msg["client_msg_id"] = "s-1";
    Json::Value args(Json::objectValue);
    args["msg"] = msg;
    ask(student, "nim_talk_send_msg", args);
    ASSERT_TRUE(waitUntil([&] { return chatText(*chat).contains(QStringLiteral("好的老师")); }));
    // Stops the student's connection before the test ends.
    student.shutdown();
}

} // namespace
