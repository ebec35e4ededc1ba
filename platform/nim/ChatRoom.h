#pragma once

// nim_chatroom::ChatRoom: the chat-room library's operations, one static
// function per SDK operation (the C function each stands for is named beside
// it). Requests return at once; answers and events come later on the IM
// service's own thread. The entry token comes from nim::PluginIn
// (NimPluginIn.h), which needs the IM login.

#include "platform/nim/ChatRoomDef.h"

#include <cstdint>
#include <functional>
#include <list>
#include <string>

namespace nim_chatroom {

class ChatRoom
{
public:
    using EnterCallback = std::function<void(int64_t room_id, NIMChatRoomEnterStep step, int error_code,
                                             const ChatRoomInfo &info, const ChatRoomMemberInfo &my_info)>;
    using ExitCallback = std::function<void(int64_t room_id, int error_code, NIMChatRoomExitReason reason)>;
    using SendMsgAckCallback = std::function<void(int64_t room_id, int error_code, const ChatRoomMessage &msg)>;
    using ReceiveMsgCallback = std::function<void(int64_t room_id, const ChatRoomMessage &msg)>;
    using NotificationCallback = std::function<void(int64_t room_id, const ChatRoomNotification &notification)>;
    using LinkConditionCallback = std::function<void(int64_t room_id, NIMChatRoomLinkCondition condition)>;
    using GetMembersCallback =
        std::function<void(int64_t room_id, int error_code, const std::list<ChatRoomMemberInfo> &members)>;
    using GetMsgHistoryCallback =
        std::function<void(int64_t room_id, int error_code, const std::list<ChatRoomMessage> &messages)>;
    using SetMemberAttributeCallback =
        std::function<void(int64_t room_id, int error_code, const ChatRoomMemberInfo &member)>;
    using KickMemberCallback = std::function<void(int64_t room_id, int error_code)>;
    using SetRoomMuteCallback = std::function<void(int64_t room_id, int error_code)>;

    // nim_chatroom_init: loads the library; needed by everything below except
    // the registrations.
    static bool Init(const std::string &app_install_dir, const std::string &json_extension = std::string());
    // nim_chatroom_cleanup: drops the registrations and leaves every room
    // (without exit callback). A later Init works again.
    static void Cleanup(const std::string &json_extension = std::string());

    // Registrations (an empty callback unregisters).
    static void RegEnterCb(const EnterCallback &cb, const std::string &json_extension = std::string());        // nim_chatroom_reg_enter_cb
    static void RegExitCb(const ExitCallback &cb, const std::string &json_extension = std::string());          // nim_chatroom_reg_exit_cb
    static void RegSendMsgAckCb(const SendMsgAckCallback &cb, const std::string &json_extension = std::string()); // nim_chatroom_reg_send_msg_arc_cb
    static void RegReceiveMsgCb(const ReceiveMsgCallback &cb, const std::string &json_extension = std::string()); // nim_chatroom_reg_receive_msg_cb
    static void RegNotificationCb(const NotificationCallback &cb, const std::string &json_extension = std::string()); // nim_chatroom_reg_receive_notification_cb
    static void RegLinkConditionCb(const LinkConditionCallback &cb, const std::string &json_extension = std::string()); // nim_chatroom_reg_link_condition_cb

    // nim_chatroom_enter: false (and nothing happens) for an unknown or used
    // token or before Init. Otherwise the enter callback runs for steps 1 to
    // 4 with 200, then for step 5 with the result, the room and the own member.
    static bool Enter(int64_t room_id, const std::string &request_enter_data,
                      const ChatRoomEnterInfo &info = ChatRoomEnterInfo(),
                      const std::string &json_extension = std::string());
    // nim_chatroom_exit: the exit callback with reason 0; the others hear 302.
    static void Exit(int64_t room_id, const std::string &json_extension = std::string());
    // nim_chatroom_send_msg: json_msg is a ChatRoomMessage's JSON; the sender
    // gets the send acknowledgement, every other member online the message.
    static void SendMsg(int64_t room_id, const std::string &json_msg, const std::string &json_extension = std::string());

    // nim_chatroom_get_members_online_async
    static void GetMembersOnlineAsync(int64_t room_id, const ChatRoomGetMembersParameters &parameters,
                                      const GetMembersCallback &cb, const std::string &json_extension = std::string());
    // nim_chatroom_get_members_by_ids_online_async
    static void GetMemberInfoByIDsAsync(int64_t room_id, const std::list<std::string> &ids,
                                        const GetMembersCallback &cb, const std::string &json_extension = std::string());
    // nim_chatroom_get_msg_history_online_async: the newest `limit` messages
    // before the start time, oldest first.
    static void GetMessageHistoryOnlineAsync(int64_t room_id, const ChatRoomGetMsgHistoryParameters &parameters,
                                             const GetMsgHistoryCallback &cb,
                                             const std::string &json_extension = std::string());
    // nim_chatroom_set_member_attribute_async: creator and managers only (403).
    static void SetMemberAttributeOnlineAsync(int64_t room_id, const ChatRoomSetMemberAttributeParameters &parameters,
                                              const SetMemberAttributeCallback &cb,
                                              const std::string &json_extension = std::string());
    // nim_chatroom_kick_member_async: creator and managers only (403).
    static void KickMemberAsync(int64_t room_id, const std::string &id, const std::string &notify_ext,
                                const KickMemberCallback &cb, const std::string &json_extension = std::string());
    // nim_chatroom_set_room_mute_async: creator and managers only (403).
    // While the room is muted, its ordinary members' chat (text, pictures,
    // flowers) is refused with 13006.
    static void SetRoomMuteAsync(int64_t room_id, bool mute, const SetRoomMuteCallback &cb,
                                 const std::string &json_extension = std::string());
};

} // namespace nim_chatroom
