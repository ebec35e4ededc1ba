// System messages (stored per receiver, queried newest first, marked and
// deleted) and the user's teams.

#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimImRules.h"

#include <json/json.h>

#include <algorithm>

namespace nim {

// Keeps system messages per receiving account in the IM data and answers the program's queries,
// status changes and clearing of them, plus the team-list query. Each handler finds the requesting
// client's account, checks the request, then answers with a result object's JSON. storeSysmsg
// gives ids and appends; sendSysmsg stamps a message, stores it, then hands it to the receiver's
// online clients or queues its id until that account's next login. registerSysMsgRules adds the
// three callback names and the five operations to the service.
const char *const kRegSysmsg = "nim_sysmsg_reg_sysmsg_cb";
const char *const kRegCustomAck = "nim_sysmsg_reg_custom_notification_ack_cb";
const char *const kRegTeamEvent = "nim_team_reg_team_event_cb";

namespace {

    // The client of the request must exist; the map's operator[] creates an empty list for an
    // account with none yet.
    std::vector<SysMessage> &sysmsgsOf(NimContext &ctx, const NimRequest &req)
    {
        return ctx.data().im.sysmsgs[ctx.state().client(req.client)->accid];
    }

    int unread(const std::vector<SysMessage> &list)
    {
        return static_cast<int>(std::count_if(
            list.begin(), list.end(), [](const SysMessage &m) { return m.log_status == kNIMSysMsgStatusNone; }));
    }

    // A result preset on the request wins; otherwise a client with no account logged in gets
    // kNIMResNotLoggedIn.
    int startCode(NimContext &ctx, const NimRequest &req)
    {
        int code = req.result(kNIMResSuccess);
        if (code == kNIMResSuccess && ctx.state().client(req.client)->accid.empty())
            code = kNIMResNotLoggedIn;
        return code;
    }

    void query(NimContext &ctx, const NimRequest &req)
    {
        int limit = 0;
        int64_t last = 0;
        json::get(req.args, "limit_count", &limit);
        json::get(req.args, "last_time", &last);
        SysMessageQueryRes res;
        if (startCode(ctx, req) == kNIMResSuccess) {
            const std::vector<SysMessage> &all = sysmsgsOf(ctx, req);
            std::vector<const SysMessage *> found;
            for (const SysMessage &m : all) {
                // A last_time of zero or less sets no bound; otherwise only strictly older
                // messages qualify, which pages backwards through the list.
                if (m.log_status != kNIMSysMsgStatusDeleted && (last <= 0 || m.msg_time < last))
                    found.push_back(&m);
            }
            // Newest first, with the higher id first on equal times: times 5, 5, 3 with ids 1, 2,
            // 3 come out as 2, 1, 3.
            std::stable_sort(found.begin(), found.end(), [](const SysMessage *a, const SysMessage *b) {
                return a->msg_time != b->msg_time ? a->msg_time > b->msg_time : a->msg_id > b->msg_id;
            });
            // A limit of zero or less returns no messages.
            for (size_t i = 0; i < found.size() && static_cast<int>(i) < limit; ++i)
                res.list.push_back(*found[i]);
            res.count = static_cast<int>(res.list.size());
            // Counted over the whole stored list, not just the returned page.
            res.unread_count = unread(all);
        }
        ctx.answer(req, res.ToJson());
    }

    void setStatus(NimContext &ctx, const NimRequest &req)
    {
        SysMessageStatusRes res;
        int status = 0;
        json::get(req.args, "msg_id", &res.msg_id);
        json::get(req.args, "status", &status);
        res.res_code = startCode(ctx, req);
        // Any status from kNIMSysMsgStatusNone to kNIMSysMsgStatusInvalid inclusive is accepted.
        if (res.res_code == kNIMResSuccess && (status < kNIMSysMsgStatusNone || status > kNIMSysMsgStatusInvalid))
            res.res_code = kNIMResBadParameter;
        if (res.res_code == kNIMResSuccess) {
            std::vector<SysMessage> &all = sysmsgsOf(ctx, req);
            auto it = std::find_if(all.begin(), all.end(), [&](const SysMessage &m) { return m.msg_id == res.msg_id; });
            if (it == all.end())
                res.res_code = kNIMResNotExist;
            else
                it->log_status = status;
            // Recomputed even when the id was not found.
            res.unread_count = unread(all);
        }
        ctx.answer(req, res.ToJson());
    }

