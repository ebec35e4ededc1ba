/*
 * Reads and writes the JSON of the system-message, session and team records. Each Parse first
 * requires the text to be an object. It then reads every member into a fresh local record and
 * copies that out only when all members succeeded, so a failure leaves the caller's record as it
 * was. Nested records and lists go through ToJsonValue and FromJsonValue. The two list helpers let
 * a query answer carry its records under "list".
 */
#include "platform/nim/NimSysMsgDef.h"

#include "platform/nim/NimJson.h"

#include <json/json.h>

namespace nim {

namespace {

    // Each item writes itself with its own ToJsonValue, and an empty list gives [].
    template <class Rec> Json::Value listToJson(const std::list<Rec> &items)
    {
        Json::Value list(Json::arrayValue);
        for (const Rec &r : items)
            list.append(r.ToJsonValue());
        return list;
    }

    template <class Rec> bool listFromJson(const Json::Value &object, std::list<Rec> *out)
    {
        // A missing "list" counts as success and leaves out as it was, which for a fresh answer is
        // the empty list.
        if (!json::has(object, "list"))
            return true;
        const Json::Value &list = object["list"];
        if (!list.isArray())
            return false;
        std::list<Rec> items;
        // One bad item fails the whole list. With [valid, "x"], the second item is not an object,
        // so FromJsonValue returns false and out keeps its old contents.
        for (const Json::Value &item : list) {
            Rec r;
            if (!Rec::FromJsonValue(item, &r))
                return false;
            items.push_back(r);
        }
        *out = std::move(items);
        return true;
    }

} // namespace

// ---------------------------------------------------------------- system messages

Json::Value SysMessage::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    v["msg_time"] = Json::Int64(msg_time);
    v["msg_type"] = msg_type;
    // The receiver member is written under the key to_account, which is the key FromJsonValue
    // reads it back from.
    v["to_account"] = receiver;
    v["from_account"] = from_account;
    v["content"] = content;
    v["attach"] = attach;
    v["msg_id"] = Json::Int64(msg_id);
    v["log_status"] = log_status;
    return v;
}

bool SysMessage::FromJsonValue(const Json::Value &v, SysMessage *rec)
{
    SysMessage r;
    // msg_type is the only member read without the false flag, so an object without it fails. The
    // other members may be absent and keep their defaults.
    if (!(v.isObject() && json::get(v, "msg_time", &r.msg_time, false) && json::get(v, "msg_type", &r.msg_type)
          && json::get(v, "to_account", &r.receiver, false) && json::get(v, "from_account", &r.from_account, false)
          && json::get(v, "content", &r.content, false) && json::get(v, "attach", &r.attach, false)
          && json::get(v, "msg_id", &r.msg_id, false) && json::get(v, "log_status", &r.log_status, false)))
        return false;
    *rec = r;
    return true;
}

std::string SysMessage::ToJson() const
{
    return json::write(ToJsonValue());
}

bool SysMessage::Parse(const std::string &text, SysMessage *rec)
{
    Json::Value v;
    return json::parseObject(text, &v) && FromJsonValue(v, rec);
}

std::string SysMessageQueryRes::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["count"] = count;
    v["unread_count"] = unread_count;
    v["list"] = listToJson(list);
    return json::write(v);
}

bool SysMessageQueryRes::Parse(const std::string &text, SysMessageQueryRes *rec)
{
    Json::Value v;
    SysMessageQueryRes r;
    // count and unread_count are required. count is taken as written and is not checked against
    // the length of the list.
    if (!(json::parseObject(text, &v) && json::get(v, "count", &r.count)
          && json::get(v, "unread_count", &r.unread_count) && listFromJson(v, &r.list)))
        return false;
    *rec = r;
    return true;
}

std::string SysMessageStatusRes::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["res_code"] = res_code;
    v["msg_id"] = Json::Int64(msg_id);
    v["unread_count"] = unread_count;
    return json::write(v);
}

bool SysMessageStatusRes::Parse(const std::string &text, SysMessageStatusRes *rec)
{
    Json::Value v;
    SysMessageStatusRes r;
    // Only res_code is required, so read-all and delete-all answers may leave out msg_id, which
    // then reads as 0.
    if (!(json::parseObject(text, &v) && json::get(v, "res_code", &r.res_code)
          && json::get(v, "msg_id", &r.msg_id, false) && json::get(v, "unread_count", &r.unread_count, false)))
        return false;
    *rec = r;
    return true;
}

