/*
 * Converts the chat-room records to and from jsoncpp values and JSON text. Each record's
 * ToJsonValue writes every field under a fixed key, and ToJson serialises that value through the
 * shared nim::json helpers. Parse first reads the text into an object, then hands it to the
 * record's FromJsonValue. Each FromJsonValue fills a fresh local record and copies it to the
 * caller only when the value is an object and every key it reads has an acceptable type, so a
 * failed parse leaves the caller's record as it was. The list helpers apply the same
 * all-or-nothing rule to whole arrays of members or messages.
 */
#include "platform/nim/ChatRoomDef.h"

#include "platform/nim/NimJson.h"

#include <json/json.h>

namespace nim_chatroom {

namespace json = nim::json;

namespace {

// Shared by every record's Parse. Text that is not a JSON object stops at parseObject, and
// FromJsonValue is never called; otherwise the record's own rules decide. Rec must provide a
// static FromJsonValue(const Json::Value &, Rec *).
template <class Rec>
bool parseText(const std::string &text, Rec *rec)
{
    Json::Value v;
    return json::parseObject(text, &v) && Rec::FromJsonValue(v, rec);
}

} // namespace

// ---------------------------------------------------------------- message

Json::Value ChatRoomMessage::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    // The 64-bit fields are cast to Json::Int64 so that jsoncpp stores them with its 64-bit
    // integer constructor, whatever type int64_t is on the platform.
    v["room_id"] = Json::Int64(room_id);
    v["from_id"] = from_id;
    v["from_nick"] = from_nick;
    v["from_avatar"] = from_avatar;
    v["timetag"] = Json::Int64(timetag);
    v["msg_type"] = msg_type;
    v["msg_attach"] = msg_attach;
    v["ext"] = ext;
    v["client_msg_id"] = client_msg_id;
    v["resend_flag"] = resend_flag;
    return v;
}

bool ChatRoomMessage::FromJsonValue(const Json::Value &v, ChatRoomMessage *rec)
{
    // The fields are filled in a local copy that is assigned at the end. A value that fails at,
    // say, msg_attach given as a number leaves *rec exactly as the caller had it rather than half
    // updated. Every key here is read with the false flag, the optional form the header's rule
    // describes.
    ChatRoomMessage r;
    if (!(v.isObject() && json::get(v, "room_id", &r.room_id, false) && json::get(v, "from_id", &r.from_id, false)
          && json::get(v, "from_nick", &r.from_nick, false) && json::get(v, "from_avatar", &r.from_avatar, false)
          && json::get(v, "timetag", &r.timetag, false) && json::get(v, "msg_type", &r.msg_type, false)
          && json::get(v, "msg_attach", &r.msg_attach, false) && json::get(v, "ext", &r.ext, false)
          && json::get(v, "client_msg_id", &r.client_msg_id, false)
          && json::get(v, "resend_flag", &r.resend_flag, false)))
        return false;
    *rec = r;
    return true;
}

std::string ChatRoomMessage::ToJson() const
{
    return json::write(ToJsonValue());
}

bool ChatRoomMessage::Parse(const std::string &text, ChatRoomMessage *rec)
{
    return parseText(text, rec);
}

// ---------------------------------------------------------------- notification

Json::Value ChatRoomNotification::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    v["id"] = id;
    v["operator_id"] = operator_id;
    v["operator_nick"] = operator_nick;
    // Empty target vectors are still written as empty arrays, never left out, so the output always
    // carries the target_ids key that FromJsonValue insists on.
    Json::Value ids(Json::arrayValue);
    for (const std::string &s : target_ids)
        ids.append(s);
    v["target_ids"] = ids;
    Json::Value nicks(Json::arrayValue);
    for (const std::string &s : target_nicks)
        nicks.append(s);
    v["target_nicks"] = nicks;
    v["ext"] = ext;
    return v;
}

