/*
 * Declares ChatRoomReceiver, whose slots match the relay signals one to one and feed a private
 * add. add appends a formatted line and then calls onLine. The public fields are the test's view:
 * lines and errorTexts grow, roomInfo and myInfo hold the latest info, and offGuiThread reports
 * any delivery outside the main thread.
 */
#pragma once

// Chat-room tests: a GUI-thread receiver of every relay signal, connected
// blocking queued as the lesson window connects, which writes what it got as
// one line per signal; and peer actions built on the protocol's encoders.

#include "IMtool/callback/chatroom_callback.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "support/RoomPeerSend.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <string>
#include <vector>

class ChatRoomReceiver : public QObject
{
    Q_OBJECT

public:
    // Makes all the connections. No other method here connects or disconnects, so delivery lasts
    // as long as the receiver does.
    ChatRoomReceiver();

    std::vector<std::string> lines;         // one per signal, in order
    std::vector<std::string> errorTexts;    // of signal_ChatRoomErrorCode
    nim_chatroom::ChatRoomMemberInfo myInfo; // of the last signal_ChatRoomInfoCallBack
    // Set together with myInfo from the same signal, and default-constructed until one arrives.
    nim_chatroom::ChatRoomInfo roomInfo;
    bool offGuiThread = false;              // a slot ran on another thread
    std::function<void(const std::string &line)> onLine; // runs inside the slot

    // Returns copies of the lines that begin with prefix, in arrival order.
    std::vector<std::string> starting(const std::string &prefix) const;

public slots:
    void slot_ChatRoomExitCallBack(int64_t room_id, int error_code, nim_chatroom::NIMChatRoomExitReason reason);
    // Takes the text by non-const reference, matching the signal's argument list.
    void slot_ChatRoomErrorCode(int error_code, std::string &text);
    void slot_ChatRoomInfoCallBack(int error_code, const nim_chatroom::ChatRoomInfo &info,
                                   const nim_chatroom::ChatRoomMemberInfo &my_info);
    void slot_ReceiveMsgCallBackTextCallBack(int64_t room_id, int64_t time, const std::string &nick,
                                             const std::string &text);
    void slot_ReceiveMsgCallBackImageCallBack(int64_t room_id, int64_t time, const std::string &nick,
                                              const std::string &attach);
    void slot_SendFlower(int64_t room_id, const std::string &nick);
    void slot_SendAllMebTempMute(int64_t room_id, const std::string &nick, bool muted, const std::string &sender);
    void slot_StartLessonCallBack(int64_t room_id, const std::string &avatar, const std::string &nick,
                                  const std::string &account);
    void slot_OverLessonCallBack(int64_t room_id, const std::string &sender);
    void slot_GetChatRoomMemberCallBack(int64_t room_id, const std::list<nim_chatroom::ChatRoomMemberInfo> &members);
    void slot_ChatRoomFunctionCallBack(int64_t room_id, int function, bool on, const std::string &sender);
    void slot_ChatRoomNotifyCallBack(const nim_chatroom::ChatRoomNotification &n, int64_t room_id);
    void slot_ChatRoomMicStatusCallBack(int64_t room_id, bool open, const std::string &sender);
    void slot_ChatRoomHandsStatusCallBack(int64_t room_id, bool on, std::string user_id, std::string nick,
                                          const std::string &sender);
    void slot_ChatRoomMicListCallBack(int64_t room_id, const std::list<nim_chatroom::ChatRoomMemberInfo> &members,
                                      const std::string &sender);
    void slot_ChatRoomHandsMicSuccStatusCallBack(int64_t room_id, bool ok, std::string user_id,
                                                 const std::string &sender);
    void slot_ChatRoomMembEnterCallBack(int64_t room_id, bool entered, std::string user_id, std::string nick,
                                        const std::string &sender);
    void slot_MsgTooMuchCallBack(int64_t room_id);

private:
    // Shared by every slot: it flags off-thread delivery, stores the line, then calls onLine if it
    // is set.
    void add(const std::string &line);
};
