/*
 * Implements the chat-room calls by turning each into a named request through api::request with a
 * JSON object of arguments, and turning each JSON answer back into the program's typed callback.
 * Registrations and asynchronous calls share objectSink: it parses the answer text as an object
 * and runs a reader for that call, which pulls the required fields and calls the callback, or
 * reports failure so that a warning is logged instead. An empty callback gives an empty sink, so
 * the request is still made but nothing here reads its answer. The last string parameter of each
 * method is unnamed and unused, as is the ChatRoomEnterInfo given to Enter.
 */
#include "platform/nim/ChatRoom.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/NimResCode.h"
#include "platform/nim/service/ChatRoomRules.h"
#include "platform/nim/service/NimApiSupport.h"

#include <json/json.h>

namespace nim_chatroom {

namespace json = nim::json;
namespace api = nim::api;
using nim::JsonSink;

namespace {

// A sink that reads the answer's object and hands it to read, which calls the
// program's callback; an unreadable answer is logged, not delivered.
template <class Callback>
JsonSink objectSink(const char *op, const Callback &cb,
                    const std::function<bool(const Json::Value &, const Callback &)> &read)
{
    // Without a callback no sink is made, so no answer is parsed for nobody.
    if (!cb)
        return JsonSink();
    // op is kept as a bare pointer, so it must outlive the sink; the callers here pass string
    // literals or nim's named constants. cb and read are copied into the sink, so the caller's own
    // objects need not outlast the request.
    return [op, cb, read](const std::string &text) {
        Json::Value v;
        // A text that is not a JSON object, or a reader that finds a required field missing, ends
        // in one warning naming op, and the callback is then not called at all.
        if (!json::parseObject(text, &v) || !read(v, cb))
            qWarning("nim: unreadable answer to %s", op);
    };
}

bool roomAndCode(const Json::Value &v, int64_t *room, int *code)
{
    // Both fields are required; when room_id is missing, error_code is not read and *code keeps
    // what it held.
    return json::get(v, "room_id", room) && json::get(v, "error_code", code);
}

void registration(const char *name, JsonSink sink)
{
    // A registration sends just an empty object as its arguments, and the request's own result is
    // dropped.
    api::request(name, Json::Value(Json::objectValue), std::move(sink));
}

} // namespace

bool ChatRoom::Init(const std::string &app_install_dir, const std::string &)
{
    // Only the install directory is sent; the second argument is not.
    Json::Value args(Json::objectValue);
    args["app_install_dir"] = app_install_dir;
    // The caller gets the request's result as api::request reports it.
    return api::request("nim_chatroom_init", args);
}

void ChatRoom::Cleanup(const std::string &)
{
    // No arguments at all are passed, not even an empty object, and the result is ignored.
    api::request("nim_chatroom_cleanup");
}

void ChatRoom::RegEnterCb(const EnterCallback &cb, const std::string &)
{
    registration(nim::kRoomRegEnter,
                 objectSink<EnterCallback>(nim::kRoomRegEnter, cb, [](const Json::Value &v, const EnterCallback &f) {
                     int64_t room = 0;
                     int code = 0;
                     int step = 0;
                     ChatRoomInfo info;
                     ChatRoomMemberInfo member;
                     // All five fields are required; a missing step, info or member drops the
                     // whole event with a warning.
                     if (!(roomAndCode(v, &room, &code) && json::get(v, "step", &step)
                           && ChatRoomInfo::FromJsonValue(v["info"], &info)
                           && ChatRoomMemberInfo::FromJsonValue(v["member"], &member)))
                         return false;
                     // The callback receives step before the error code, unlike the room-then-code
                     // order of the other callbacks.
                     f(room, step, code, info, member);
                     return true;
                 }));
}

void ChatRoom::RegExitCb(const ExitCallback &cb, const std::string &)
{
    registration(nim::kRoomRegExit,
                 objectSink<ExitCallback>(nim::kRoomRegExit, cb, [](const Json::Value &v, const ExitCallback &f) {
                     int64_t room = 0;
                     int code = 0;
                     int reason = 0;
                     if (!(roomAndCode(v, &room, &code) && json::get(v, "reason", &reason)))
                         return false;
                     f(room, code, reason);
                     return true;
                 }));
}

void ChatRoom::RegSendMsgAckCb(const SendMsgAckCallback &cb, const std::string &)
{
    registration(nim::kRoomRegSendAck, objectSink<SendMsgAckCallback>(
                                           nim::kRoomRegSendAck, cb, [](const Json::Value &v, const SendMsgAckCallback &f) {
                                               int64_t room = 0;
                                               int code = 0;
                                               ChatRoomMessage msg;
                                               if (!(roomAndCode(v, &room, &code)
                                                     && ChatRoomMessage::FromJsonValue(v["msg"], &msg)))
                                                   return false;
                                               // msg must read as a ChatRoomMessage even when the
                                               // code reports a failed send, or the ack is dropped
                                               // with a warning.
                                               f(room, code, msg);
                                               return true;
                                           }));
}

void ChatRoom::RegReceiveMsgCb(const ReceiveMsgCallback &cb, const std::string &)
{
    registration(nim::kRoomRegReceive, objectSink<ReceiveMsgCallback>(
                                           nim::kRoomRegReceive, cb, [](const Json::Value &v, const ReceiveMsgCallback &f) {
                                               int64_t room = 0;
                                               ChatRoomMessage msg;
                                               // A received message carries no error code, so only
                                               // room_id and msg are required.
                                               if (!(json::get(v, "room_id", &room)
                                                     && ChatRoomMessage::FromJsonValue(v["msg"], &msg)))
                                                   return false;
                                               f(room, msg);
                                               return true;
                                           }));
}

void ChatRoom::RegNotificationCb(const NotificationCallback &cb, const std::string &)
{
    registration(nim::kRoomRegNotification,
                 objectSink<NotificationCallback>(nim::kRoomRegNotification, cb,
                                                  [](const Json::Value &v, const NotificationCallback &f) {
                                                      int64_t room = 0;
                                                      ChatRoomNotification n;
                                                      if (!(json::get(v, "room_id", &room)
                                                            && ChatRoomNotification::FromJsonValue(v["notification"], &n)))
                                                          return false;
                                                      f(room, n);
                                                      return true;
                                                  }));
}

void ChatRoom::RegLinkConditionCb(const LinkConditionCallback &cb, const std::string &)
{
    registration(nim::kRoomRegLink, objectSink<LinkConditionCallback>(
                                        nim::kRoomRegLink, cb, [](const Json::Value &v, const LinkConditionCallback &f) {
                                            int64_t room = 0;
                                            int condition = 0;
                                            // Both room_id and condition are required; the
                                            // condition is passed through as read, with no check
                                            // of its value.
                                            if (!(json::get(v, "room_id", &room) && json::get(v, "condition", &condition)))
                                                return false;
                                            f(room, condition);
                                            return true;
                                        }));
}

bool ChatRoom::Enter(int64_t room_id, const std::string &request_enter_data, const ChatRoomEnterInfo &,
                     const std::string &)
{
    Json::Value args(Json::objectValue);
    args["room_id"] = Json::Int64(room_id);
    // The request_enter_data string goes to the request as token; the ChatRoomEnterInfo argument
    // is not sent.
    args["token"] = request_enter_data;
    return api::request("nim_chatroom_enter", args);
}

void ChatRoom::Exit(int64_t room_id, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["room_id"] = Json::Int64(room_id);
    // No sink is given, so no answer to the exit is read here.
    api::request("nim_chatroom_exit", args);
}

void ChatRoom::SendMsg(int64_t room_id, const std::string &json_msg, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["room_id"] = Json::Int64(room_id);
    Json::Value msg;
    // json_msg must parse as a JSON object; anything else is still sent, with msg set to null
    // rather than the request being dropped.
    if (json::parseObject(json_msg, &msg))
        args["msg"] = msg;
    else
        args["msg"] = Json::Value(Json::nullValue); // answered with 414
    api::request("nim_chatroom_send_msg", args);
}

namespace {

// Both member lookups read the same answer shape: room_id, error_code and a members list, all
// three required.
JsonSink membersSink(const char *op, const ChatRoom::GetMembersCallback &cb)
{
    return objectSink<ChatRoom::GetMembersCallback>(op, cb,
                                                    [](const Json::Value &v, const ChatRoom::GetMembersCallback &f) {
                                                        int64_t room = 0;
                                                        int code = 0;
                                                        std::list<ChatRoomMemberInfo> members;
                                                        if (!(roomAndCode(v, &room, &code)
                                                              && MembersFromJsonValue(v["members"], &members)))
                                                            return false;
                                                        f(room, code, members);
                                                        return true;
                                                    });
}

} // namespace

void ChatRoom::GetMembersOnlineAsync(int64_t room_id, const ChatRoomGetMembersParameters &parameters,
                                     const GetMembersCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["room_id"] = Json::Int64(room_id);
    // The parameters are sent in their own JSON form, nested under parameters.
    args["parameters"] = parameters.ToJsonValue();
    // The same name serves as the request's name and as the sink's label in its warning.
    api::request("nim_chatroom_get_members_online_async", args,
                 membersSink("nim_chatroom_get_members_online_async", cb));
}

void ChatRoom::GetMemberInfoByIDsAsync(int64_t room_id, const std::list<std::string> &ids,
                                       const GetMembersCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["room_id"] = Json::Int64(room_id);
    // The ids go out as a JSON array in the list's order with duplicates kept; an empty list sends
    // an empty array.
    Json::Value list(Json::arrayValue);
    for (const std::string &id : ids)
        list.append(id);
    args["ids"] = list;
    api::request("nim_chatroom_get_members_by_ids_online_async", args,
                 membersSink("nim_chatroom_get_members_by_ids_online_async", cb));
}

void ChatRoom::GetMessageHistoryOnlineAsync(int64_t room_id, const ChatRoomGetMsgHistoryParameters &parameters,
                                            const GetMsgHistoryCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["room_id"] = Json::Int64(room_id);
    args["parameters"] = parameters.ToJsonValue();
    // One pointer names both the request and the warning's label, so the two cannot drift apart.
    const char *op = "nim_chatroom_get_msg_history_online_async";
    api::request(op, args,
                 objectSink<GetMsgHistoryCallback>(op, cb, [](const Json::Value &v, const GetMsgHistoryCallback &f) {
                     int64_t room = 0;
                     int code = 0;
                     std::list<ChatRoomMessage> messages;
                     if (!roomAndCode(v, &room, &code))
                         return false;
                     // A failure (one answered at a loss of the link) may carry none.
                     const bool none = code != nim::kNIMResSuccess && !v.isMember("messages");
                     if (!none && !MessagesFromJsonValue(v["messages"], &messages))
                         return false;
                     f(room, code, messages);
                     return true;
                 }));
}

void ChatRoom::SetMemberAttributeOnlineAsync(int64_t room_id, const ChatRoomSetMemberAttributeParameters &parameters,
                                             const SetMemberAttributeCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["room_id"] = Json::Int64(room_id);
    args["parameters"] = parameters.ToJsonValue();
    const char *op = "nim_chatroom_set_member_attribute_async";
    api::request(op, args,
                 objectSink<SetMemberAttributeCallback>(op, cb,
                                                        [](const Json::Value &v, const SetMemberAttributeCallback &f) {
                                                            int64_t room = 0;
                                                            int code = 0;
                                                            ChatRoomMemberInfo member;
                                                            // The member field is required whatever the code, so
                                                            // a failure answered without it never reaches the
                                                            // callback, only the log.
                                                            if (!(roomAndCode(v, &room, &code)
                                                                  && ChatRoomMemberInfo::FromJsonValue(v["member"], &member)))
                                                                return false;
                                                            f(room, code, member);
                                                            return true;
                                                        }));
}

void ChatRoom::KickMemberAsync(int64_t room_id, const std::string &id, const std::string &notify_ext,
                               const KickMemberCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["room_id"] = Json::Int64(room_id);
    args["id"] = id;
    // id and notify_ext are sent as given, and the answer needs only room_id and error_code.
    args["notify_ext"] = notify_ext;
    const char *op = "nim_chatroom_kick_member_async";
    api::request(op, args, objectSink<KickMemberCallback>(op, cb, [](const Json::Value &v, const KickMemberCallback &f) {
                     int64_t room = 0;
                     int code = 0;
                     if (!roomAndCode(v, &room, &code))
                         return false;
                     f(room, code);
                     return true;
                 }));
}

void ChatRoom::SetRoomMuteAsync(int64_t room_id, bool mute, const SetRoomMuteCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["room_id"] = Json::Int64(room_id);
    // mute goes out as a JSON boolean; like the kick's, the answer carries only room and code.
    args["mute"] = mute;
    const char *op = "nim_chatroom_set_room_mute_async";
    api::request(op, args, objectSink<SetRoomMuteCallback>(op, cb, [](const Json::Value &v, const SetRoomMuteCallback &f) {
                     int64_t room = 0;
                     int code = 0;
                     if (!roomAndCode(v, &room, &code))
                         return false;
                     f(room, code);
                     return true;
                 }));
}

} // namespace nim_chatroom