bool ChatRoomNotification::FromJsonValue(const Json::Value &v, ChatRoomNotification *rec)
{
    ChatRoomNotification r;
    // id and target_ids are read without the false flag that the other keys pass. These are the
    // keys parsing requires (the header marks target_ids as required), so a notification without
    // target_ids fails even when everything else is present.
    if (!(v.isObject() && json::get(v, "id", &r.id) && json::get(v, "operator_id", &r.operator_id, false)
          && json::get(v, "operator_nick", &r.operator_nick, false) && json::get(v, "target_ids", &r.target_ids)
          && json::get(v, "target_nicks", &r.target_nicks, false) && json::get(v, "ext", &r.ext, false)))
        return false;
    *rec = r;
    return true;
}

std::string ChatRoomNotification::ToJson() const
{
    return json::write(ToJsonValue());
}

bool ChatRoomNotification::Parse(const std::string &text, ChatRoomNotification *rec)
{
    return parseText(text, rec);
}

// ---------------------------------------------------------------- member

Json::Value ChatRoomMemberInfo::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    v["room_id"] = Json::Int64(room_id);
    v["account_id"] = account_id;
    v["nick"] = nick;
    v["avatar"] = avatar;
    v["type"] = type;
    v["state"] = state;
    v["is_muted"] = is_muted;
    v["enter_timetag"] = Json::Int64(enter_timetag);
    return v;
}

bool ChatRoomMemberInfo::FromJsonValue(const Json::Value &v, ChatRoomMemberInfo *rec)
{
    // Same local-copy rule as for messages: *rec changes only when the object and all eight keys
    // are acceptable.
    ChatRoomMemberInfo r;
    if (!(v.isObject() && json::get(v, "room_id", &r.room_id, false)
          && json::get(v, "account_id", &r.account_id, false) && json::get(v, "nick", &r.nick, false)
          && json::get(v, "avatar", &r.avatar, false) && json::get(v, "type", &r.type, false)
          && json::get(v, "state", &r.state, false) && json::get(v, "is_muted", &r.is_muted, false)
          && json::get(v, "enter_timetag", &r.enter_timetag, false)))
        return false;
    *rec = r;
    return true;
}

std::string ChatRoomMemberInfo::ToJson() const
{
    return json::write(ToJsonValue());
}

bool ChatRoomMemberInfo::Parse(const std::string &text, ChatRoomMemberInfo *rec)
{
    return parseText(text, rec);
}

// ---------------------------------------------------------------- room

Json::Value ChatRoomInfo::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    v["id"] = Json::Int64(id);
    v["name"] = name;
    v["creator_id"] = creator_id;
    v["mute_all"] = mute_all;
    return v;
}

bool ChatRoomInfo::FromJsonValue(const Json::Value &v, ChatRoomInfo *rec)
{
    ChatRoomInfo r;
    if (!(v.isObject() && json::get(v, "id", &r.id, false) && json::get(v, "name", &r.name, false)
          && json::get(v, "creator_id", &r.creator_id, false) && json::get(v, "mute_all", &r.mute_all, false)))
        return false;
    *rec = r;
    return true;
}

std::string ChatRoomInfo::ToJson() const
{
    return json::write(ToJsonValue());
}

bool ChatRoomInfo::Parse(const std::string &text, ChatRoomInfo *rec)
{
    return parseText(text, rec);
}

std::string ChatRoomEnterInfo::ToJson() const
{
    // ChatRoomEnterInfo has no fields, so its JSON is a fixed empty-object literal rather than
    // something built through json::write. A field added to the record must also be written here.
    return "{}";
}

// ---------------------------------------------------------------- parameters

Json::Value ChatRoomGetMembersParameters::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    v["type"] = type;
    // timestamp_offset goes out through the same Int64 cast as the other 64-bit fields. limit is
    // passed through unchanged, so 0 still means all members.
    v["timestamp_offset"] = Json::Int64(timestamp_offset);
    v["limit"] = limit;
    return v;
}