    void readAll(NimContext &ctx, const NimRequest &req)
    {
        SysMessageStatusRes res;
        res.res_code = startCode(ctx, req);
        if (res.res_code == kNIMResSuccess) {
            for (SysMessage &m : sysmsgsOf(ctx, req)) {
                // Only unread messages become read; other statuses are left as they are.
                if (m.log_status == kNIMSysMsgStatusNone)
                    m.log_status = kNIMSysMsgStatusRead;
            }
        }
        ctx.answer(req, res.ToJson());
    }

    void deleteAll(NimContext &ctx, const NimRequest &req)
    {
        SysMessageStatusRes res;
        res.res_code = startCode(ctx, req);
        if (res.res_code == kNIMResSuccess)
            sysmsgsOf(ctx, req).clear();
        ctx.answer(req, res.ToJson());
    }

    void queryTeams(NimContext &ctx, const NimRequest &req)
    {
        TeamInfoListRes res;
        const NimClientState &client = *ctx.state().client(req.client);
        // Gated on being online, unlike the system-message handlers, which only need an account.
        if (client.online) {
            for (const TeamInfo &t : ctx.data().im.teams[client.accid])
                res.list.push_back(t);
        }
        res.count = static_cast<int>(res.list.size());
        ctx.answer(req, res.ToJson());
    }

} // namespace

SysMessage &storeSysmsg(NimData &data, SysMessage msg)
{
    // An explicit id moves the counter past it, so later automatic ids never repeat it: with next
    // 5 and id 9, next becomes 10.
    if (msg.msg_id == 0)
        msg.msg_id = data.im.nextSysmsgId++;
    else
        data.im.nextSysmsgId = std::max(data.im.nextSysmsgId, msg.msg_id + 1);
    std::vector<SysMessage> &list = data.im.sysmsgs[msg.receiver];
    list.push_back(msg);
    // The reference stays valid only until that receiver's list grows again.
    return list.back();
}

void sendSysmsg(NimContext &ctx, SysMessage msg)
{
    // Id, time and unread status are always set here, so callers cannot choose them.
    msg.msg_id = 0;
    msg.msg_time = ctx.now();
    msg.log_status = kNIMSysMsgStatusNone;
    // A copy, so that later pushes onto the receiver's list cannot invalidate what is delivered.
    const SysMessage stored = storeSysmsg(ctx.data(), msg);
    bool delivered = false;
    forEachOnline(ctx, stored.receiver, [&](NimClientState &c) {
        delivered = true;
        handOver(ctx.data(), c, NimDelivery{NimDelivery::Sysmsg, stored.msg_id});
        ctx.event(c.id, kRegSysmsg, stored.ToJson());
    });
    // Only when no client of the receiver is online does the id wait for that account's next
    // login.
    if (!delivered)
        ctx.data().im.waitingSysmsgs[stored.receiver].push_back(stored.msg_id);
}

void registerSysMsgRules(NimService &service)
{
    for (const char *name : {kRegSysmsg, kRegCustomAck, kRegTeamEvent})
        service.addRegistration(name);
    // Each handler runs under the service lock; none needs an unlocked prepare step.
    const std::pair<const char *, std::function<void(NimContext &, const NimRequest &)>> ops[] = {
        {"nim_sysmsg_query_msg_async", query},
        {"nim_sysmsg_set_status_async", setStatus},
        {"nim_sysmsg_read_all_async", readAll},
        {"nim_sysmsg_delete_all_async", deleteAll},
        {"nim_team_query_all_my_teams_info_async", queryTeams},
    };
    for (const auto &op : ops) {
        NimOperation operation;
        operation.process = op.second;
        service.addOperation(op.first, operation);
    }
}

} // namespace nim
