#pragma once

// The lesson window's one door for signals from other threads. It lives on
// the GUI thread and connects, once and typed, to the account session, the
// chat-room and user relays and the live kit's relay that LessonServices
// names, each through CrossThread::connect (the emitting thread waits until
// the signal has been passed on here, so records handed by reference stay
// valid). It re-emits each as its own signal of the same arguments, which
// the window and its panels connect to directly.
//
// signal_closeClassHall comes from the GUI thread and is passed on with an
// automatic connection.

#include "CommunicationWithServer/ClientProtocol.h"
#include "platform/nim/ChatRoomDef.h"
#include "platform/nim/NimUserDef.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class LessonServices;

class LessonEvents : public QObject
{
    Q_OBJECT
public:
    explicit LessonEvents(LessonServices *services, QObject *parent = nullptr);
    ~LessonEvents() override;

signals:
    // Account session.
    void Signal_inStreamMedia(QString url);
    void signal_sendFuctionStatus(ClientProtocol::FunctionSwitch switches);
    void signal_reportClassOver();
    void signal_closeClassHall();
    void signal_ChatRoomMicListCallBack(qint64 roomId, std::list<nim_chatroom::ChatRoomMemberInfo> members);
    void signal_sendCurrentOnWheatFromSer(qint64 roomId, bool on, std::string studentId);
    void signal_StudentOnWheatRefused(int classId);
    void signal_lessonRequestNotSent(int call, int classId);
    void signal_lessonRequestAnswered(int call, int classId, int result);
    void signal_lessonRequestLost(int call, int classId);
    void signal_onWheatState(qint64 roomId, std::list<nim_chatroom::ChatRoomMemberInfo> queue, qint64 speakerId);
    void Signal_classStatusChange(ClientProtocol::ClassRoomStatus status);
    void signal_linkBack();

    // Chat-room relay.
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
    void signal_ChatRoomMicListCallBackRoom(int64_t room_id, const std::list<nim_chatroom::ChatRoomMemberInfo> &members,
                                            const std::string &sender);
    void signal_ChatRoomHandsMicSuccStatusCallBack(int64_t room_id, bool succeeded, std::string user_id,
                                                   const std::string &sender);
    void signal_ChatRoomMembEnterCallBack(int64_t room_id, bool entered, std::string user_id, std::string nick,
                                          const std::string &sender);
    void signal_MsgTooMuchCallBack(int64_t room_id);
    void signal_ChatRoomHistoryCallBack(int64_t room_id, int64_t ask, int error_code, int count, int64_t oldest,
                                        const std::vector<int64_t> &chat_times);
    void signal_ChatRoomHistoryEndCallBack(int64_t room_id, int64_t ask);
    void signal_ChatRoomSendAckCallBack(int64_t room_id, int error_code, std::string client_msg_id);

    // User relay.
    void signal_GetChatRoomUserNameCardCallBack(const std::list<nim::UserNameCard> &cards);
    void signal_GetChatRoomTeacherUserNameCardCallBack(const std::list<nim::UserNameCard> &cards);

    // Live kit relay.
    void signal_StudentSendStreamUrl(std::string rtmp, std::string flv, std::string hls);
    void signal_TeacherSendStreamUrl(std::string rtmp, std::string flv, std::string hls);
    void signal_ZegoStartPublishStatus(std::string channel, std::string streamId, bool succeeded);
    void signal_ZegoStopPublishStatus(std::string channel, std::string streamId);
    void signal_ZegoLoginChannelStatus(std::string channel, bool succeeded);
};
