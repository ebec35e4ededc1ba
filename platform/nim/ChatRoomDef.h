#pragma once

// Records of the chat-room service (namespace nim_chatroom). Each is a
// copyable struct with ToJson() and Parse(text, &rec) like the IM client's
// records: Parse returns false on text that is not an object or on a wrongly
// typed member, leaves the record untouched then, and never throws. Members
// are optional when parsing unless noted.

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace nim_chatroom {

// Why the user left a room (exit callback).
using NIMChatRoomExitReason = int;
constexpr NIMChatRoomExitReason kNIMChatRoomExitReasonExit = 0;        // the user's own exit
constexpr NIMChatRoomExitReason kNIMChatRoomExitReasonRoomInvalid = 1; // the room was closed
constexpr NIMChatRoomExitReason kNIMChatRoomExitReasonKickByManager = 2;

// The state of the room's link (link-condition callback).
using NIMChatRoomLinkCondition = int;
constexpr NIMChatRoomLinkCondition kNIMChatRoomLinkConditionAlive = 0;
constexpr NIMChatRoomLinkCondition kNIMChatRoomLinkConditionDeadAndRetry = 1;
constexpr NIMChatRoomLinkCondition kNIMChatRoomLinkConditionDead = 2;

// Steps of an entry; the entry callback runs once per step, 5 is the last.
using NIMChatRoomEnterStep = int;
constexpr NIMChatRoomEnterStep kNIMChatRoomEnterStepInit = 1;
constexpr NIMChatRoomEnterStep kNIMChatRoomEnterStepServerConnecting = 2;
constexpr NIMChatRoomEnterStep kNIMChatRoomEnterStepServerConnectOver = 3;
constexpr NIMChatRoomEnterStep kNIMChatRoomEnterStepRoomAuthing = 4;
constexpr NIMChatRoomEnterStep kNIMChatRoomEnterStepRoomAuthOver = 5;

// Message types.
enum NIMChatRoomMsgType {
    kNIMChatRoomMsgTypeText = 0,
    kNIMChatRoomMsgTypeImage = 1,
    kNIMChatRoomMsgTypeNotification = 5,
    kNIMChatRoomMsgTypeCustom = 100,
};

// Notification types (301 to 315).
enum NIMChatRoomNotificationId {
    kNIMChatRoomNotificationIdMemberIn = 301,
    kNIMChatRoomNotificationIdMemberExit = 302,
    kNIMChatRoomNotificationIdAddBlack = 303,
    kNIMChatRoomNotificationIdRemoveBlack = 304,
    kNIMChatRoomNotificationIdAddMute = 305,
    kNIMChatRoomNotificationIdRemoveMute = 306,
    kNIMChatRoomNotificationIdAddManager = 307,
    kNIMChatRoomNotificationIdRemoveManager = 308,
    kNIMChatRoomNotificationIdAddFixed = 309,
    kNIMChatRoomNotificationIdRemoveFixed = 310,
    kNIMChatRoomNotificationIdClosed = 311,
    kNIMChatRoomNotificationIdInfoUpdated = 312,
    kNIMChatRoomNotificationIdMemberKicked = 313,
    kNIMChatRoomNotificationIdMemberTempMute = 314,
    kNIMChatRoomNotificationIdMemberTempUnMute = 315,
};

// Member types.
enum NIMChatRoomMemberType {
    kNIMChatRoomMemberTypeOrdinary = 0,
    kNIMChatRoomMemberTypeCreator = 1,
    kNIMChatRoomMemberTypeManager = 2,
};

// Member attributes a manager may set or clear.
enum NIMChatRoomMemberAttribute {
    kNIMChatRoomMemberAttributeMuteList = -2,
};

struct ChatRoomMessage {
    int64_t room_id = 0;
    std::string from_id;
    std::string from_nick;
    std::string from_avatar;
    int64_t timetag = 0; // ms since 1970, set by the service
    int msg_type = 0;
    std::string msg_attach;
    std::string ext;
    std::string client_msg_id;
    bool resend_flag = false;

    std::string ToJson() const;
    static bool Parse(const std::string &text, ChatRoomMessage *rec);
    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, ChatRoomMessage *rec);
};

struct ChatRoomNotification {
    int id = 0; // 301 to 315
    std::string operator_id;
    std::string operator_nick;
    std::vector<std::string> target_ids; // required when parsing
    std::vector<std::string> target_nicks;
    std::string ext;

    std::string ToJson() const;
    static bool Parse(const std::string &text, ChatRoomNotification *rec);
    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, ChatRoomNotification *rec);
};

struct ChatRoomMemberInfo {
    int64_t room_id = 0;
    std::string account_id;
    std::string nick;
    std::string avatar;
    int type = 0;  // NIMChatRoomMemberType
    int state = 0; // 1 online
    bool is_muted = false;
    // When the member last entered, on the room's clock (ms since 1970, set
    // by the service): what was said in the room before it has a smaller
    // time, what came after it does not.
    int64_t enter_timetag = 0;

    std::string ToJson() const;
    static bool Parse(const std::string &text, ChatRoomMemberInfo *rec);
    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, ChatRoomMemberInfo *rec);
};

struct ChatRoomInfo {
    int64_t id = 0;
    std::string name;
    std::string creator_id;
    // The room's own mute as the service keeps it (reported at an entry).
    bool mute_all = false;

    std::string ToJson() const;
    static bool Parse(const std::string &text, ChatRoomInfo *rec);
    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, ChatRoomInfo *rec);
};

// What the entrant tells the room about itself. The program tells it
// nothing: the record has no fields and its JSON is an empty object.
struct ChatRoomEnterInfo {
    std::string ToJson() const;
};

struct ChatRoomGetMembersParameters {
    int type = 0; // 0 fixed members (creator, managers, listed), 1 the other members online
    int64_t timestamp_offset = 0;
    int limit = 0; // 0: all

    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, ChatRoomGetMembersParameters *rec);
};

struct ChatRoomGetMsgHistoryParameters {
    int64_t start_timetag = -1; // -1 (or any value <= 0): now
    int limit = 0;              // 0: all

    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, ChatRoomGetMsgHistoryParameters *rec);
};

struct ChatRoomSetMemberAttributeParameters {
    std::string account_id;
    int attribute = 0; // NIMChatRoomMemberAttribute
    bool opt = false;  // set (true) or clear
    std::string notify_ext;

    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, ChatRoomSetMemberAttributeParameters *rec);
};

// Lists of records in JSON arrays; false when any item is unreadable.
Json::Value MembersToJsonValue(const std::list<ChatRoomMemberInfo> &members);
bool MembersFromJsonValue(const Json::Value &value, std::list<ChatRoomMemberInfo> *out);
Json::Value MessagesToJsonValue(const std::list<ChatRoomMessage> &messages);
bool MessagesFromJsonValue(const Json::Value &value, std::list<ChatRoomMessage> *out);

} // namespace nim_chatroom
