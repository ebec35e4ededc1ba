#pragma once

// What the IM server's tests share: an outside client of the service the
// local server hosts, and the texts they send.

#include "platform/nim/NimJson.h"
#include "platform/nim/remote/RemoteService.h"

#include "support/QxTestEnv.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace imtest {

// Shorthand for eventually, with the shared event deadline as its default.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = kEventDeadlineMs)
{
    return eventually(condition, timeoutMs);
}

// What a client's callbacks saw.
struct Seen {
    // The op whose sink received the text; json holds that text parsed by record.
    std::string kind;
    Json::Value json;
};

// An outside client: the program's transport used directly, every callback
// recorded.
class Client
{
public:
    // The backoff is set before start, so the service runs with it from the outset; the destructor
    // shuts the service down.
    explicit Client(quint16 port) : remote(std::make_shared<nim::RemoteService>("127.0.0.1", port))
    {
        remote->setBackoff({100, 200, 400});
        remote->start();
    }
    ~Client() { remote->shutdown(); }

    // Without wantAnswer no sink is set, so any reply goes unrecorded. With it, every text the
    // sink receives is recorded under op, so registering a callback records each later call of
    // that callback.
    void ask(const std::string &op, Json::Value args = Json::Value(Json::objectValue), bool wantAnswer = true)
    {
        nim::NimRequest req;
        req.op = op;
        req.args = std::move(args);
        if (wantAnswer)
            req.sink = [this, op](const std::string &text) { record(op, text); };
        remote->request(std::move(req));
    }
    void reg(const std::string &name) { ask(name, Json::Value(Json::objectValue)); }

    // Registers the client and chatroom callbacks before logging in, so the login and every later
    // event find a sink to record into. The two init calls are sent without a sink. me is set at
    // once, before the login is confirmed.
    void signIn(const std::string &accid)
    {
        Json::Value init(Json::objectValue);
        init["app_data_dir"] = "k123456789";
        ask("nim_client_init", init, false);
        for (const char *name : {"nim_client_reg_disconnect_cb", "nim_client_reg_auto_relogin_cb",
                                 "nim_client_reg_kickout_cb", "nim_talk_reg_receive_cb", "nim_talk_reg_ack_cb",
                                 "nim_sysmsg_reg_sysmsg_cb", "nim_friend_reg_changed_cb"})
            reg(name);
        ask("nim_chatroom_init", Json::Value(Json::objectValue), false);
        for (const char *name : {"nim_chatroom_reg_enter_cb", "nim_chatroom_reg_exit_cb",
                                 "nim_chatroom_reg_send_msg_arc_cb", "nim_chatroom_reg_receive_msg_cb",
                                 "nim_chatroom_reg_receive_notification_cb", "nim_chatroom_reg_link_condition_cb"})
            reg(name);
        Json::Value login(Json::objectValue);
        login["app_key"] = "0123456789abcdef0123456789abcdef";
        login["account"] = accid;
        login["password"] = "demo-password";
        ask("nim_client_login", login);
        me = accid;
    }
    // The login counts only once an entry shows login_step 3 with res_code 200. On timeout the
    // link state, the connection count and every recorded callback are added to the failure, to
    // show how far it got.
    bool signedIn(int timeoutMs = kEventDeadlineMs)
    {
        const bool ok = waitForEntry("nim_client_login", [](const Json::Value &v) {
            return v["login_step"].asInt() == 3 && v["res_code"].asInt() == 200;
        }, timeoutMs);
        if (!ok) {
            ADD_FAILURE() << "link up " << remote->linkUp() << ", connections " << remote->connections()
                          << ", callbacks " << entries().size();
            for (const Seen &s : entries())
                ADD_FAILURE() << s.kind << " " << nim::json::write(s.json);
        }
        return ok;
    }

