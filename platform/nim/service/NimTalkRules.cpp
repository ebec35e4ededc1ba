// One-to-one messages: sending (pictures through the file host first),
// delivery or waiting for the receiver's next login, the local and online
// history, and the recent sessions. Also what the messages and the system
// messages share: their delivery to a program on a connection of the local
// server until it confirms it, and what waits for an account's login.

#include "platform/nim/NimClientDef.h"
#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimFileHost.h"
#include "platform/nim/service/NimImRules.h"

#include <json/json.h>

#include <QFileInfo>

#include <algorithm>

namespace nim {

const char *const kRegSendAck = "nim_talk_reg_ack_cb";
const char *const kRegReceive = "nim_talk_reg_receive_cb";
const char *const kRegReceiveBatch = "nim_talk_reg_receive_msgs_cb";
const char *const kRegSessionChange = "nim_session_reg_change_cb";
const char *const kTalkReceived = "nim_talk_received";

Json::Value receivedEntry(const IMMessage &m)
{
    Json::Value item(Json::objectValue);
    item["msg_id"] = Json::Int64(m.msg_id);
    item["client_msg_id"] = m.client_msg_id;
    return item;
}

Json::Value receivedEntry(const SysMessage &m)
{
    Json::Value item(Json::objectValue);
    item["sysmsg_id"] = Json::Int64(m.msg_id);
    item["from_account"] = m.from_account;
    item["msg_time"] = Json::Int64(m.msg_time);
    return item;
}

namespace {

    const char *const kSend = "nim_talk_send_msg";

    // The local store of the client's program.
    std::set<int64_t> &localOf(NimData &data, const NimClientState &client)
    {
        return data.im.local[{client.accid, client.clientType}];
    }

    // The stored message of the id (ids rise in the order messages are
    // stored), or null.
    const NimStoredMessage *findMessage(const NimData &data, int64_t id)
    {
        const auto &all = data.im.messages;
        auto it = std::lower_bound(all.begin(), all.end(), id,
                                   [](const NimStoredMessage &s, int64_t v) { return s.msg.msg_id < v; });
        return it != all.end() && it->msg.msg_id == id ? &*it : nullptr;
    }

    // The account's stored system message of the id, or null.
    const SysMessage *findSysmsg(const NimData &data, const std::string &accid, int64_t id)
    {
        const auto list = data.im.sysmsgs.find(accid);
        if (list == data.im.sysmsgs.end())
            return nullptr;
        const auto it = std::find_if(list->second.begin(), list->second.end(),
                                     [id](const SysMessage &m) { return m.msg_id == id; });
        return it != list->second.end() ? &*it : nullptr;
    }

    // What waits for the account's next login, of the kind.
    std::map<std::string, std::vector<int64_t>> &waitingOf(NimData &data, NimDelivery::Kind kind)
    {
        return kind == NimDelivery::Message ? data.im.waitingMessages : data.im.waitingSysmsgs;
    }