bool ChatRoomGetMembersParameters::FromJsonValue(const Json::Value &v, ChatRoomGetMembersParameters *rec)
{
    ChatRoomGetMembersParameters r;
    if (!(v.isObject() && json::get(v, "type", &r.type, false)
          && json::get(v, "timestamp_offset", &r.timestamp_offset, false) && json::get(v, "limit", &r.limit, false)))
        return false;
    *rec = r;
    return true;
}

Json::Value ChatRoomGetMsgHistoryParameters::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    // start_timetag is written as given, including the default -1. The header treats any value <=
    // 0 as now, and no translation happens here.
    v["start_timetag"] = Json::Int64(start_timetag);
    v["limit"] = limit;
    return v;
}

bool ChatRoomGetMsgHistoryParameters::FromJsonValue(const Json::Value &v, ChatRoomGetMsgHistoryParameters *rec)
{
    ChatRoomGetMsgHistoryParameters r;
    if (!(v.isObject() && json::get(v, "start_timetag", &r.start_timetag, false)
          && json::get(v, "limit", &r.limit, false)))
        return false;
    *rec = r;
    return true;
}

Json::Value ChatRoomSetMemberAttributeParameters::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    v["account_id"] = account_id;
    v["attribute"] = attribute;
    v["opt"] = opt;
    v["notify_ext"] = notify_ext;
    return v;
}

bool ChatRoomSetMemberAttributeParameters::FromJsonValue(const Json::Value &v,
                                                         ChatRoomSetMemberAttributeParameters *rec)
{
    ChatRoomSetMemberAttributeParameters r;
    // account_id and attribute are read without the false flag that opt and notify_ext pass, the
    // same required form used for target_ids. A parameters object missing either of them is
    // rejected.
    if (!(v.isObject() && json::get(v, "account_id", &r.account_id) && json::get(v, "attribute", &r.attribute)
          && json::get(v, "opt", &r.opt, false) && json::get(v, "notify_ext", &r.notify_ext, false)))
        return false;
    *rec = r;
    return true;
}

// ---------------------------------------------------------------- lists

Json::Value MembersToJsonValue(const std::list<ChatRoomMemberInfo> &members)
{
    Json::Value list(Json::arrayValue);
    for (const ChatRoomMemberInfo &m : members)
        list.append(m.ToJsonValue());
    return list;
}

bool MembersFromJsonValue(const Json::Value &value, std::list<ChatRoomMemberInfo> *out)
{
    // A non-array value is rejected before any item is read. An empty array is accepted and yields
    // an empty list.
    if (!value.isArray())
        return false;
    // Items collect in a local list and replace *out only after all of them succeed. For [member,
    // 5] the second item fails, the function returns false, and *out keeps its old contents rather
    // than the one good member.
    std::list<ChatRoomMemberInfo> items;
    for (const Json::Value &item : value) {
        ChatRoomMemberInfo m;
        if (!ChatRoomMemberInfo::FromJsonValue(item, &m))
            return false;
        items.push_back(m);
    }
    *out = std::move(items);
    return true;
}

Json::Value MessagesToJsonValue(const std::list<ChatRoomMessage> &messages)
{
    Json::Value list(Json::arrayValue);
    for (const ChatRoomMessage &m : messages)
        list.append(m.ToJsonValue());
    return list;
}

// Same all-or-nothing rule as MembersFromJsonValue, with each item read by
// ChatRoomMessage::FromJsonValue.
bool MessagesFromJsonValue(const Json::Value &value, std::list<ChatRoomMessage> *out)
{
    if (!value.isArray())
        return false;
    std::list<ChatRoomMessage> items;
    for (const Json::Value &item : value) {
        ChatRoomMessage m;
        if (!ChatRoomMessage::FromJsonValue(item, &m))
            return false;
        items.push_back(m);
    }
    *out = std::move(items);
    return true;
}

} // namespace nim_chatroom
