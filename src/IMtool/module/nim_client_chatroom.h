#pragma once

// The lesson chat rooms: initialise the chat-room library, enter and leave a
// room, send every kind of lesson message, ask for members and history, mute
// and remove members. All static, no state of its own; every answer arrives
// later at a static callback of ChatRoomCallback on an IM thread. Callable
// from the GUI thread, the server link's thread and the IM threads.

#include "platform/nim/ChatRoomDef.h"

#include <QString>

#include <cstdint>
#include <list>
#include <string>

namespace nim_varorudez {

class QXChatRoomManager
{
public:
    // Initialises the library and registers the six event callbacks (also
    // when the library did not initialise); returns the library's result.
    static bool Init();
    // Asks for an entry token; the relay enters when it arrives. A new Enter
    // cancels every pending renewed entry and counts the room's afresh.
    static void Enter(int64_t room_id);
    // Leaves the room; the SDK gets an empty extension whatever ext holds.
    // Pending renewed entries are cancelled, and a token still on its way
    // enters nothing.
    static void Exit(int64_t room_id, const std::string &ext = std::string());
    // Cleans the library up (cancelling every renewed entry); the text is not used.
    static void Uninit(const std::string &unused = std::string());

    // Every sender returns the message's client id, which the send
    // acknowledgement (signal_ChatRoomSendAckCallBack) carries back.
    static std::string SendTextMsg(int64_t room_id, const std::string &text);
    // Sends the picture once its upload succeeded with an http(s) URL; a
    // failed upload is acknowledged with its code under the same id.
    static std::string SendImageMsg(int64_t room_id, const QString &file_path);
    static std::string SendFlowerMsg(int64_t room_id);
    static std::string SendStartLessonMsg(int64_t room_id, const std::string &attach);    // "2" / "3"
    static std::string SendAllMebTempMuteMsg(int64_t room_id, const std::string &attach); // "7" / "8"
    static std::string SendFunctionFlag(int64_t room_id, int function, bool on);          // 1, 2, 8
    static std::string SendMicStatus(int64_t room_id, int status);
    static std::string SendHandsMicStatus(int64_t room_id, int status, std::string user_id, std::string nick);
    static std::string SendHandsMicSuccStatus(int64_t room_id, int status, std::string user_id, std::string unused);
    static std::string SendMicList(int64_t room_id, const std::list<nim_chatroom::ChatRoomMemberInfo> &members);
    static std::string SendChatRoomMembEnterMsg(int64_t room_id, int status, std::string user_id, std::string nick);

    // Fixed members first, then the others online: two answers.
    static void GetMembersOnlineAsync(int64_t room_id);
    static void GetMemberInfoByIDsAsync(int64_t room_id, const std::list<std::string> &ids);
    // History arrives through the receive handler, marked as history,
    // between the answer's facts and its end, which carry the id returned
    // here (a new one for every request of the process).
    static int64_t GetMsgHistoryOnlineAsync(int64_t room_id,
                                            const nim_chatroom::ChatRoomGetMsgHistoryParameters &query);
    static void SetMemberAttributeOnlineAsync(int64_t room_id,
                                              const nim_chatroom::ChatRoomSetMemberAttributeParameters &request);
    static void SetMuteListAsync(int64_t room_id, const std::string &account, bool set);
    static void KickMemberAsync(int64_t room_id, const std::string &account, const std::string &notify_ext);
    // The room's own mute: while on, the room refuses its ordinary members' chat.
    static void SetRoomMuteAsync(int64_t room_id, bool mute);

    // The token request alone, without resetting the relay's renewal count
    // (the relay's own renewed entries).
    static void RequestEnter(int64_t room_id);
};

} // namespace nim_varorudez