    // What waited for the account, of the kind, with the ids given: no
    // longer waiting, in the order the service took them (ids rise with
    // it), each once.
    std::vector<int64_t> takeWaiting(NimData &data, NimDelivery::Kind kind, const std::string &accid,
                                     std::vector<int64_t> ids = {})
    {
        std::map<std::string, std::vector<int64_t>> &lists = waitingOf(data, kind);
        const auto waiting = lists.find(accid);
        if (waiting != lists.end()) {
            ids.insert(ids.end(), waiting->second.begin(), waiting->second.end());
            lists.erase(waiting);
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }

    // What was sent to the account since the link of the client's program
    // went down, when this login is that program's re-login: all of it but
    // what the program's store has, whichever other clients of the account
    // had it meanwhile. The mark is gone with any successful login of the
    // client type (only one reaches here).
    void takeMissed(NimData &data, const NimClientState &client, std::vector<int64_t> *messages,
                    std::vector<int64_t> *sysmsgs)
    {
        const auto it = data.im.away.find({client.accid, client.clientType});
        if (it == data.im.away.end())
            return;
        const NimAway away = it->second;
        data.im.away.erase(it);
        if (away.signIn.empty() || away.signIn != client.signIn)
            return;
        const std::set<int64_t> &local = localOf(data, client);
        const auto &all = data.im.messages;
        auto m = std::lower_bound(all.begin(), all.end(), away.firstMessage,
                                  [](const NimStoredMessage &s, int64_t v) { return s.msg.msg_id < v; });
        for (; m != all.end(); ++m) {
            if (m->to == client.accid && !local.count(m->msg.msg_id))
                messages->push_back(m->msg.msg_id);
        }
        const auto list = data.im.sysmsgs.find(client.accid);
        if (list == data.im.sysmsgs.end())
            return;
        for (const SysMessage &s : list->second) {
            if (s.msg_id >= away.firstSysmsg)
                sysmsgs->push_back(s.msg_id);
        }
    }

    // What an entry of a confirmation names (see receivedEntry), if it is a
    // message or a system message of the account as the service stored it:
    // the client message id, or the sender and time, must match too, so a
    // list from another run of the service (whose ids mean other messages)
    // names nothing.
    bool named(const NimData &data, const std::string &accid, const Json::Value &item, NimDelivery *what)
    {
        int64_t id = 0;
        if (json::has(item, "sysmsg_id")) {
            std::string from;
            int64_t time = 0;
            if (!json::get(item, "sysmsg_id", &id) || !json::get(item, "from_account", &from)
                || !json::get(item, "msg_time", &time))
                return false;
            const SysMessage *m = findSysmsg(data, accid, id);
            if (!m || m->from_account != from || m->msg_time != time)
                return false;
            *what = NimDelivery{NimDelivery::Sysmsg, id};
            return true;
        }
        std::string clientMsgId;
        if (!json::get(item, "msg_id", &id) || !json::get(item, "client_msg_id", &clientMsgId))
            return false;
        const NimStoredMessage *stored = findMessage(data, id);
        if (!stored || stored->to != accid || stored->msg.client_msg_id != clientMsgId)
            return false;
        *what = NimDelivery{NimDelivery::Message, id};
        return true;
    }

    // The client's program has what the entry names (its link read it):
    // neither handed nor waiting any more, and a message is in the
    // program's local store from now on. Only what was handed to the
    // client, or left unconfirmed by a client of the account, counts.
    void confirm(NimData &data, const NimClientState &client, const Json::Value &item)
    {
        NimDelivery what;
        if (!named(data, client.accid, item, &what))
            return;
        auto handed = data.im.handed.find(client.id);
        auto it = handed == data.im.handed.end()
            ? std::vector<NimDelivery>::iterator()
            : std::find(handed->second.begin(), handed->second.end(), what);
        if (handed != data.im.handed.end() && it != handed->second.end()) {
            handed->second.erase(it);
        } else {
            if (!data.im.unconfirmed[client.accid].erase(what))
                return;
            std::vector<int64_t> &waiting = waitingOf(data, what.kind)[client.accid];
            waiting.erase(std::remove(waiting.begin(), waiting.end(), what.id), waiting.end());
        }
        if (what.kind == NimDelivery::Message)
            localOf(data, client).insert(what.id);
    }

    void received(NimContext &ctx, const NimRequest &req)
    {
        const NimClientState &client = *ctx.state().client(req.client);
        const Json::Value &msgs = req.args["msgs"];
        if (!client.accid.empty() && msgs.isArray()) {
            for (const Json::Value &item : msgs)
                confirm(ctx.data(), client, item);
        }
        ctx.answer(req, ResCodeToJson(req.result(kNIMResSuccess)));
    }

    // The message as owner sees it: talk_id is the other side, and only the
    // sender keeps its local file path.
    IMMessage viewOf(const NimStoredMessage &stored, const std::string &owner)
    {
        IMMessage m = stored.msg;
        if (stored.msg.from_id != owner) {
            m.talk_id = stored.msg.from_id;
            m.local_res_path.clear();
        }
        return m;
    }

    bool ofPair(const NimStoredMessage &stored, const std::string &a, const std::string &b)
    {
        return (stored.msg.from_id == a && stored.to == b) || (stored.msg.from_id == b && stored.to == a);
    }

    // Updates owner's session with other for the message and tells the given
    // client; received messages count as unread.
    void sessionChange(NimContext &ctx, int clientId, const std::string &owner, const std::string &other,
                       const IMMessage &m)
    {
        SessionData &s = ctx.data().im.sessions[owner][other];
        s.id = other;
        s.type = kNIMSessionTypeP2P;
        if (m.from_id != owner)
            ++s.unread_count;
        s.msg_sender_accid = m.from_id;
        s.msg_client_id = m.client_msg_id;
        s.msg_type = m.msg_type;
        s.msg_body = m.msg_body;
        s.msg_time = m.time;
        if (clientId < 0)
            return;
        SessionChangeRes res;
        res.res_code = kNIMResSuccess;
        res.session = s;
        for (const auto &entry : ctx.data().im.sessions[owner])
            res.total_unread += entry.second.unread_count;
        ctx.event(clientId, kRegSessionChange, res.ToJson());
    }

    // Without the lock: a picture's file goes to the file host.
    void uploadPicture(NimService &service, NimRequest &req)
    {
        const Json::Value &msg = req.args["msg"];
        int type = 0;
        std::string path;
        if (!json::get(msg, "msg_type", &type) || type != kNIMMessageTypeImage
            || !json::get(msg, "local_res_path", &path))
            return;
        std::string url;
        std::string md5;
        const QString file = QString::fromStdString(path);
        if (req.remote) {
            // Put on the file host by the program; only its name is read from the path.
            std::string ext;
            const Json::Value &upload = req.args["upload"];
            if (!json::get(upload, "md5", &md5) || !json::get(upload, "ext", &ext, false)
                || !service.fileHost().find(md5, ext, &url))
                return;
        } else if (!service.fileHost().store(file, &url, &md5)) {
            return;
        }
        const QFileInfo info(file);
        req.args["stored"]["url"] = url;
        req.args["stored"]["md5"] = md5;
        req.args["stored"]["name"] = info.fileName().toStdString();
        req.args["stored"]["ext"]
            = info.suffix().isEmpty() ? std::string() : "." + info.suffix().toLower().toStdString();
    }

    // A demo account with an answer of its own, none of whose clients is
    // online, answers a text message; the answer reaches the sender's
    // online clients like any message.
    void autoReply(NimContext &ctx, const std::string &from, const std::string &to, const IMMessage &asked)
    {
        NimData &data = ctx.data();
        const auto answer = data.im.autoReplies.find(from);
        if (answer == data.im.autoReplies.end() || asked.msg_type != kNIMMessageTypeText)
            return;
        IMMessage m;
        m.from_id = from;
        m.from_nick = data.accounts[from].card.name();
        m.talk_id = to;
        m.session_type = kNIMSessionTypeP2P;
        m.msg_type = kNIMMessageTypeText;
        m.msg_body = answer->second;
        // After the question, also when the clock stands still.
        m.time = std::max(ctx.now(), asked.time + 1);
        m.msg_id = data.im.nextMessageId++;
        m.client_msg_id = "auto-" + std::to_string(m.msg_id);
        data.im.messages.push_back(NimStoredMessage {m, to, false});
        sessionChange(ctx, -1, from, to, m);
        const IMMessage received = viewOf(data.im.messages.back(), to);
        bool delivered = false;
        forEachOnline(ctx, to, [&](NimClientState &c) {
            delivered = true;
            handOver(data, c, NimDelivery{NimDelivery::Message, m.msg_id});
            ctx.event(c.id, kRegReceive, received.ToJson());
            sessionChange(ctx, c.id, to, from, received);
        });
        if (!delivered) {
            data.im.waitingMessages[to].push_back(m.msg_id);
            sessionChange(ctx, -1, to, from, received);
        }
    }

    void send(NimContext &ctx, const NimRequest &req)
    {
        NimClientState &client = *ctx.state().client(req.client);
        const Json::Value &in = req.args["msg"];
        IMMessage m;
        std::string to;
        int toType = -1;
        json::get(in, "to_accid", &to, false);
        json::get(in, "client_msg_id", &m.client_msg_id, false);
        int code = req.result(kNIMResSuccess);
        if (code == kNIMResSuccess && !client.online)
            code = kNIMResNotLoggedIn;
        if (code == kNIMResSuccess
            && !(json::get(in, "to_type", &toType) && toType == kNIMSessionTypeP2P
                 && json::get(in, "msg_type", &m.msg_type)
                 && (m.msg_type == kNIMMessageTypeText || m.msg_type == kNIMMessageTypeImage)
                 && json::get(in, "msg_body", &m.msg_body, false) && json::get(in, "msg_attach", &m.msg_attach, false)
                 && json::get(in, "local_res_path", &m.local_res_path, false) && !m.client_msg_id.empty()))
            code = kNIMResBadParameter;
        if (code == kNIMResSuccess && !ctx.data().accounts.count(to))
            code = kNIMResNotExist;
        if (code == kNIMResSuccess && m.msg_type == kNIMMessageTypeImage) {
            IMImage image;
            if (!json::has(req.args, "stored")) {
                code = kNIMResNotExist; // the file could not be uploaded
            } else {
                IMImage::Parse(m.msg_attach, &image);
                const Json::Value &stored = req.args["stored"];
                json::get(stored, "url", &image.url);
                json::get(stored, "md5", &image.md5);
                json::get(stored, "name", &image.name);
                json::get(stored, "ext", &image.ext);
                m.msg_attach = image.ToJson();
            }
        }

        SendMessageArc ack;
        ack.talk_id = to;
        ack.client_msg_id = m.client_msg_id;
        ack.rescode = code;
        if (code != kNIMResSuccess) {
            ctx.event(client.id, kRegSendAck, ack.ToJson());
            return;
        }
        NimData &data = ctx.data();
        m.from_id = client.accid;
        m.from_nick = data.accounts[client.accid].card.name();
        m.talk_id = to;
        m.session_type = kNIMSessionTypeP2P;
        m.time = ctx.now();
        m.msg_id = data.im.nextMessageId++;
        ack.time = m.time;
        data.im.messages.push_back(NimStoredMessage {m, to, false});
        localOf(data, client).insert(m.msg_id); // the sender's program has what it sent
        ctx.event(client.id, kRegSendAck, ack.ToJson());
        sessionChange(ctx, client.id, client.accid, to, m);

        const NimStoredMessage &stored = data.im.messages.back();
        const IMMessage received = viewOf(stored, to);
        bool delivered = false;
        forEachOnline(ctx, to, [&](NimClientState &c) {
            if (c.id == client.id)
                return;
            delivered = true;
            handOver(data, c, NimDelivery{NimDelivery::Message, m.msg_id});
            ctx.event(c.id, kRegReceive, received.ToJson());
            sessionChange(ctx, c.id, to, client.accid, received);
        });
        if (!delivered) {
            data.im.waitingMessages[to].push_back(m.msg_id);
            sessionChange(ctx, -1, to, client.accid, received);
            autoReply(ctx, to, client.accid, m);
        }
    }

    // The messages of the pair that pass keep, at most limit of the newest,
    // oldest first, as owner sees them.
    QueryMsglogResult select(NimData &data, const std::string &owner, const std::string &other, int limit,
                             const std::function<bool(const NimStoredMessage &)> &keep)
    {
        QueryMsglogResult result;
        std::vector<const NimStoredMessage *> found;
        for (const NimStoredMessage &s : data.im.messages) {
            if (ofPair(s, owner, other) && keep(s))
                found.push_back(&s);
        }
        std::stable_sort(found.begin(), found.end(), [](const NimStoredMessage *a, const NimStoredMessage *b) {
            return a->msg.time < b->msg.time;
        });
        const size_t take = limit > 0 ? std::min(found.size(), static_cast<size_t>(limit)) : 0;
        for (size_t i = found.size() - take; i < found.size(); ++i)
            result.list.push_back(viewOf(*found[i], owner));
        result.count = static_cast<int>(result.list.size());
        return result;
    }

    void queryLocal(NimContext &ctx, const NimRequest &req)
    {
        const NimClientState &client = *ctx.state().client(req.client);
        QueryMsglogRes res;
        int type = 0;
        int limit = 0;
        int64_t anchor = 0;
        json::get(req.args, "id", &res.id);
        json::get(req.args, "to_type", &type);
        json::get(req.args, "limit_count", &limit);
        json::get(req.args, "anchor_msg_time", &anchor);
        res.to_type = static_cast<NIMSessionType>(type);
        res.res_code = req.result(kNIMResSuccess);
        if (res.res_code == kNIMResSuccess && type == kNIMSessionTypeP2P && !client.accid.empty()) {
            const std::set<int64_t> &local = localOf(ctx.data(), client);
            res.result = select(ctx.data(), client.accid, res.id, limit, [&](const NimStoredMessage &s) {
                return (s.demo || local.count(s.msg.msg_id)) && (anchor <= 0 || s.msg.time < anchor);
            });
        }
        ctx.answer(req, res.ToJson());
    }

    void queryOnline(NimContext &ctx, const NimRequest &req)
    {
        const NimClientState &client = *ctx.state().client(req.client);
        QueryMsglogRes res;
        int type = 0;
        int limit = 0;
        int64_t from = 0;
        int64_t end = 0;
        int64_t endId = 0;
        json::get(req.args, "id", &res.id);
        json::get(req.args, "to_type", &type);
        json::get(req.args, "limit_count", &limit);
        json::get(req.args, "from_time", &from);
        json::get(req.args, "end_time", &end);
        json::get(req.args, "end_msg_id", &endId);
        res.to_type = static_cast<NIMSessionType>(type);
        res.res_code = req.result(kNIMResSuccess);
        if (res.res_code == kNIMResSuccess && !client.online)
            res.res_code = kNIMResNotLoggedIn;
        if (res.res_code == kNIMResSuccess && type == kNIMSessionTypeP2P) {
            res.result = select(ctx.data(), client.accid, res.id, limit, [&](const NimStoredMessage &s) {
                return (from <= 0 || s.msg.time >= from) && (end <= 0 || s.msg.time <= end)
                    && (endId == 0 || s.msg.msg_id != endId);
            });
        }
        ctx.answer(req, res.ToJson());
    }

} // namespace

void handOver(NimData &data, const NimClientState &client, NimDelivery what)
{
    if (client.remote)
        data.im.handed[client.id].push_back(what);
    else if (what.kind == NimDelivery::Message)
        localOf(data, client).insert(what.id);
}

void imClientAway(NimData &data, const NimClientState &client)
{
    if (client.accid.empty())
        return;
    data.im.away[{client.accid, client.clientType}] = NimAway{client.signIn, data.im.nextMessageId,
                                                              data.im.nextSysmsgId};
}

void imClientLeft(NimData &data, NimClientState &client)
{
    auto handed = data.im.handed.find(client.id);
    if (handed == data.im.handed.end())
        return;
    if (!client.accid.empty()) {
        for (const NimDelivery &what : handed->second) {
            waitingOf(data, what.kind)[client.accid].push_back(what.id);
            data.im.unconfirmed[client.accid].insert(what);
        }
    }
    data.im.handed.erase(handed);
}

void imAccountOnline(NimContext &ctx, NimClientState &client, const Json::Value &received)
{
    NimData &data = ctx.data();
    // What the program read on a lost connection is no longer waiting for it.
    if (received.isArray()) {
        for (const Json::Value &item : received)
            confirm(data, client, item);
    }
    // The rest of what was left unconfirmed goes out now, with the waiting
    // and, at a re-login, what other clients had while the link was down.
    data.im.unconfirmed.erase(client.accid);
    std::vector<int64_t> missedMessages;
    std::vector<int64_t> missedSysmsgs;
    takeMissed(data, client, &missedMessages, &missedSysmsgs);
    IMMessageList batch;
    std::map<std::string, IMMessage> last;
    for (int64_t id : takeWaiting(data, NimDelivery::Message, client.accid, std::move(missedMessages))) {
        const NimStoredMessage *s = findMessage(data, id);
        if (!s)
            continue;
        batch.list.push_back(viewOf(*s, client.accid));
        last[s->msg.from_id] = batch.list.back();
        handOver(data, client, NimDelivery{NimDelivery::Message, id});
    }
    if (!batch.list.empty())
        ctx.event(client.id, kRegReceiveBatch, batch.ToJson());
    for (const auto &entry : last) {
        SessionChangeRes res;
        res.res_code = kNIMResSuccess;
        res.session = data.im.sessions[client.accid][entry.first];
        for (const auto &s : data.im.sessions[client.accid])
            res.total_unread += s.second.unread_count;
        ctx.event(client.id, kRegSessionChange, res.ToJson());
    }
    for (int64_t id : takeWaiting(data, NimDelivery::Sysmsg, client.accid, std::move(missedSysmsgs))) {
        if (const SysMessage *m = findSysmsg(data, client.accid, id)) {
            handOver(data, client, NimDelivery{NimDelivery::Sysmsg, id});
            ctx.event(client.id, kRegSysmsg, m->ToJson());
        }
    }
}

void registerTalkRules(NimService &service)
{
    for (const char *name : {kRegSendAck, kRegReceive, kRegReceiveBatch, kRegSessionChange})
        service.addRegistration(name);
    NimOperation sendOp;
    sendOp.prepare = uploadPicture;
    sendOp.process = send;
    service.addOperation(kSend, sendOp);
    NimOperation local;
    local.process = queryLocal;
    service.addOperation("nim_msglog_query_msg_async", local);
    NimOperation online;
    online.process = queryOnline;
    service.addOperation("nim_msglog_query_msg_online_async", online);
    NimOperation confirmation;
    confirmation.process = received;
    // A program that quits just after it read something confirms it before
    // its Cleanup, which signs the client out at once: the word still
    // counts (the account's own waiting loses it), else what was read
    // comes back at the next start.
    confirmation.outlivesCleanup = true;
    service.addOperation(kTalkReceived, confirmation);
}

} // namespace nim
