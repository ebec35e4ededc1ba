// The IM layer of a program on the IM service the local server hosts: a
// real qxdevserver child, the program's modules over the TCP transport, and
// another program (the transport alone) as the other user.

#include "ImModulesTest.h"

#include "IMtool/callback/talk_callback.h"
#include "platform/nim/NimJson.h"
#include "platform/nim/NimTalk.h"
#include "platform/nim/remote/RemoteService.h"

#include "support/ImServerProcess.h"
#include "support/QxTestEnv.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using nim_varorudez::QXLoginManager;
using nim_varorudez::QXTalkManager;
using nim_varorudez::TalkCallback;

namespace {

// Gives these tests the name waitUntil for eventually from the test support. It returns whether
// the condition became true in time.
bool waitUntil(const std::function<bool()> &condition)
{
    return eventually(condition);
}

// Builds one NimRequest for the named operation and hands it to the service. ask itself waits for
// nothing. When a sink is given, it receives the answers as JSON text, and the tests wait on what
// their sinks record.
void ask(nim::RemoteService &s, const char *op, Json::Value args, nim::JsonSink sink = nullptr)
{
    nim::NimRequest req;
    req.op = op;
    req.args = std::move(args);
    req.sink = std::move(sink);
    s.request(std::move(req));
}

class ImRemoteLayerTest : public ImModulesTest
{
protected:
    // Runs the base tear-down and then removes the remote service. This also happens after an
    // ASSERT fails, because the early return skips the removal at the end of the test body.
    void TearDown() override
    {
        ImModulesTest::TearDown();
        nim::installRemoteService(nullptr);
    }
};

TEST_F(ImRemoteLayerTest, TextsReachTheOtherProgramsRelayWithoutADemoAnswer)
{
    ImServerProcess server(workDir());
    ASSERT_TRUE(server.start());
    // Points the program's modules at the child server's port before they are initialised and
    // before the teacher logs in.
    nim::UseRemoteService("127.0.0.1", server.port);

    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> relayed; // sender, text
    // A functor connection with no context object runs on the emitting thread. That is why this
    // lambda locks the same mutex as the student's sinks.
    const QMetaObject::Connection relay = QObject::connect(TalkCallback::GetInstance(), &TalkCallback::signal_ReceiveMsgAckCallBack,
                     [&](const nim::IMMessage &m) {
                         std::lock_guard<std::mutex> lock(mutex);
                         relayed.emplace_back(m.from_id, m.msg_body);
                     });
    initModules();
    QXLoginManager::DoLogin("100001", kPassword);
    // The teacher must be logged in before the student's program joins, so that both directions
    // have a signed-in end.
    ASSERT_TRUE(waitUntil([] { return status() == IMLoginInformation::kStatusLoggedIn; }));

    // The student's program.
    nim::RemoteService student("127.0.0.1", server.port);
    student.start();
    std::vector<std::string> studentGot;
    bool studentIn = false;
    Json::Value init(Json::objectValue);
    init["app_data_dir"] = "k123456789";
    ask(student, "nim_client_init", init);
    // The receive callback is registered before the student logs in, so the teacher's message
    // cannot arrive while nobody is listening.
    ask(student, "nim_talk_reg_receive_cb", Json::Value(Json::objectValue), [&](const std::string &text) {
        Json::Value v;
        nim::json::parseObject(text, &v);
        std::lock_guard<std::mutex> lock(mutex);
        studentGot.push_back(v["from_id"].asString() + " " + v["msg_body"].asString());
    });
    Json::Value login(Json::objectValue);
    login["app_key"] = "0123456789abcdef0123456789abcdef";
    login["account"] = "100002";
    login["password"] = kPassword;
    ask(student, "nim_client_login", login, [&](const std::string &text) {
        Json::Value v;
        nim::json::parseObject(text, &v);
        std::lock_guard<std::mutex> lock(mutex);
        // The OR keeps studentIn true once any answer reports step 3 with code 200, so a later
        // answer cannot reset it.
        studentIn = studentIn || (v["login_step"].asInt() == 3 && v["res_code"].asInt() == 200);
    });
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return studentIn;
    }));

    // Teacher to the signed-in student: it arrives there, and no automatic answer comes.
    QXTalkManager::SendMsg(QXTalkManager::CreateTextMessage("100002", nim::kNIMSessionTypeP2P, "m-1", "请预习第三章",
                                                            nim::MessageSetting(), 0));
    // Exact equality fails on an extra message, such as an automatic answer, as well as on a
    // missing one.
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return studentGot == std::vector<std::string>{"100001 请预习第三章"};
    }));

    // Student to teacher: the teacher's relay carries sender and text.
    Json::Value msg(Json::objectValue);
    msg["to_accid"] = "100001";
    msg["to_type"] = 0;
    msg["msg_type"] = 0;
    msg["msg_body"] = "收到，老师";
    msg["client_msg_id"] = "s-1";
    Json::Value args(Json::objectValue);
    args["msg"] = msg;
    ask(student, "nim_talk_send_msg", args);
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !relayed.empty();
    }));
    // After the first relay arrives, this waits 300 ms more, so any extra relayed message would
    // already be present for the exact comparison below.
    QThread::msleep(300);
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::vector<std::pair<std::string, std::string>> expected{{"100002", "收到，老师"}};
        EXPECT_EQ(relayed, expected);
    }
    // Stops the student's program and removes the service and the relay connection. The lambda
    // captures locals by reference and must not run after this test's locals are gone.
    student.shutdown();
    nim::installRemoteService(nullptr);
    QObject::disconnect(relay);
}

} // namespace