// ---------------------------------------------------------------- sessions

Json::Value SessionData::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    v["id"] = id;
    v["type"] = type;
    v["unread_count"] = unread_count;
    v["msg_sender_accid"] = msg_sender_accid;
    v["msg_client_id"] = msg_client_id;
    v["msg_type"] = msg_type;
    v["msg_body"] = msg_body;
    v["msg_time"] = Json::Int64(msg_time);
    return v;
}

bool SessionData::FromJsonValue(const Json::Value &v, SessionData *rec)
{
    SessionData r;
    // id is the one required member of a session; every other member may be absent.
    if (!(v.isObject() && json::get(v, "id", &r.id) && json::get(v, "type", &r.type, false)
          && json::get(v, "unread_count", &r.unread_count, false)
          && json::get(v, "msg_sender_accid", &r.msg_sender_accid, false)
          && json::get(v, "msg_client_id", &r.msg_client_id, false) && json::get(v, "msg_type", &r.msg_type, false)
          && json::get(v, "msg_body", &r.msg_body, false) && json::get(v, "msg_time", &r.msg_time, false)))
        return false;
    *rec = r;
    return true;
}

std::string SessionChangeRes::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["res_code"] = res_code;
    v["session"] = session.ToJsonValue();
    v["total_unread"] = total_unread;
    return json::write(v);
}

bool SessionChangeRes::Parse(const std::string &text, SessionChangeRes *rec)
{
    Json::Value v;
    SessionChangeRes r;
    // json::has is checked first, so a change without "session" fails here. A session that is not
    // an object or lacks an id fails the whole change.
    if (!(json::parseObject(text, &v) && json::get(v, "res_code", &r.res_code) && json::has(v, "session")
          && SessionData::FromJsonValue(v["session"], &r.session)
          && json::get(v, "total_unread", &r.total_unread, false)))
        return false;
    *rec = r;
    return true;
}

// ---------------------------------------------------------------- teams

std::string TeamEvent::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["res_code"] = res_code;
    v["notification_id"] = notification_id;
    v["tid"] = team_id;
    // ids is written as a JSON array of strings, which Parse reads back into the vector.
    Json::Value list(Json::arrayValue);
    for (const std::string &id : ids)
        list.append(id);
    v["ids"] = list;
    return json::write(v);
}

bool TeamEvent::Parse(const std::string &text, TeamEvent *rec)
{
    Json::Value v;
    TeamEvent r;
    // res_code and notification_id are required. tid and ids may be absent, which leaves an empty
    // team id and no accounts.
    if (!(json::parseObject(text, &v) && json::get(v, "res_code", &r.res_code)
          && json::get(v, "notification_id", &r.notification_id) && json::get(v, "tid", &r.team_id, false)
          && json::get(v, "ids", &r.ids, false)))
        return false;
    *rec = r;
    return true;
}

Json::Value TeamInfo::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    // The team id goes under tid and the owner under creator, the same keys FromJsonValue reads.
    v["tid"] = id;
    v["name"] = name;
    v["creator"] = owner;
    v["member_count"] = member_count;
    return v;
}

bool TeamInfo::FromJsonValue(const Json::Value &v, TeamInfo *rec)
{
    TeamInfo r;
    if (!(v.isObject() && json::get(v, "tid", &r.id) && json::get(v, "name", &r.name, false)
          && json::get(v, "creator", &r.owner, false) && json::get(v, "member_count", &r.member_count, false)))
        return false;
    *rec = r;
    return true;
}

std::string TeamInfoListRes::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["count"] = count;
    v["list"] = listToJson(list);
    return json::write(v);
}

bool TeamInfoListRes::Parse(const std::string &text, TeamInfoListRes *rec)
{
    Json::Value v;
    TeamInfoListRes r;
    // As with the system-message query, "list" may be absent, but when present it must be an array
    // of valid teams.
    if (!(json::parseObject(text, &v) && json::get(v, "count", &r.count) && listFromJson(v, &r.list)))
        return false;
    *rec = r;
    return true;
}

} // namespace nim
