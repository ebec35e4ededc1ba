#pragma once

// The lesson chat room's message protocol: what each kind of lesson message
// looks like on the wire (encoders) and what a received message means
// (decoder). Pure functions, no state, safe on any thread. Control messages
// are custom messages (type 100) with a short attachment code or a compact
// JSON object whose "Msg_type" selects the kind.

#include "platform/nim/ChatRoomDef.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace nim {
struct IMImage;
}

namespace nim_varorudez {

// What goes into a message record: its type, attachment and extension.
struct RoomPayload {
    int type = 0;
    std::string attach;
    std::string ext;
};

// The meaning of one received message.
struct RoomEvent {
    enum Kind {
        Drop,               // reason says why
        Text,               // text
        Image,              // text = the picture record (passed the image check)
        Flower,
        StartLesson,
        OverLesson,
        Function,           // function (1 screen, 2 camera, 8 whiteboard), on
        AllMute,            // on = muted
        MicStatus,          // Msg_type 7: on = hands-up open
        HandsMicStatus,     // Msg_type 8: on, userId, nickName
        MicList,            // Msg_type 9: members
        HandsMicSuccStatus, // Msg_type 10: on, userId (the sender's own)
        MembEnter,          // Msg_type 11: on, userId (the sender's own), nickName
        Notification,       // type 5: notification
    };
    Kind kind = Drop;
    const char *reason = "";
    std::string sender; // the sender's account as the service gives it
    std::string text;
    int function = 0;
    bool on = false;
    std::string userId;
    std::string nickName;
    std::list<nim_chatroom::ChatRoomMemberInfo> members;
    nim_chatroom::ChatRoomNotification notification;
};

namespace ChatRoomProtocol {

// Encoders, one per kind.
RoomPayload text(const std::string &text);
RoomPayload image(const nim::IMImage &image);
RoomPayload flower();
RoomPayload startLesson(const std::string &attach); // "2" started, "3" over
RoomPayload allMute(const std::string &attach);     // "7" muted, "8" lifted
// Codes 1, 2 and 8 give "4", "5" and "6"; any other code an empty attachment.
RoomPayload function(int code, bool on);
RoomPayload micStatus(int status);
RoomPayload handsMicStatus(int status, const std::string &userId, const std::string &nickName);
RoomPayload micList(const std::list<nim_chatroom::ChatRoomMemberInfo> &members);
RoomPayload handsMicSuccStatus(int status, const std::string &userId);
RoomPayload membEnter(int status, const std::string &userId, const std::string &nickName);

// The compact JSON text of the control objects: members sorted by name,
// non-ASCII as \u escapes, a line feed at the end.
std::string writeControl(const Json::Value &object);

// Never throws: anything unexpected gives Drop with a reason.
RoomEvent decode(const nim_chatroom::ChatRoomMessage &msg);

// A picture record worth showing and fetching: md5 of 32 hex digits, ext one
// of .png .jpg .jpeg .bmp .gif, url http or https.
bool isValidImage(const std::string &attach);

// Kinds the flood guard counts (chat a member can send at will).
bool isCounted(RoomEvent::Kind kind);

} // namespace ChatRoomProtocol

// Drops chat that comes faster than kLimit messages in kWindowMs: the message
// that would be number kLimit + 1 in a window is dropped (admit says false,
// once) and the count starts again from it. Callers pass only counted kinds.
class RoomFloodGuard
{
public:
    static constexpr int kLimit = 300;
    static constexpr int64_t kWindowMs = 10000;

    bool admit(int64_t nowMs);
    void reset();

private:
    std::mutex m_mutex;
    bool m_started = false;
    int64_t m_windowStart = 0;
    int m_count = 0;
};

} // namespace nim_varorudez
