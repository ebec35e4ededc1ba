/*
 * Test scripting for the fake chat-room service. RoomPeer actions copy the peer's id into a task
 * posted to NimService's queue. There the nim:: room functions run against the shared state and
 * report answers as events into the peer's inbox. RoomPeer's readers then pick inbox entries by
 * kind and decode them. ChatRoomScript seeds and inspects the shared state synchronously under
 * service().locked, or posts events straight to the program's client callbacks without the room
 * rules. The wait helpers block in the peer's waitFor until an entry matches or the timeout
 * passes.
 */
#include "platform/nim/fake/ChatRoomScript.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/service/ChatRoomRules.h"
#include "platform/nim/service/NimService.h"

#include <json/json.h>

#include <algorithm>
#include <atomic>

namespace nim_chatroom {

using nim::NimContext;
using nim::NimService;
using nim::NimState;

namespace {

// The single service instance that every action and inspection here goes through.
NimService &service()
{
    return NimService::instance();
}

template <class Rec>
bool readEvent(const nim::NimInboxEntry &e, const char *kind, const char *key, Rec *rec)
{
    Json::Value v;
    return e.kind == kind && nim::json::parseObject(e.json, &v) && Rec::FromJsonValue(v[key], rec);
}

} // namespace

// ---------------------------------------------------------------- peer

void RoomPeer::enterRoom(int64_t roomId)
{
    // The task captures plain copies (id, accid, roomId), not this RoomPeer.
    const int id = m_peer.id();
    const std::string accid = m_peer.accid();
    service().post([=](NimContext &ctx) { nim::enterRoom(ctx, id, accid, roomId, nim::kNIMResSuccess); });
}

void RoomPeer::exitRoom(int64_t roomId)
{
    const int id = m_peer.id();
    service().post([=](NimContext &ctx) { nim::exitRoom(ctx, id, roomId); });
}

void RoomPeer::sendRoomMsg(int64_t roomId, int type, const std::string &attach, const std::string &ext)
{
    const int id = m_peer.id();
    ChatRoomMessage msg;
    msg.msg_type = type;
    msg.msg_attach = attach;
    msg.ext = ext;
    // The counter is function-local and shared by all peers. For example, if peer 5 sends first
    // and then peer 3 sends, peer 3's message gets peer-3-2. The atomic keeps the ids distinct
    // when several threads send.
    static std::atomic<int> serial{0};
    msg.client_msg_id = "peer-" + std::to_string(id) + "-" + std::to_string(++serial);
    // msg is captured by copy, so later changes on the caller's side cannot reach the queued task.
    service().post([=](NimContext &ctx) { nim::sendRoomMsg(ctx, id, roomId, msg); });
}

void RoomPeer::kick(int64_t roomId, const std::string &target, const std::string &notifyExt)
{
    const int id = m_peer.id();
    service().post([=](NimContext &ctx) {
        // The rules' result code becomes error_code in an answer event raised to this peer under
        // the operation's C name.
        const int code = nim::kickRoomMember(ctx, id, roomId, target, notifyExt);
        Json::Value v(Json::objectValue);
        v["room_id"] = Json::Int64(roomId);
        v["error_code"] = code;
        ctx.event(id, "nim_chatroom_kick_member_async", nim::json::write(v));
    });
}

void RoomPeer::setMuted(int64_t roomId, const std::string &target, bool muted)
{
    const int id = m_peer.id();
    service().post([=](NimContext &ctx) {
        ChatRoomSetMemberAttributeParameters p;
        p.account_id = target;
        p.attribute = kNIMChatRoomMemberAttributeMuteList;
        p.opt = muted;
        ChatRoomMemberInfo member;
        const int code = nim::setRoomMemberAttribute(ctx, id, roomId, p, &member);
        Json::Value v(Json::objectValue);
        v["room_id"] = Json::Int64(roomId);
        v["error_code"] = code;
        v["member"] = member.ToJsonValue();
        ctx.event(id, "nim_chatroom_set_member_attribute_async", nim::json::write(v));
    });
}

void RoomPeer::setRoomMute(int64_t roomId, bool muted)
{
    const int id = m_peer.id();
    service().post([=](NimContext &ctx) {
        const int code = nim::setRoomMute(ctx, id, roomId, muted);
        Json::Value v(Json::objectValue);
        v["room_id"] = Json::Int64(roomId);
        v["error_code"] = code;
        ctx.event(id, "nim_chatroom_set_room_mute_async", nim::json::write(v));
    });
}

std::vector<ChatRoomMessage> RoomPeer::receivedMessages() const
{
    std::vector<ChatRoomMessage> out;
    // inbox() returns a copy, so this loop scans a snapshot. Entries of other kinds, or entries
    // that fail to decode, are skipped.
    for (const nim::NimInboxEntry &e : inbox()) {
        ChatRoomMessage msg;
        if (readEvent(e, nim::kRoomRegReceive, "msg", &msg))
            out.push_back(msg);
    }
    return out;
}

std::vector<ChatRoomNotification> RoomPeer::notifications() const
{
    std::vector<ChatRoomNotification> out;
    for (const nim::NimInboxEntry &e : inbox()) {
        ChatRoomNotification n;
        if (readEvent(e, nim::kRoomRegNotification, "notification", &n))
            out.push_back(n);
    }
    return out;
}

bool RoomPeer::waitForMessage(const std::function<bool(const ChatRoomMessage &)> &pred, int timeoutMs) const
{
    // The predicate is applied only to entries that decode as a received message, so pred never
    // sees other event kinds.
    return m_peer.waitFor(
        [&](const nim::NimInboxEntry &e) {
            ChatRoomMessage msg;
            return readEvent(e, nim::kRoomRegReceive, "msg", &msg) && pred(msg);
        },
        timeoutMs);
}

bool RoomPeer::waitForNotification(int id, const std::string &target, int timeoutMs) const
{
    return m_peer.waitFor(
        [&](const nim::NimInboxEntry &e) {
            ChatRoomNotification n;
            // Matches on the notification id and on target being in target_ids. For example,
            // target "b" matches a notification whose targets are ["a", "b"].
            return readEvent(e, nim::kRoomRegNotification, "notification", &n) && n.id == id
                   && std::find(n.target_ids.begin(), n.target_ids.end(), target) != n.target_ids.end();
        },
        timeoutMs);
}

// ---------------------------------------------------------------- script

void ChatRoomScript::setAutoCreateRooms(bool on)
{
    // locked runs the lambda before it returns, as the inspectors below rely on, so the flag is
    // set when this call ends.
    service().locked([on](NimState &s) { s.data.chatroom.autoCreateRooms = on; });
}

void ChatRoomScript::addRoom(int64_t id, const std::string &name, const std::string &creator,
                             const std::vector<std::string> &admins)
{
    service().locked([&](NimState &s) {
        nim::NimRoom room;
        room.info.id = id;
        room.info.name = name;
        room.info.creator_id = creator;
        // Each added account becomes a fixed member. Its nick is the account id unless the card
        // name is non-empty, while avatar takes the card icon even when that is empty.
        auto add = [&](const std::string &accid, int type) {
            nim::NimRoomMember &m = room.members[accid];
            m.fixed = true;
            m.info.room_id = id;
            m.info.account_id = accid;
            m.info.type = type;
            m.info.nick = accid;
            auto account = s.data.accounts.find(accid);
            if (account != s.data.accounts.end()) {
                if (!account->second.card.name().empty())
                    m.info.nick = account->second.card.name();
                m.info.avatar = account->second.card.icon();
            }
        };
        // The creator is added first. If the creator is also in admins, members[accid] finds the
        // same entry and its type becomes manager.
        add(creator, kNIMChatRoomMemberTypeCreator);
        for (const std::string &a : admins)
            add(a, kNIMChatRoomMemberTypeManager);
        // Any room already stored under this id is replaced by the new one.
        s.data.chatroom.rooms[id] = room;
    });
}

bool ChatRoomScript::hasRoom(int64_t id)
{
    bool found = false;
    service().locked([&](NimState &s) { found = s.data.chatroom.rooms.count(id) > 0; });
    return found;
}

ChatRoomInfo ChatRoomScript::room(int64_t id)
{
    ChatRoomInfo out;
    service().locked([&](NimState &s) {
        auto it = s.data.chatroom.rooms.find(id);
        if (it != s.data.chatroom.rooms.end())
            out = it->second.info;
    });
    return out;
}

std::vector<std::string> ChatRoomScript::present(int64_t id)
{
    std::vector<std::string> out;
    service().locked([&](NimState &s) {
        auto it = s.data.chatroom.rooms.find(id);
        if (it == s.data.chatroom.rooms.end())
            return;
        // The account ids are taken from the map values and sorted afterwards, so the order does
        // not depend on the map's keys.
        for (const auto &p : it->second.present)
            out.push_back(p.second);
    });
    std::sort(out.begin(), out.end());
    return out;
}

bool ChatRoomScript::member(int64_t id, const std::string &accid, ChatRoomMemberInfo *out)
{
    bool found = false;
    service().locked([&](NimState &s) {
        auto it = s.data.chatroom.rooms.find(id);
        if (it == s.data.chatroom.rooms.end())
            return;
        auto m = it->second.members.find(accid);
        if (m == it->second.members.end())
            return;
        *out = m->second.info;
        found = true;
    });
    return found;
}

std::vector<ChatRoomMessage> ChatRoomScript::history(int64_t id)
{
    std::vector<ChatRoomMessage> out;
    service().locked([&](NimState &s) {
        auto it = s.data.chatroom.rooms.find(id);
        if (it != s.data.chatroom.rooms.end())
            out = it->second.history;
    });
    return out;
}

bool ChatRoomScript::programInitialised()
{
    bool on = false;
    // Reads the chat-room library's initialised flag for the program.
    service().locked([&](NimState &s) { on = s.program().library(nim::kLibraryChatRoom).initialised; });
    return on;
}

void ChatRoomScript::roomMessage(int64_t roomId, const ChatRoomMessage &msg)
{
    service().post([=](NimContext &ctx) {
        // The event goes straight to the program's receive callback, with no membership or room
        // rules applied.
        ctx.event(nim::kProgramClient, nim::kRoomRegReceive, nim::roomMessageEvent(roomId, msg));
    });
}

void ChatRoomScript::roomNotification(int64_t roomId, const ChatRoomNotification &n)
{
    service().post([=](NimContext &ctx) {
        ctx.event(nim::kProgramClient, nim::kRoomRegNotification, nim::roomNotificationEvent(roomId, n));
    });
}

void ChatRoomScript::linkCondition(int64_t roomId, NIMChatRoomLinkCondition condition)
{
    service().post([=](NimContext &ctx) {
        Json::Value v(Json::objectValue);
        v["room_id"] = Json::Int64(roomId);
        // The enum is stored as its int value.
        v["condition"] = condition;
        ctx.event(nim::kProgramClient, nim::kRoomRegLink, nim::json::write(v));
    });
}

} // namespace nim_chatroom
