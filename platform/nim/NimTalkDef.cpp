/*
 * Converts the message records to and from JSON. IMMessage is the base unit, and the history
 * answer and the message batch reuse its ToJsonValue / FromJsonValue through two shared list
 * helpers. Each Parse and FromJsonValue fills a local record and copies it to the output only
 * after every member has been read, so a failed parse leaves the caller's record as it was. Text
 * goes through json::parseObject and json::write. MessageSetting is different: it writes into a
 * message object the caller already holds.
 */
#include "platform/nim/NimTalkDef.h"

#include "platform/nim/NimJson.h"

#include <json/json.h>

namespace nim {

namespace {

    // Builds the array in list order. An empty list gives [] rather than null, so "list" is always
    // written as an array.
    Json::Value messagesToJson(const std::list<IMMessage> &messages)
    {
        Json::Value list(Json::arrayValue);
        for (const IMMessage &m : messages)
            list.append(m.ToJsonValue());
        return list;
    }

    // All or nothing: one element that is not a valid IMMessage rejects the whole array and leaves
    // *out untouched. An empty array gives an empty list and true.
    bool messagesFromJson(const Json::Value &list, std::list<IMMessage> *out)
    {
        if (!list.isArray())
            return false;
        std::list<IMMessage> messages;
        for (const Json::Value &item : list) {
            IMMessage m;
            if (!IMMessage::FromJsonValue(item, &m))
                return false;
            messages.push_back(m);
        }
        *out = std::move(messages);
        return true;
    }

} // namespace

Json::Value IMMessage::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    v["from_id"] = from_id;
    v["from_nick"] = from_nick;
    v["talk_id"] = talk_id;
    // The enum is written as a plain int. FromJsonValue accepts only 0 and 1 when it reads it
    // back.
    v["to_type"] = static_cast<int>(session_type);
    // time and msg_id are 64-bit, so they go in as Int64 and values outside the int range keep
    // full precision.
    v["time"] = Json::Int64(time);
    v["msg_type"] = msg_type;
    v["msg_body"] = msg_body;
    v["msg_attach"] = msg_attach;
    v["client_msg_id"] = client_msg_id;
    v["local_res_path"] = local_res_path;
    v["msg_id"] = Json::Int64(msg_id);
    return v;
}

bool IMMessage::FromJsonValue(const Json::Value &v, IMMessage *rec)
{
    IMMessage r;
    int type = 0;
    // The chain stops at the first member json::get rejects. The session type is read into a plain
    // int so its range can be checked before the cast.
    if (!(v.isObject() && json::get(v, "from_id", &r.from_id, false) && json::get(v, "from_nick", &r.from_nick, false)
          && json::get(v, "talk_id", &r.talk_id, false) && json::get(v, "to_type", &type, false)
          && json::get(v, "time", &r.time, false) && json::get(v, "msg_type", &r.msg_type, false)
          && json::get(v, "msg_body", &r.msg_body, false) && json::get(v, "msg_attach", &r.msg_attach, false)
          && json::get(v, "client_msg_id", &r.client_msg_id, false)
          && json::get(v, "local_res_path", &r.local_res_path, false) && json::get(v, "msg_id", &r.msg_id, false)))
        return false;
    // Only P2P (0) and team (1) pass. For example, to_type 2 invalidates this message and, through
    // messagesFromJson, any list that contains it.
    if (type != kNIMSessionTypeP2P && type != kNIMSessionTypeTeam)
        return false;
    r.session_type = static_cast<NIMSessionType>(type);
    *rec = r;
    return true;
}

std::string IMMessage::ToJson() const
{
    return json::write(ToJsonValue());
}

bool IMMessage::Parse(const std::string &text, IMMessage *rec)
{
    Json::Value v;
    // Short-circuit: FromJsonValue runs only on text that parsed as an object.
    return json::parseObject(text, &v) && FromJsonValue(v, rec);
}

std::string SendMessageArc::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["talk_id"] = talk_id;
    v["client_msg_id"] = client_msg_id;
    v["rescode"] = rescode;
    v["time"] = Json::Int64(time);
    return json::write(v);
}

bool SendMessageArc::Parse(const std::string &text, SendMessageArc *rec)
{
    Json::Value v;
    SendMessageArc r;
    // talk_id, client_msg_id and rescode use the two-argument json::get; time alone is read with
    // the extra false argument.
    if (!(json::parseObject(text, &v) && json::get(v, "talk_id", &r.talk_id)
          && json::get(v, "client_msg_id", &r.client_msg_id) && json::get(v, "rescode", &r.rescode)
          && json::get(v, "time", &r.time, false)))
        return false;
    *rec = r;
    return true;
}

Json::Value QueryMsglogResult::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    v["count"] = count;
    v["list"] = messagesToJson(list);
    return v;
}

bool QueryMsglogResult::FromJsonValue(const Json::Value &v, QueryMsglogResult *rec)
{
    QueryMsglogResult r;
    if (!(v.isObject() && json::get(v, "count", &r.count)))
        return false;
    // "list" is optional here, and a missing one leaves an empty list. A list that is present but
    // not a valid message array fails the parse.
    if (json::has(v, "list") && !messagesFromJson(v["list"], &r.list))
        return false;
    *rec = r;
    return true;
}

std::string QueryMsglogRes::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["res_code"] = res_code;
    v["id"] = id;
    v["to_type"] = static_cast<int>(to_type);
    v["result"] = result.ToJsonValue();
    return json::write(v);
}

bool QueryMsglogRes::Parse(const std::string &text, QueryMsglogRes *rec)
{
    Json::Value v;
    QueryMsglogRes r;
    int type = 0;
    // "result" must be present and valid. Unlike IMMessage, to_type is cast with no range check,
    // so any int (for example 5) is kept as it is.
    if (!(json::parseObject(text, &v) && json::get(v, "res_code", &r.res_code) && json::get(v, "id", &r.id)
          && json::get(v, "to_type", &type) && json::has(v, "result")
          && QueryMsglogResult::FromJsonValue(v["result"], &r.result)))
        return false;
    r.to_type = static_cast<NIMSessionType>(type);
    *rec = r;
    return true;
}

std::string IMMessageList::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["list"] = messagesToJson(list);
    return json::write(v);
}

bool IMMessageList::Parse(const std::string &text, IMMessageList *rec)
{
    Json::Value v;
    IMMessageList r;
    // Unlike QueryMsglogResult, this record requires "list".
    if (!(json::parseObject(text, &v) && json::has(v, "list") && messagesFromJson(v["list"], &r.list)))
        return false;
    *rec = r;
    return true;
}

void MessageSetting::ToJsonValue(Json::Value &message) const
{
    struct Option {
        const char *key;
        int value;
    };
    // Each option is paired with its key so the loop below can skip kUnset (-1) uniformly and
    // write the set values.
    const Option options[] = {
        {"cloud_history", server_history_saved},
        {"roam_msg", roaming},
        {"sync_msg", self_sync},
        {"push_enable", need_push},
    };
    for (const Option &o : options) {
        // An option at kUnset adds nothing, so a default setting leaves the message object
        // unchanged. For example, roaming = kOff adds roam_msg: 0 and nothing else.
        if (o.value != kUnset)
            message[o.key] = o.value;
    }
}

} // namespace nim
