// The local server's IM service in this process, where a test holds the
// service's worker: what it still delivers after the server has gone.

#include "ImClient.h"
#include "ImServer.h"

#include "platform/nim/service/NimService.h"

#include <json/json.h>

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Names qualified: the folder's other tests have a Client and a waitFor of
// their own, and a batched build compiles them together.
namespace {

// The server in this process, whose service's worker a test holds; the
// hold is let go at the end whatever happened.
class ImServerInProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        nim::NimService::instance().reset();
        nim::NimService::instance().loadDemoData();
    }
    void TearDown() override
    {
        release = true;
        nim::NimService::instance().shutdown();
        nim::NimService::instance().reset();
        nim::NimService::instance().loadDemoData();
    }
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
};

// The server stopped and gone while the service's worker still holds
// deliveries for one of its connections, queued ahead of that connection's
// drop: when the worker lets them go, none of them reaches into the server.
TEST_F(ImServerInProcess, DeliveriesStillQueuedAtTheStopNeverReachTheGoneServer)
{
    nim::NimService &service = nim::NimService::instance();
    auto server = std::make_unique<ImServer>();
    server->setLog([](const std::string &) {});
    const quint16 port = server->start();
    ASSERT_NE(port, 0);
    imtest::Client teacher(port);
    teacher.signIn("100001");
    ASSERT_TRUE(teacher.signedIn());

    // A student who writes to the teacher through the service itself; the
    // acknowledgement of his first text holds the worker.
    const int student = service.addRemoteClient();
    auto ask = [&](const std::string &op, Json::Value args, nim::JsonSink sink = nullptr) {
        nim::NimRequest req;
        req.client = student;
        req.op = op;
        req.args = std::move(args);
        req.sink = std::move(sink);
        return service.request(std::move(req));
    };
    Json::Value init(Json::objectValue);
    init["app_data_dir"] = "k123456789";
    ASSERT_TRUE(ask("nim_client_init", init));
    Json::Value login(Json::objectValue);
    login["app_key"] = "0123456789abcdef0123456789abcdef";
    login["account"] = "100002";
    login["password"] = "demo-password";
    ASSERT_TRUE(ask("nim_client_login", login));
    ASSERT_TRUE(ask("nim_talk_reg_ack_cb", Json::Value(Json::objectValue), [this](const std::string &) {
        if (holding.exchange(true))
            return;
        while (!release)
            QThread::msleep(1);
    }));
    ASSERT_TRUE(ask("nim_talk_send_msg", imtest::textTo("100001", 0, "held-")));
    ASSERT_TRUE(imtest::waitFor([&] { return holding.load(); }));
    for (int i = 1; i <= 20; ++i)
        ASSERT_TRUE(ask("nim_talk_send_msg", imtest::textTo("100001", i, "held-")));

    server.reset(); // its connections' drops queue behind the texts
    release = true;
    ASSERT_TRUE(service.waitIdle(kEventDeadlineMs));
    int connections = 0;
    service.locked([&](nim::NimState &s) {
        for (const auto &c : s.clients)
            connections += c.second.remote && c.first != student;
    });
    EXPECT_EQ(connections, 0) << "the teacher's connection is dropped after the texts";
}

// A program of the local server that signs out and in as another account on
// the same connection: what it was handed as the first account and had not
// confirmed waits for that account, never for the second.
TEST_F(ImServerInProcess, WhatASignedOutClientLeftUnconfirmedWaitsForItsOwnAccount)
{
    nim::NimService &service = nim::NimService::instance();
    // Texts (by their client id) each remote client's callbacks were given.
    auto seen = std::make_shared<std::map<int, std::vector<std::string>>>();
    auto seenMutex = std::make_shared<std::mutex>();
    const auto ask = [&](int client, const std::string &op, Json::Value args, nim::JsonSink sink = nullptr) {
        nim::NimRequest req;
        req.client = client;
        req.op = op;
        req.args = std::move(args);
        req.sink = std::move(sink);
        return service.request(std::move(req));
    };
    const auto signIn = [&](int client, const std::string &accid) {
        Json::Value login(Json::objectValue);
        login["app_key"] = "0123456789abcdef0123456789abcdef";
        login["account"] = accid;
        login["password"] = "demo-password";
        ASSERT_TRUE(ask(client, "nim_client_login", login));
    };
    // A client that records every text it is given and never confirms one.
    const auto newClient = [&]() {
        const int client = service.addRemoteClient();
        Json::Value init(Json::objectValue);
        init["app_data_dir"] = "k123456789";
        EXPECT_TRUE(ask(client, "nim_client_init", init));
        const auto record = [seen, seenMutex, client](const std::string &text) {
            Json::Value v;
            if (!nim::json::parseObject(text, &v))
                return;
            Json::Value list(Json::arrayValue);
            if (v.isMember("list"))
                list = v["list"];
            else
                list.append(v);
            std::lock_guard<std::mutex> lock(*seenMutex);
            for (const Json::Value &m : list)
                (*seen)[client].push_back(m["client_msg_id"].asString());
        };
        EXPECT_TRUE(ask(client, "nim_talk_reg_receive_cb", Json::Value(Json::objectValue), record));
        EXPECT_TRUE(ask(client, "nim_talk_reg_receive_msgs_cb", Json::Value(Json::objectValue), record));
        return client;
    };
    const auto given = [&](int client) {
        std::lock_guard<std::mutex> lock(*seenMutex);
        return (*seen)[client];
    };

    const int shared = newClient();
    signIn(shared, "100002");
    const int teacher = newClient();
    signIn(teacher, "100001");
    ASSERT_TRUE(ask(teacher, "nim_talk_send_msg", imtest::textTo("100002", 0, "for-100002-")));
    ASSERT_TRUE(imtest::waitFor([&] { return given(shared) == std::vector<std::string>{"for-100002-0"}; }));

    ASSERT_TRUE(ask(shared, "nim_client_logout", Json::Value(Json::objectValue)));
    signIn(shared, "100003");
    service.dropClient(shared);
    ASSERT_TRUE(service.waitIdle(kEventDeadlineMs));

    const int third = newClient();
    signIn(third, "100003");
    const int second = newClient();
    signIn(second, "100002");
    ASSERT_TRUE(imtest::waitFor([&] { return !given(second).empty(); }));
    ASSERT_TRUE(service.waitIdle(kEventDeadlineMs));
    EXPECT_EQ(given(second), std::vector<std::string>{"for-100002-0"});
    EXPECT_TRUE(given(third).empty()) << "another account's text reached 100003";
}

} // namespace
