#pragma once

// The chat-room SDK's callbacks and their relay object. The static functions
// run on the IM threads, log one line, read the SDK's records and emit a
// signal of the one relay object. Receivers connect with
// Qt::BlockingQueuedConnection: the records are not registered with Qt's
// meta-type system and reach the slot by reference while the IM thread waits.
// Room ids and times are int64_t; slots spell them the same way.
//
// Control signals carry the sender's account last, so that a receiver can
// accept lesson controls from the lecturer only (a slot may take fewer
// arguments than the signal).

#include "platform/nim/ChatRoomDef.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace nim_varorudez {

class ChatRoomCallback : public QObject
{
    Q_OBJECT

public:
    // The one relay object; it lives on the application's thread.
    static ChatRoomCallback *GetInstance();

    // Answer to QXChatRoomManager::Enter's token request: enters the room.
    // A token that failed with 408, 415 (lost with the IM link) or 10001 is
    // renewed as such an entry is.
    static void OnChatRoomRequestEnterCallBack(int error_code, const std::string &token, int64_t room_id);
    static void OnChatRoomEnterCallBack(int64_t room_id, nim_chatroom::NIMChatRoomEnterStep step, int error_code,
                                        const nim_chatroom::ChatRoomInfo &info,
                                        const nim_chatroom::ChatRoomMemberInfo &my_info);
    static void OnChatRoomExitCallBack(int64_t room_id, int error_code, nim_chatroom::NIMChatRoomExitReason reason);
    static void OnSendMsgAckCallBack(int64_t room_id, int error_code, const nim_chatroom::ChatRoomMessage &msg);
    static void OnReceiveMsgCallBack(int64_t room_id, const nim_chatroom::ChatRoomMessage &msg);
    static void OnNotificationCallBack(int64_t room_id, const nim_chatroom::ChatRoomNotification &notification);
    static void OnLinkConditionCallBack(int64_t room_id, nim_chatroom::NIMChatRoomLinkCondition condition);
    static void OnGetMembersCallBack(int64_t room_id, int error_code,
                                     const std::list<nim_chatroom::ChatRoomMemberInfo> &members);
    // History is read like received messages, but only its chat (text,
    // picture, flower) is passed on, and it is not counted by the flood guard;
    // signal_ChatRoomHistoryCallBack comes before it, signal_ChatRoomHistoryEndCallBack after.
    // ask: the request's id (QXChatRoomManager::GetMsgHistoryOnlineAsync).
    static void OnGetMsgHistoryCallBack(int64_t room_id, int error_code,
                                        const std::list<nim_chatroom::ChatRoomMessage> &messages, int64_t ask);
    static void OnSetMemberAttributeCallBack(int64_t room_id, int error_code,
                                             const nim_chatroom::ChatRoomMemberInfo &member);
    static void OnKickMemberCallBack(int64_t room_id, int error_code);
    static void OnSetRoomMuteCallBack(int64_t room_id, int error_code);

    // Entries (and their tokens) that end with 408, 415 or 10001 are tried
    // again from a timer of the application's thread after each of these
    // delays in turn (ms); when they are used up, signal_ChatRoomErrorCode.
    // Default 1, 2, 4, 8, 16 s. A renewal runs only while its room is still
    // wanted. An entry that succeeds for a room no longer wanted is left at
    // once, without signal_ChatRoomInfoCallBack.
    static void SetEntryRetryDelays(const std::vector<int> &delaysMs);
    // Forgets the renewals of the room and cancels a pending one (a
    // successful entry).
    static void ResetEntryRetries(int64_t room_id);
    // The manager's Enter, Exit and Uninit: each cancels every pending
    // renewal. Entering makes the room wanted; leaving makes it unwanted, and
    // forgetting leaves no room wanted. An entry token or a renewal for an
    // unwanted room enters nothing.
    static void EnteringRoom(int64_t room_id);
    static void LeavingRoom(int64_t room_id);
    static void ForgetRooms();
    // The flood guard's clock in ms (null: a steady clock), and a fresh count.
    static void SetFloodClock(const std::function<int64_t()> &clock);
    static void ResetFloodGuard();

signals:
    void signal_ChatRoomExitCallBack(int64_t room_id, int error_code, nim_chatroom::NIMChatRoomExitReason exit_reason);
    void signal_ChatRoomErrorCode(int error_code, std::string &error_text);
    void signal_ChatRoomInfoCallBack(int error_code, const nim_chatroom::ChatRoomInfo &info,
                                     const nim_chatroom::ChatRoomMemberInfo &my_info);
    void signal_RecivceRoomTextCallBack(int64_t room_id, int64_t time, const std::string &nick,
                                        const std::string &text);
    void signal_RecivceRoomImageCallBack(int64_t room_id, int64_t time, const std::string &nick,
                                         const std::string &attach);
    void signal_RecivceRoomFlowerCallBack(int64_t room_id, const std::string &nick);
    void signal_RecivceRoomAllMebTempMuteCallBack(int64_t room_id, const std::string &nick, bool muted,
                                                  const std::string &sender);
    void signal_RecivceRoomStartLessonCallBack(int64_t room_id, const std::string &avatar, const std::string &nick,
                                               const std::string &sender);
    void signal_RecivceRoomOverLessonCallBack(int64_t room_id, const std::string &sender);
    void signal_ChatRoomMembersCallBack(int64_t room_id, const std::list<nim_chatroom::ChatRoomMemberInfo> &members);
    void signal_ChatRoomFunctionCallBack(int64_t room_id, int function, bool on, const std::string &sender);
    void signal_ChatRoomNotifyCallBack(const nim_chatroom::ChatRoomNotification &notification, int64_t room_id);
    void signal_ChatRoomMicStatusCallBack(int64_t room_id, bool open, const std::string &sender);
    void signal_ChatRoomHandsMicStatusCallBack(int64_t room_id, bool on, std::string user_id, std::string nick,
                                               const std::string &sender);
    void signal_ChatRoomMicListCallBack(int64_t room_id, const std::list<nim_chatroom::ChatRoomMemberInfo> &members,
                                        const std::string &sender);
    void signal_ChatRoomHandsMicSuccStatusCallBack(int64_t room_id, bool succeeded, std::string user_id,
                                                   const std::string &sender);
    void signal_ChatRoomMembEnterCallBack(int64_t room_id, bool entered, std::string user_id, std::string nick,
                                          const std::string &sender);
    void signal_MsgTooMuchCallBack(int64_t room_id);
    // A history answer, told before its chat is passed on: the id of the
    // request it answers, its code, how many messages it held (controls
    // too), the oldest one's time (0: none) and the times of the chat lines
    // that follow, in their order (a flower's signal carries none); then its
    // end, once they have been.
    void signal_ChatRoomHistoryCallBack(int64_t room_id, int64_t ask, int error_code, int count, int64_t oldest,
                                        const std::vector<int64_t> &chat_times);
    void signal_ChatRoomHistoryEndCallBack(int64_t room_id, int64_t ask);
    // The service's answer to a message this client sent (200: delivered),
    // with the message's client id; also a picture whose upload failed.
    void signal_ChatRoomSendAckCallBack(int64_t room_id, int error_code, std::string client_msg_id);

private:
    ChatRoomCallback();
    static void handleMessage(int64_t room_id, const nim_chatroom::ChatRoomMessage &msg, bool history);
    static void retryEntry(int64_t room_id, int error_code);
};

} // namespace nim_varorudez