    // Entering takes two requests: the first reply carries a token, and its sink sends
    // nim_chatroom_enter with that token. Neither reply is recorded, so inRoom learns the outcome
    // only from the enter callback that signIn registered.
    void enterRoom(int64_t room)
    {
        Json::Value args(Json::objectValue);
        args["room_id"] = Json::Int64(room);
        nim::NimRequest req;
        req.op = "nim_plugin_chatroom_request_enter_async";
        req.args = args;
        req.sink = [this, room](const std::string &text) {
            Json::Value v;
            nim::json::parseObject(text, &v);
            Json::Value enter(Json::objectValue);
            enter["room_id"] = Json::Int64(room);
            enter["token"] = v["token"];
            ask("nim_chatroom_enter", enter, false);
        };
        remote->request(std::move(req));
    }
    // Without signIn's registration of nim_chatroom_reg_enter_cb nothing is recorded and this
    // times out; it matches step 5 with error_code 200 for this room only.
    bool inRoom(int64_t room, int timeoutMs = kEventDeadlineMs)
    {
        return waitForEntry("nim_chatroom_reg_enter_cb", [room](const Json::Value &v) {
            return v["room_id"].asInt64() == room && v["step"].asInt() == 5 && v["error_code"].asInt() == 200;
        }, timeoutMs);
    }
    void sendRoom(int64_t room, int type, const std::string &attach, const std::string &fromId = std::string())
    {
        Json::Value msg(Json::objectValue);
        msg["msg_type"] = type;
        msg["msg_attach"] = attach;
        // serial counts this client's sends, so the ids run c-1, c-2, and so on.
        msg["client_msg_id"] = "c-" + std::to_string(++serial);
        if (!fromId.empty())
            msg["from_id"] = fromId;
        Json::Value args(Json::objectValue);
        args["room_id"] = Json::Int64(room);
        args["msg"] = msg;
        ask("nim_chatroom_send_msg", args, false);
    }
    bool gotRoomMessage(int type, const std::string &attach, int timeoutMs = kEventDeadlineMs)
    {
        return waitForEntry("nim_chatroom_reg_receive_msg_cb", [&](const Json::Value &v) {
            return v["msg"]["msg_type"].asInt() == type && v["msg"]["msg_attach"].asString() == attach;
        }, timeoutMs);
    }

    // Returns a copy taken under the lock, so callers scan it without holding the mutex while
    // sinks append.
    std::vector<Seen> entries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    int count(const std::string &kind, const std::function<bool(const Json::Value &)> &pred = nullptr)
    {
        int n = 0;
        // Each bool match adds 1; a null pred matches every entry of that kind.
        for (const Seen &s : entries())
            n += s.kind == kind && (!pred || pred(s.json));
        return n;
    }
    bool waitForEntry(const std::string &kind, const std::function<bool(const Json::Value &)> &pred,
                      int timeoutMs = kEventDeadlineMs)
    {
        return waitFor([&] { return count(kind, pred) > 0; }, timeoutMs);
    }

    std::shared_ptr<nim::RemoteService> remote;
    std::string me;

private:
    void record(const std::string &kind, const std::string &text)
    {
        Json::Value v;
        nim::json::parseObject(text, &v);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(Seen{kind, v});
    }
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
    int serial = 0;
};

// The arguments of text number i to an account: body "n<i>", id prefix + i.
inline Json::Value textTo(const std::string &to, int i, const std::string &prefix)
{
    // For example, textTo("100001", 3, "held-") gives msg_body n3 and client_msg_id held-3,
    // addressed as to_type 0 with msg_type 0.
    Json::Value msg(Json::objectValue);
    msg["to_accid"] = to;
    msg["to_type"] = 0;
    msg["msg_type"] = 0;
    msg["msg_body"] = "n" + std::to_string(i);
    msg["client_msg_id"] = prefix + std::to_string(i);
    Json::Value args(Json::objectValue);
    args["msg"] = msg;
    return args;
}

} // namespace imtest
