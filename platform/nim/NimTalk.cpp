/*
 * Builds the JSON of one-to-one messages and history queries, then sends them as named requests to
 * the IM service. The Create functions return message text that the caller later passes to
 * SendMsg, which parses it again and wraps it as the "msg" argument. Answers to sends reach the
 * callback given to RegSendMsgCb. The two history queries share one sink that unpacks a
 * QueryMsglogRes into the callback's four arguments.
 */
#include "platform/nim/NimTalk.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimImApi.h"

#include <json/json.h>

namespace nim {

namespace {

    // Returns an empty sink for an empty callback, so both history queries treat a missing
    // callback the same way.
    JsonSink querySink(const char *op, const MsgLog::QueryMsgCallback &cb)
    {
        if (!cb)
            return JsonSink();
        return api::unpackSink<QueryMsglogRes>(
            op, [cb](const QueryMsglogRes &res) { cb(res.res_code, res.id, res.to_type, res.result); });
    }

    Json::Value messageBase(const std::string &receiver_id, NIMSessionType session_type,
                            const std::string &client_msg_id, const MessageSetting &msg_setting)
    {
        Json::Value v(Json::objectValue);
        // The receiver id is written twice, as to_accid and as talk_id. After that, the object is
        // handed to msg_setting.ToJsonValue.
        v["to_accid"] = receiver_id;
        v["to_type"] = static_cast<int>(session_type);
        v["client_msg_id"] = client_msg_id;
        v["talk_id"] = receiver_id;
        msg_setting.ToJsonValue(v);
        return v;
    }

} // namespace

void Talk::RegSendMsgCb(const SendMsgAckCallback &cb, const std::string &)
{
    api::request("nim_talk_reg_ack_cb", Json::Value(Json::objectValue),
                 api::recordSink<SendMessageArc>("nim_talk_reg_ack_cb", cb));
}

void Talk::RegReceiveCb(const ReceiveMsgCallback &cb, const std::string &)
{
    api::request("nim_talk_reg_receive_cb", Json::Value(Json::objectValue),
                 api::recordSink<IMMessage>("nim_talk_reg_receive_cb", cb));
}

void Talk::RegReceiveMessagesCb(const ReceiveMsgsCallback &cb, const std::string &)
{
    JsonSink sink;
    if (cb) {
        // Each batch is unpacked as an IMMessageList, and only its list reaches the callback.
        sink = api::unpackSink<IMMessageList>("nim_talk_reg_receive_msgs_cb",
                                              [cb](const IMMessageList &batch) { cb(batch.list); });
    }
    api::request("nim_talk_reg_receive_msgs_cb", Json::Value(Json::objectValue), sink);
}

std::string Talk::CreateTextMessage(const std::string &receiver_id, NIMSessionType session_type,
                                    const std::string &client_msg_id, const std::string &content,
                                    const MessageSetting &msg_setting, int64_t)
{
    Json::Value v = messageBase(receiver_id, session_type, client_msg_id, msg_setting);
    v["msg_body"] = content;
    v["msg_type"] = static_cast<int>(kNIMMessageTypeText);
    return json::write(v);
}

std::string Talk::CreateImageMessage(const std::string &receiver_id, NIMSessionType session_type,
                                     const std::string &client_msg_id, const IMImage &image,
                                     const std::string &file_path, const MessageSetting &msg_setting, int64_t)
{
    Json::Value v = messageBase(receiver_id, session_type, client_msg_id, msg_setting);
    // The client message id doubles as the resource id. The image's JSON is stored as a string
    // inside the message, which ParseImageMessageAttach later parses as text.
    v["res_id"] = client_msg_id;
    v["msg_attach"] = json::write(image.ToJsonValue());
    v["msg_type"] = static_cast<int>(kNIMMessageTypeImage);
    // local_res_path names the file on this machine that the send uploads before delivery.
    v["local_res_path"] = file_path;
    return json::write(v);
}

void Talk::SendMsg(const std::string &json_msg, const std::string &, const FileUpPrgCallback &)
{
    Json::Value args(Json::objectValue);
    Json::Value msg;
    // An unreadable message still goes to the service, which refuses it in
    // the acknowledgement.
    if (json::parseObject(json_msg, &msg))
        args["msg"] = msg;
    else
        args["msg"] = Json::Value(Json::objectValue);
    api::request("nim_talk_send_msg", args);
}

bool Talk::ParseImageMessageAttach(const IMMessage &msg, IMImage &image)
{
    // The type is checked first, so a message that is not a picture never has its attachment
    // parsed.
    if (msg.msg_type != kNIMMessageTypeImage)
        return false;
    return IMImage::Parse(msg.msg_attach, &image);
}

bool MsgLog::QueryMsgAsync(const std::string &account_id, NIMSessionType to_type, int limit_count,
                           int64_t anchor_msg_time, const QueryMsgCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["id"] = account_id;
    args["to_type"] = static_cast<int>(to_type);
    args["limit_count"] = limit_count;
    // Times are widened to Json::Int64 so that millisecond values beyond 32 bits are kept.
    args["anchor_msg_time"] = Json::Int64(anchor_msg_time);
    return api::request("nim_msglog_query_msg_async", args, querySink("nim_msglog_query_msg_async", cb));
}

bool MsgLog::QueryMsgOnlineAsync(const std::string &id, NIMSessionType to_type, int limit_count, int64_t from_time,
                                 int64_t end_time, int64_t end_msg_id, bool reverse, bool need_save_to_local,
                                 const QueryMsgCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["id"] = id;
    args["to_type"] = static_cast<int>(to_type);
    args["limit_count"] = limit_count;
    args["from_time"] = Json::Int64(from_time);
    args["end_time"] = Json::Int64(end_time);
    args["end_msg_id"] = Json::Int64(end_msg_id);
    // reverse and need_save_to_local are sent as JSON booleans, to be applied by the service.
    args["reverse"] = reverse;
    args["need_save_to_local"] = need_save_to_local;
    return api::request("nim_msglog_query_msg_online_async", args, querySink("nim_msglog_query_msg_online_async", cb));
}

} // namespace nim
