/*
 * Implements the in-process service's chat-room rules: rooms, members and history live in the demo
 * data (ctx.data()), while entry tokens and per-client state live in ctx.state(). An entry takes
 * two requests in order: the token request issues a one-use token bound to client, account and
 * room, and the entry's immediate step consumes it and writes the account into the request before
 * enterRoom runs. A room maps each present client to its account; member records outlive presence,
 * going offline (state 0) once no client of the account is left. Events reach clients through
 * ctx.event under the registration names below, answers through ctx.answer.
 */
#include "platform/nim/service/ChatRoomRules.h"

#include "platform/nim/NimJson.h"

#include <json/json.h>

#include <algorithm>
#include <limits>

namespace nim {

using namespace nim_chatroom;

// Registration names that events go out under; each is also registered for the chat-room library
// at the end of registerChatRoomRules.
const char *const kRoomRegEnter = "nim_chatroom_reg_enter_cb";
const char *const kRoomRegExit = "nim_chatroom_reg_exit_cb";
const char *const kRoomRegSendAck = "nim_chatroom_reg_send_msg_arc_cb";
const char *const kRoomRegReceive = "nim_chatroom_reg_receive_msg_cb";
const char *const kRoomRegNotification = "nim_chatroom_reg_receive_notification_cb";
const char *const kRoomRegLink = "nim_chatroom_reg_link_condition_cb";
// Argument key of an entry request; when true, enterRoom treats the entry as a re-entry, so a
// standing removal is reported instead of being lifted.
const char *const kRoomEnterAgain = "again";

namespace {

const char *const kRequestEnter = "nim_plugin_chatroom_request_enter_async";

// Null when no such room; std::map keeps the returned pointer valid across later insertions of
// other rooms.
NimRoom *findRoom(NimContext &ctx, int64_t roomId)
{
    auto &rooms = ctx.data().chatroom.rooms;
    auto it = rooms.find(roomId);
    return it == rooms.end() ? nullptr : &it->second;
}

// The member record of an account, made from its name card at first sight.
NimRoomMember &memberOf(NimContext &ctx, NimRoom &room, const std::string &accid)
{
    // An existing record is returned as it stands, so a later name-card change is not picked up
    // here.
    auto it = room.members.find(accid);
    if (it != room.members.end())
        return it->second;
    // A new record's nick defaults to the account id; a non-empty card name replaces it, and the
    // card's icon becomes the avatar. The room's creator also gets the creator type and is marked
    // fixed.
    NimRoomMember &m = room.members[accid];
    m.info.room_id = room.info.id;
    m.info.account_id = accid;
    m.info.nick = accid;
    auto account = ctx.data().accounts.find(accid);
    if (account != ctx.data().accounts.end()) {
        if (!account->second.card.name().empty())
            m.info.nick = account->second.card.name();
        m.info.avatar = account->second.card.icon();
    }
    if (accid == room.info.creator_id) {
        m.info.type = kNIMChatRoomMemberTypeCreator;
        m.fixed = true;
    }
    return m;
}

// The account the client entered as, or null when that client is not present in the room.
const std::string *presentAccount(const NimRoom &room, int client)
{
    auto it = room.present.find(client);
    return it == room.present.end() ? nullptr : &it->second;
}

// Linear scan over clients, because one account may be present through several clients; callers
// use it to keep a member online while any of them remains.
bool stillPresent(const NimRoom &room, const std::string &accid)
{
    for (const auto &p : room.present) {
        if (p.second == accid)
            return true;
    }
    return false;
}

// Every client present hears the notification twice: as a message of type 5
// whose attachment is the notification, and through the notification callback.
void notify(NimContext &ctx, NimRoom &room, int id, const NimRoomMember *op, const NimRoomMember &target,
            const std::string &ext)
{
    // Without an operator the operator fields stay empty, and so do the message's sender fields.
    // Presence is read at call time: an entrant added before the call hears his own entry, a
    // leaver erased before it does not.
    ChatRoomNotification n;
    n.id = id;
    if (op) {
        n.operator_id = op->info.account_id;
        n.operator_nick = op->info.nick;
    }
    n.target_ids.push_back(target.info.account_id);
    n.target_nicks.push_back(target.info.nick);
    n.ext = ext;
    ChatRoomMessage msg;
    msg.room_id = room.info.id;
    msg.from_id = n.operator_id;
    msg.from_nick = n.operator_nick;
    msg.timetag = ctx.now();
    msg.msg_type = kNIMChatRoomMsgTypeNotification;
    msg.msg_attach = n.ToJson();
    for (const auto &p : room.present) {
        ctx.event(p.first, kRoomRegReceive, roomMessageEvent(room.info.id, msg));
        ctx.event(p.first, kRoomRegNotification, roomNotificationEvent(room.info.id, n));
    }
}

// Payload of the enter callback; failed steps carry default-constructed info and member.
std::string enterEvent(int64_t roomId, int step, int code, const ChatRoomInfo &info, const ChatRoomMemberInfo &me)
{
    Json::Value v(Json::objectValue);
    v["room_id"] = Json::Int64(roomId);
    v["step"] = step;
    v["error_code"] = code;
    v["info"] = info.ToJsonValue();
    v["member"] = me.ToJsonValue();
    return json::write(v);
}

// Payload of the exit callback: room, code and reason.
std::string exitEvent(int64_t roomId, int code, int reason)
{
    Json::Value v(Json::objectValue);
    v["room_id"] = Json::Int64(roomId);
    v["error_code"] = code;
    v["reason"] = reason;
    return json::write(v);
}

// Base of every chat-room answer; callers add members, messages or a member record to it.
Json::Value codeAnswer(int64_t roomId, int code)
{
    Json::Value v(Json::objectValue);
    v["room_id"] = Json::Int64(roomId);
    v["error_code"] = code;
    return v;
}

// A time on the room's own clock: never before its newest message. An entry
// stamped with it parts what was said before the entry (a smaller time) from
// what the member hears after it, even within one millisecond.
int64_t roomTime(NimContext &ctx, const NimRoom &room)
{
    // Example: newest message at 1000 and clock at 1000 gives 1001; clock at 1005 gives 1005. The
    // room's history therefore stays in ascending time order.
    const int64_t now = ctx.now();
    return room.history.empty() ? now : std::max(now, room.history.back().timetag + 1);
}

// False for an account with no member record, which covers any account that was never seen in the
// room.
bool isManager(const NimRoom &room, const std::string &accid)
{
    auto it = room.members.find(accid);
    return it != room.members.end()
           && (it->second.info.type == kNIMChatRoomMemberTypeCreator
               || it->second.info.type == kNIMChatRoomMemberTypeManager);
}

// Chat that a mute stops; lesson controls (custom messages other than the
// flower "1") still pass.
bool isChat(const ChatRoomMessage &msg)
{
    // Only these types are subject to room or member mutes in sendRoomMsg; any other type passes a
    // mute.
    return msg.msg_type == kNIMChatRoomMsgTypeText || msg.msg_type == kNIMChatRoomMsgTypeImage
           || (msg.msg_type == kNIMChatRoomMsgTypeCustom && msg.msg_attach == "1");
}

// Zero when the argument is missing or unreadable; findRoom then fails unless a room 0 exists.
int64_t roomArg(const NimRequest &req)
{
    int64_t room = 0;
    json::get(req.args, "room_id", &room);
    return room;
}

// Leaving every room without a word: the others hear 302.
void leaveAllRooms(NimContext &ctx, int client)
{
    // The leaving client gets no exit event of its own; the others present get a member-exit
    // notification. The record goes offline only when no other client of the account is still
    // present.
    for (auto &entry : ctx.data().chatroom.rooms) {
        NimRoom &room = entry.second;
        auto it = room.present.find(client);
        if (it == room.present.end())
            continue;
        const std::string accid = it->second;
        room.present.erase(it);
        NimRoomMember &m = memberOf(ctx, room, accid);
        if (!stillPresent(room, accid))
            m.info.state = 0;
        notify(ctx, room, kNIMChatRoomNotificationIdMemberExit, &m, m, std::string());
    }
}

// ---------------------------------------------------------------- operations

NimOperation roomOperation(std::function<void(NimContext &, const NimRequest &)> process)
{
    // Needs nim_chatroom_init (peers need none). What the member asked
    // before the library's Cleanup reaches the others before he leaves.
    NimOperation op;
    // Marked as outliving Cleanup, so a request already made is processed at its turn even though
    // the library is cleaned up after it.
    op.library = kLibraryChatRoom;
    op.outlivesCleanup = true;
    op.process = std::move(process);
    return op;
}

// Checks run in order: the client must be online, then the room must exist unless rooms are
// auto-created. The code then passes through req.result before it decides the answer.
void requestEnter(NimContext &ctx, const NimRequest &req)
{
    NimClientState &client = *ctx.state().client(req.client);
    const int64_t roomId = roomArg(req);
    int code = kNIMResSuccess;
    if (!client.online)
        code = kNIMResNotLoggedIn;
    else if (!findRoom(ctx, roomId) && !ctx.data().chatroom.autoCreateRooms)
        code = kNIMResNotExist;
    code = req.result(code);
    Json::Value answer(Json::objectValue);
    answer["res_code"] = code;
    answer["token"] = "";
    if (code == kNIMResSuccess) {
        // One use, bound to the account and the room.
        const std::string token = "room-" + std::to_string(roomId) + "-" + std::to_string(ctx.now()) + "-"
                                  + std::to_string(ctx.state().chatroom.tokens.size() + 1) + "-"
                                  + std::to_string(req.client) + "-" + std::to_string(req.generation);
        std::string unique = token;
        for (int n = 1; ctx.state().chatroom.tokens.count(unique); ++n)
            unique = token + "." + std::to_string(n);
        // Stored with the client and account that asked, so only that client can spend it, and
        // only for this room.
        ctx.state().chatroom.tokens[unique] = NimRoomToken{req.client, client.accid, roomId};
        answer["token"] = unique;
    }
    ctx.answer(req, json::write(answer));
}

// The token must exist, belong to the requesting client and name the same room. On success the
// token's account is copied into the args for the entry's process step, and the token is erased,
// so a second entry with it fails.
bool takeToken(NimContext &ctx, NimRequest &req)
{
    std::string token;
    json::get(req.args, "token", &token);
    auto &tokens = ctx.state().chatroom.tokens;
    auto it = tokens.find(token);
    if (it == tokens.end() || it->second.client != req.client || it->second.roomId != roomArg(req))
        return false;
    req.args["accid"] = it->second.accid;
    tokens.erase(it);
    return true;
}

// Callers pass an empty list whenever the code is not success.
void membersAnswer(NimContext &ctx, const NimRequest &req, int code, const std::list<ChatRoomMemberInfo> &members)
{
    Json::Value v = codeAnswer(roomArg(req), code);
    v["members"] = MembersToJsonValue(members);
    ctx.answer(req, json::write(v));
}

// Parameters are checked first, then the room, then that the caller is present in it. Type 0 lists
// fixed members (creator, admins, members from the demo data); any other type lists non-fixed
// members that are online. Output follows account order, since members is a map.
void getMembers(NimContext &ctx, const NimRequest &req)
{
    const int64_t roomId = roomArg(req);
    ChatRoomGetMembersParameters p;
    NimRoom *room = findRoom(ctx, roomId);
    std::list<ChatRoomMemberInfo> out;
    int code = kNIMResSuccess;
    if (!ChatRoomGetMembersParameters::FromJsonValue(req.args["parameters"], &p))
        code = kNIMResBadParameter;
    else if (!room)
        code = kNIMResNotExist;
    else if (!presentAccount(*room, req.client))
        code = kNIMResForbidden;
    else {
        for (const auto &entry : room->members) {
            const NimRoomMember &m = entry.second;
            const bool online = m.info.state == 1;
            if ((p.type == 0 && m.fixed) || (p.type != 0 && !m.fixed && online))
                out.push_back(m.info);
            // A positive limit stops the walk as soon as that many are collected; zero or a
            // negative value means no cap.
            if (p.limit > 0 && static_cast<int>(out.size()) >= p.limit)
                break;
        }
    }
    membersAnswer(ctx, req, req.result(code), code == kNIMResSuccess ? out : std::list<ChatRoomMemberInfo>());
}

// Unknown ids are skipped without an error, so the answer can be shorter than the list asked for.
void getMembersByIds(NimContext &ctx, const NimRequest &req)
{
    NimRoom *room = findRoom(ctx, roomArg(req));
    std::vector<std::string> ids;
    std::list<ChatRoomMemberInfo> out;
    int code = kNIMResSuccess;
    if (!json::get(req.args, "ids", &ids))
        code = kNIMResBadParameter;
    else if (!room)
        code = kNIMResNotExist;
    else if (!presentAccount(*room, req.client))
        code = kNIMResForbidden;
    else {
        for (const std::string &id : ids) {
            auto it = room->members.find(id);
            if (it != room->members.end())
                out.push_back(it->second.info);
        }
    }
    membersAnswer(ctx, req, req.result(code), code == kNIMResSuccess ? out : std::list<ChatRoomMemberInfo>());
}

// Walks from the newest message backwards and takes those strictly older than start_timetag (any
// age when it is zero or less). push_front keeps the answer in ascending order. Example: history
// 10, 20, 30, start 30, limit 1: 30 is skipped, 20 is taken, then the limit ends the walk, giving
// [20].
void getHistory(NimContext &ctx, const NimRequest &req)
{
    NimRoom *room = findRoom(ctx, roomArg(req));
    ChatRoomGetMsgHistoryParameters p;
    std::list<ChatRoomMessage> out;
    int code = kNIMResSuccess;
    if (!ChatRoomGetMsgHistoryParameters::FromJsonValue(req.args["parameters"], &p))
        code = kNIMResBadParameter;
    else if (!room)
        code = kNIMResNotExist;
    else if (!presentAccount(*room, req.client))
        code = kNIMResForbidden;
    else {
        const int64_t before = p.start_timetag <= 0 ? std::numeric_limits<int64_t>::max() : p.start_timetag;
        for (auto it = room->history.rbegin(); it != room->history.rend(); ++it) {
            if (p.limit > 0 && static_cast<int>(out.size()) >= p.limit)
                break;
            if (it->timetag < before)
                out.push_front(*it);
        }
    }
    code = req.result(code);
    Json::Value v = codeAnswer(roomArg(req), code);
    v["messages"] = MessagesToJsonValue(code == kNIMResSuccess ? out : std::list<ChatRoomMessage>());
    ctx.answer(req, json::write(v));
}

// Unparsable parameters answer bad-parameter. A scripted result replaces the rules, and the member
// record in the answer then stays default-constructed.
void setAttribute(NimContext &ctx, const NimRequest &req)
{
    ChatRoomSetMemberAttributeParameters p;
    ChatRoomMemberInfo member;
    int code = kNIMResBadParameter;
    if (ChatRoomSetMemberAttributeParameters::FromJsonValue(req.args["parameters"], &p))
        code = req.hasScriptedResult ? req.scriptedResult
                                     : setRoomMemberAttribute(ctx, req.client, roomArg(req), p, &member);
    Json::Value v = codeAnswer(roomArg(req), code);
    v["member"] = member.ToJsonValue();
    ctx.answer(req, json::write(v));
}

// A missing notify_ext is optional and leaves the extension empty.
void kick(NimContext &ctx, const NimRequest &req)
{
    std::string target;
    std::string ext;
    json::get(req.args, "id", &target);
    json::get(req.args, "notify_ext", &ext, false);
    const int code = req.hasScriptedResult ? req.scriptedResult
                                           : kickRoomMember(ctx, req.client, roomArg(req), target, ext);
    ctx.answer(req, json::write(codeAnswer(roomArg(req), code)));
}

// ---------------------------------------------------------------- demo data

bool readRooms(const Json::Value &root, NimData &data)
{
    if (json::has(root, "autoCreateRooms") && !json::get(root, "autoCreateRooms", &data.chatroom.autoCreateRooms))
        return false;
    if (!json::has(root, "rooms"))
        return true;
    const Json::Value &rooms = root["rooms"];
    if (!rooms.isObject())
        return false;
    for (const std::string &key : rooms.getMemberNames()) {
        const Json::Value &item = rooms[key];
        NimRoom room;
        try {
            size_t used = 0;
            room.info.id = std::stoll(key, &used);
            if (used != key.size())
                return false;
        } catch (const std::exception &) {
            return false;
        }
        std::vector<std::string> admins;
        if (!(item.isObject() && json::get(item, "name", &room.info.name, false)
              && json::get(item, "creator", &room.info.creator_id) && json::get(item, "admins", &admins, false)))
            return false;
        // Members from the demo data are always fixed. An empty nick or avatar falls back to the
        // account's card, and the nick then to the account id. A later listing of the same account
        // replaces its type, nick and avatar.
        auto addMember = [&](const std::string &accid, const std::string &nick, const std::string &avatar, int type) {
            NimRoomMember &m = room.members[accid];
            m.fixed = true;
            m.info.room_id = room.info.id;
            m.info.account_id = accid;
            m.info.type = type;
            m.info.nick = nick;
            m.info.avatar = avatar;
            auto account = data.accounts.find(accid);
            if (nick.empty())
                m.info.nick = account != data.accounts.end() && !account->second.card.name().empty()
                                  ? account->second.card.name()
                                  : accid;
            if (avatar.empty() && account != data.accounts.end())
                m.info.avatar = account->second.card.icon();
        };
        // The creator goes in first, then admins, then listed members, so a listed entry has the
        // last word on type.
        addMember(room.info.creator_id, std::string(), std::string(), kNIMChatRoomMemberTypeCreator);
        for (const std::string &a : admins)
            addMember(a, std::string(), std::string(), kNIMChatRoomMemberTypeManager);
        if (json::has(item, "members")) {
            const Json::Value &members = item["members"];
            if (!members.isArray())
                return false;
            for (const Json::Value &m : members) {
                std::string accid, nick, avatar;
                int type = 0;
                if (!(json::get(m, "accid", &accid) && !accid.empty() && json::get(m, "nick", &nick, false)
                      && json::get(m, "avatar", &avatar, false) && json::get(m, "type", &type, false)))
                    return false;
                addMember(accid, nick, avatar, type);
            }
        }
        if (json::has(item, "history")) {
            const Json::Value &history = item["history"];
            if (!history.isArray())
                return false;
            for (const Json::Value &h : history) {
                ChatRoomMessage msg;
                msg.room_id = room.info.id;
                if (!(json::get(h, "from", &msg.from_id) && json::get(h, "type", &msg.msg_type, false)
                      && json::get(h, "attach", &msg.msg_attach, false) && json::get(h, "ext", &msg.ext, false)
                      && json::get(h, "timetag", &msg.timetag)))
                    return false;
                // A sender with no member record keeps empty nick and avatar.
                auto from = room.members.find(msg.from_id);
                if (from != room.members.end()) {
                    msg.from_nick = from->second.info.nick;
                    msg.from_avatar = from->second.info.avatar;
                }
                // Ids are numbered in file order, before sorting; stable_sort keeps that order
                // among equal timetags.
                msg.client_msg_id = "history-" + key + "-" + std::to_string(room.history.size() + 1);
                room.history.push_back(msg);
            }
            std::stable_sort(room.history.begin(), room.history.end(),
                             [](const ChatRoomMessage &a, const ChatRoomMessage &b) { return a.timetag < b.timetag; });
        }
        // A room whose id repeats replaces the earlier one.
        data.chatroom.rooms[room.info.id] = std::move(room);
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- shared rules

std::string roomMessageEvent(int64_t roomId, const ChatRoomMessage &msg)
{
    Json::Value v(Json::objectValue);
    v["room_id"] = Json::Int64(roomId);
    v["msg"] = msg.ToJsonValue();
    return json::write(v);
}

// Shared payload for the notification callback.
std::string roomNotificationEvent(int64_t roomId, const ChatRoomNotification &n)
{
    Json::Value v(Json::objectValue);
    v["room_id"] = Json::Int64(roomId);
    v["notification"] = n.ToJsonValue();
    return json::write(v);
}

// A re-entry of an account the room removed gets the kick exit event instead of an entry; only an
// entry the user asked for lifts the removal.
void enterRoom(NimContext &ctx, int client, const std::string &accid, int64_t roomId, int code, bool again)
{
    NimRoom *room = findRoom(ctx, roomId);
    if (room && code == kNIMResSuccess) {
        if (again && room->removed.count(accid)) {
            // The removal stands: the program hears it now, as it would
            // have at the time.
            ctx.event(client, kRoomRegExit, exitEvent(roomId, kNIMResSuccess, kNIMChatRoomExitReasonKickByManager));
            return;
        }
        if (!again)
            room->removed.erase(accid);
    }
    // A missing room is made only when auto-creation is on and the account is known; the entrant
    // becomes its creator, and memberOf then gives him the creator type.
    if (!room && code == kNIMResSuccess) {
        if (ctx.data().chatroom.autoCreateRooms && !accid.empty()) {
            NimRoom &made = ctx.data().chatroom.rooms[roomId];
            made.info.id = roomId;
            made.info.name = std::to_string(roomId);
            made.info.creator_id = accid;
            room = &made;
        } else {
            code = kNIMResNotExist;
        }
    }
    // The steps before the last are always reported as succeeded; only the last step carries the
    // outcome.
    for (int step = kNIMChatRoomEnterStepInit; step < kNIMChatRoomEnterStepRoomAuthOver; ++step)
        ctx.event(client, kRoomRegEnter, enterEvent(roomId, step, kNIMResSuccess, ChatRoomInfo(), ChatRoomMemberInfo()));
    if (code != kNIMResSuccess) {
        ctx.event(client, kRoomRegEnter,
                  enterEvent(roomId, kNIMChatRoomEnterStepRoomAuthOver, code, ChatRoomInfo(), ChatRoomMemberInfo()));
        return;
    }
    // Presence is keyed by client, so a client entering again simply overwrites its own entry.
    NimRoomMember &me = memberOf(ctx, *room, accid);
    me.info.state = 1;
    me.info.enter_timetag = roomTime(ctx, *room);
    room->present[client] = accid;
    // The entrant learns the room's mute as it stands, whatever he heard of it.
    ChatRoomInfo info = room->info;
    info.mute_all = room->muted;
    ctx.event(client, kRoomRegEnter, enterEvent(roomId, kNIMChatRoomEnterStepRoomAuthOver, code, info, me.info));
    notify(ctx, *room, kNIMChatRoomNotificationIdMemberIn, &me, me, std::string());
}

// The exit event goes out even when the client was not present, then with not-exist; others are
// notified only when someone actually left.
void exitRoom(NimContext &ctx, int client, int64_t roomId)
{
    NimRoom *room = findRoom(ctx, roomId);
    const std::string *accid = room ? presentAccount(*room, client) : nullptr;
    ctx.event(client, kRoomRegExit, exitEvent(roomId, accid ? kNIMResSuccess : kNIMResNotExist,
                                              kNIMChatRoomExitReasonExit));
    if (!accid)
        return;
    const std::string leaver = *accid;
    room->present.erase(client);
    NimRoomMember &m = memberOf(ctx, *room, leaver);
    if (!stillPresent(*room, leaver))
        m.info.state = 0;
    notify(ctx, *room, kNIMChatRoomNotificationIdMemberExit, &m, m, std::string());
}

// Room and presence are checked first; the mute check applies to chat only, and managers are
// exempt. The sender always gets an acknowledgement with the final code and the message, stamped
// with sender fields and time on success.
int sendRoomMsg(NimContext &ctx, int client, int64_t roomId, ChatRoomMessage msg)
{
    NimRoom *room = findRoom(ctx, roomId);
    const std::string *accid = room ? presentAccount(*room, client) : nullptr;
    int code = kNIMResSuccess;
    if (!room)
        code = kNIMResNotExist;
    else if (!accid)
        code = kNIMResForbidden;
    msg.room_id = roomId;
    if (code == kNIMResSuccess && isChat(msg) && !isManager(*room, *accid)) {
        if (room->muted)
            code = kNIMResRoomMuted;
        else if (memberOf(ctx, *room, *accid).info.is_muted)
            code = kNIMResRoomMemberMuted;
    }
    if (code == kNIMResSuccess) {
        const NimRoomMember &from = memberOf(ctx, *room, *accid);
        msg.from_id = from.info.account_id;
        msg.from_nick = from.info.nick;
        msg.from_avatar = from.info.avatar;
        msg.timetag = roomTime(ctx, *room);
    }
    Json::Value ack(Json::objectValue);
    ack["room_id"] = Json::Int64(roomId);
    ack["error_code"] = code;
    ack["msg"] = msg.ToJsonValue();
    ctx.event(client, kRoomRegSendAck, json::write(ack));
    if (code != kNIMResSuccess)
        return code;
    // One text for every member present (a class room holds dozens).
    const std::string event = roomMessageEvent(roomId, msg);
    // The sender is skipped: he has the acknowledgement instead.
    for (const auto &p : room->present) {
        if (p.first != client)
            ctx.event(p.first, kRoomRegReceive, event);
    }
    room->history.push_back(msg);
    return code;
}

// The caller must be a present manager, and the creator cannot be kicked. The target must be
// present through some client; each of his clients gets the kick exit event and loses its presence
// before the notification, so the target does not hear it.
int kickRoomMember(NimContext &ctx, int client, int64_t roomId, const std::string &target, const std::string &ext)
{
    NimRoom *room = findRoom(ctx, roomId);
    if (!room)
        return kNIMResNotExist;
    const std::string *op = presentAccount(*room, client);
    if (!op || !isManager(*room, *op) || target == room->info.creator_id)
        return kNIMResForbidden;
    if (!stillPresent(*room, target))
        return kNIMResNotExist;
    const std::string operatorId = *op;
    for (auto it = room->present.begin(); it != room->present.end();) {
        if (it->second == target) {
            ctx.event(it->first, kRoomRegExit, exitEvent(roomId, kNIMResSuccess, kNIMChatRoomExitReasonKickByManager));
            it = room->present.erase(it);
        } else {
            ++it;
        }
    }
    NimRoomMember &t = memberOf(ctx, *room, target);
    t.info.state = 0;
    // Recorded so that a re-entry marked again is turned away in enterRoom; his own new entry
    // lifts it.
    room->removed.insert(target);
    notify(ctx, *room, kNIMChatRoomNotificationIdMemberKicked, &memberOf(ctx, *room, operatorId), t, ext);
    return kNIMResSuccess;
}

// Only the mute-list attribute is accepted. The target needs a member record but need not be
// present. The updated record is copied out before the notification goes to everyone present.
int setRoomMemberAttribute(NimContext &ctx, int client, int64_t roomId,
                           const ChatRoomSetMemberAttributeParameters &p, ChatRoomMemberInfo *member)
{
    NimRoom *room = findRoom(ctx, roomId);
    if (!room)
        return kNIMResNotExist;
    const std::string *op = presentAccount(*room, client);
    if (!op || !isManager(*room, *op))
        return kNIMResForbidden;
    if (p.attribute != kNIMChatRoomMemberAttributeMuteList)
        return kNIMResBadParameter;
    auto it = room->members.find(p.account_id);
    if (it == room->members.end())
        return kNIMResNotExist;
    it->second.info.is_muted = p.opt;
    *member = it->second.info;
    notify(ctx, *room, p.opt ? kNIMChatRoomNotificationIdAddMute : kNIMChatRoomNotificationIdRemoveMute,
           &memberOf(ctx, *room, *op), it->second, p.notify_ext);
    return kNIMResSuccess;
}

// No notification goes out; a later entrant learns the state through mute_all in enterRoom.
int setRoomMute(NimContext &ctx, int client, int64_t roomId, bool muted)
{
    NimRoom *room = findRoom(ctx, roomId);
    if (!room)
        return kNIMResNotExist;
    const std::string *op = presentAccount(*room, client);
    if (!op || !isManager(*room, *op))
        return kNIMResForbidden;
    room->muted = muted;
    return kNIMResSuccess;
}

// Init and Cleanup need no prior Init. Cleanup's immediate step drops registrations and queued
// work for the library at once, while its process step leaves the rooms in request order. A client
// that goes away leaves all rooms the same way.
void registerChatRoomRules(NimService &service)
{
    NimOperation init;
    init.library = kLibraryChatRoom;
    init.needsInit = false;
    init.immediate = [](NimContext &ctx, NimRequest &req) {
        ctx.state().client(req.client)->library(kLibraryChatRoom).initialised = true;
        return true;
    };
    service.addOperation("nim_chatroom_init", init);

    NimOperation cleanup;
    cleanup.library = kLibraryChatRoom;
    cleanup.needsInit = false;
    cleanup.cleanup = true;
    cleanup.immediate = [](NimContext &ctx, NimRequest &req) {
        // Registrations and whatever is still queued for the library go.
        ctx.state().client(req.client)->library(kLibraryChatRoom).cleanUp();
        return true;
    };
    // The rooms are left at its turn, after what the member sent before it.
    cleanup.process = [](NimContext &ctx, const NimRequest &req) { leaveAllRooms(ctx, req.client); };
    service.addOperation("nim_chatroom_cleanup", cleanup);
    service.addClientGone(leaveAllRooms);

    for (const char *name :
         {kRoomRegEnter, kRoomRegExit, kRoomRegSendAck, kRoomRegReceive, kRoomRegNotification, kRoomRegLink})
        service.addRegistration(name, kLibraryChatRoom);

    // The token request sets no library here.
    NimOperation token;
    token.process = requestEnter;
    service.addOperation(kRequestEnter, token);

    // The immediate step consumes the token; process then reads the account takeToken wrote and
    // the optional again flag.
    NimOperation enter;
    enter.library = kLibraryChatRoom;
    enter.outlivesCleanup = true;
    enter.immediate = takeToken;
    enter.process = [](NimContext &ctx, const NimRequest &req) {
        std::string accid;
        bool again = false;
        json::get(req.args, "accid", &accid);
        json::get(req.args, kRoomEnterAgain, &again, false);
        enterRoom(ctx, req.client, accid, roomArg(req), req.result(kNIMResSuccess), again);
    };
    service.addOperation("nim_chatroom_enter", enter);

    service.addOperation("nim_chatroom_exit", roomOperation([](NimContext &ctx, const NimRequest &req) {
                             exitRoom(ctx, req.client, roomArg(req));
                         }));
    service.addOperation("nim_chatroom_send_msg", roomOperation([](NimContext &ctx, const NimRequest &req) {
                             ChatRoomMessage msg;
                             if (!ChatRoomMessage::FromJsonValue(req.args["msg"], &msg)) {
                                 Json::Value ack = codeAnswer(roomArg(req), kNIMResBadParameter);
                                 ack["msg"] = msg.ToJsonValue();
                                 ctx.event(req.client, kRoomRegSendAck, json::write(ack));
                                 return;
                             }
                             // Any scripted result other than success is handled here; a scripted
                             // success goes through the normal rules.
                             if (req.hasScriptedResult && req.scriptedResult != kNIMResSuccess) {
                                 // A scripted refusal: acknowledged, delivered to nobody.
                                 Json::Value ack = codeAnswer(roomArg(req), req.scriptedResult);
                                 ack["msg"] = msg.ToJsonValue();
                                 ctx.event(req.client, kRoomRegSendAck, json::write(ack));
                                 return;
                             }
                             sendRoomMsg(ctx, req.client, roomArg(req), msg);
                         }));
    service.addOperation("nim_chatroom_get_members_online_async", roomOperation(getMembers));
    service.addOperation("nim_chatroom_get_members_by_ids_online_async", roomOperation(getMembersByIds));
    service.addOperation("nim_chatroom_get_msg_history_online_async", roomOperation(getHistory));
    service.addOperation("nim_chatroom_set_member_attribute_async", roomOperation(setAttribute));
    service.addOperation("nim_chatroom_kick_member_async", roomOperation(kick));
    service.addOperation("nim_chatroom_set_room_mute_async", roomOperation([](NimContext &ctx, const NimRequest &req) {
                             bool mute = false;
                             int code = kNIMResBadParameter;
                             if (json::get(req.args, "mute", &mute))
                                 code = req.hasScriptedResult ? req.scriptedResult
                                                              : setRoomMute(ctx, req.client, roomArg(req), mute);
                             ctx.answer(req, json::write(codeAnswer(roomArg(req), code)));
                         }));

    service.addDemoSection(readRooms);
}

} // namespace nim
