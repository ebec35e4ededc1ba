/*
 * Turns each system-message, session and team operation into a named request to the IM service.
 * The JSON arguments are built here, with a sink that parses the answer into a record from
 * NimSysMsgDef. Registration calls send empty arguments and wrap the callback with recordSink,
 * which hands over whole records. Queries and status changes use unpackSink, with a lambda that
 * spreads the record's fields into the callback's arguments. The bool results are whatever
 * api::request returns.
 */
#include "platform/nim/NimSysMsg.h"

#include "platform/nim/service/NimImApi.h"

#include <json/json.h>

namespace nim {

void SystemMsg::RegSysmsgCb(const ReceiveSysmsgCallback &cb, const std::string &)
{
    api::request("nim_sysmsg_reg_sysmsg_cb", Json::Value(Json::objectValue),
                 api::recordSink<SysMessage>("nim_sysmsg_reg_sysmsg_cb", cb));
}

void SystemMsg::RegSendCustomSysmsgCb(const SendCustomSysmsgCallback &cb, const std::string &)
{
    api::request("nim_sysmsg_reg_custom_notification_ack_cb", Json::Value(Json::objectValue),
                 api::recordSink<SendMessageArc>("nim_sysmsg_reg_custom_notification_ack_cb", cb));
}

bool SystemMsg::QueryMsgAsync(int limit_count, int64_t last_time, const QueryMsgCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["limit_count"] = limit_count;
    args["last_time"] = Json::Int64(last_time);
    JsonSink sink;
    // With no callback the sink stays empty, so the request is sent without a handler for its
    // answer.
    if (cb) {
        sink = api::unpackSink<SysMessageQueryRes>("nim_sysmsg_query_msg_async", [cb](const SysMessageQueryRes &res) {
            cb(res.count, res.unread_count, res.list);
        });
    }
    return api::request("nim_sysmsg_query_msg_async", args, sink);
}

bool SystemMsg::SetStatusAsync(int64_t msg_id, NIMSysMsgStatus status, const SetStatusCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["msg_id"] = Json::Int64(msg_id);
    // The enum is sent as its number; for example, kNIMSysMsgStatusRead goes out as 3.
    args["status"] = static_cast<int>(status);
    JsonSink sink;
    if (cb) {
        sink
            = api::unpackSink<SysMessageStatusRes>("nim_sysmsg_set_status_async", [cb](const SysMessageStatusRes &res) {
                  cb(res.res_code, res.msg_id, res.unread_count);
              });
    }
    return api::request("nim_sysmsg_set_status_async", args, sink);
}

void SystemMsg::ReadAllAsync(const ReadAllCallback &cb, const std::string &)
{
    JsonSink sink;
    if (cb) {
        sink = api::unpackSink<SysMessageStatusRes>(
            "nim_sysmsg_read_all_async", [cb](const SysMessageStatusRes &res) { cb(res.res_code, res.unread_count); });
    }
    api::request("nim_sysmsg_read_all_async", Json::Value(Json::objectValue), sink);
}

bool SystemMsg::DeleteAllAsync(const DeleteAllCallback &cb, const std::string &)
{
    JsonSink sink;
    if (cb) {
        sink
            = api::unpackSink<SysMessageStatusRes>("nim_sysmsg_delete_all_async", [cb](const SysMessageStatusRes &res) {
                  cb(res.res_code, res.unread_count);
              });
    }
    return api::request("nim_sysmsg_delete_all_async", Json::Value(Json::objectValue), sink);
}

// Session and Team share this file. The change event is unpacked like a query answer because its
// callback takes three separate values.
void Session::RegChangeCb(const ChangeCallback &cb, const std::string &)
{
    JsonSink sink;
    if (cb) {
        sink = api::unpackSink<SessionChangeRes>("nim_session_reg_change_cb", [cb](const SessionChangeRes &res) {
            cb(res.res_code, res.session, res.total_unread);
        });
    }
    api::request("nim_session_reg_change_cb", Json::Value(Json::objectValue), sink);
}

void Team::RegTeamEventCb(const TeamEventCallback &cb, const std::string &)
{
    api::request("nim_team_reg_team_event_cb", Json::Value(Json::objectValue),
                 api::recordSink<TeamEvent>("nim_team_reg_team_event_cb", cb));
}

// The callback gets the count field as the service sent it, not the size of the list.
void Team::QueryAllMyTeamsInfoAsync(const QueryAllMyTeamsInfoCallback &cb, const std::string &)
{
    JsonSink sink;
    if (cb) {
        sink = api::unpackSink<TeamInfoListRes>("nim_team_query_all_my_teams_info_async",
                                                [cb](const TeamInfoListRes &res) { cb(res.count, res.list); });
    }
    api::request("nim_team_query_all_my_teams_info_async", Json::Value(Json::objectValue), sink);
}

} // namespace nim
