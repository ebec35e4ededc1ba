#pragma once

// Records of one-to-one messages and their history: a message, a send
// acknowledgement, a history answer and the message setting. Plain structs
// with ToJson / Parse (false on text that is not an object or on a wrongly
// typed member; the record is untouched then).

#include "platform/nim/NimNosDef.h"
#include "platform/nim/NimResCode.h"

#include <cstdint>
#include <list>
#include <string>

namespace Json {
class Value;
}

namespace nim {

enum NIMSessionType {
    kNIMSessionTypeP2P = 0,
    kNIMSessionTypeTeam = 1,
};

enum NIMMessageType {
    kNIMMessageTypeText = 0,
    kNIMMessageTypeImage = 1,
};

// One message. As the receiver sees it, talk_id is the other side's account
// (for a message it sent itself, the receiver's).
struct IMMessage {
    std::string from_id;
    std::string from_nick;
    std::string talk_id;
    NIMSessionType session_type = kNIMSessionTypeP2P;
    int64_t time = 0; // ms since 1970, the service's time
    int msg_type = kNIMMessageTypeText;
    std::string msg_body;
    std::string msg_attach; // JSON text, for a picture an IMImage
    std::string client_msg_id;
    std::string local_res_path;
    int64_t msg_id = 0; // the service's id of the message (0 before it is sent)

    std::string ToJson() const;
    static bool Parse(const std::string &text, IMMessage *rec);
    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, IMMessage *rec);
};

// The acknowledgement of a sent message.
struct SendMessageArc {
    std::string talk_id; // the receiver
    std::string client_msg_id;
    NIMResCode rescode = 0;
    int64_t time = 0; // the service's time of the message, 0 when it failed

    std::string ToJson() const;
    static bool Parse(const std::string &text, SendMessageArc *rec);
};

// A history answer: the messages, oldest first.
struct QueryMsglogResult {
    int count = 0;
    std::list<IMMessage> list;

    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, QueryMsglogResult *rec);
};

// The answer of a history query: {"res_code", "id", "to_type", "result"}.
struct QueryMsglogRes {
    NIMResCode res_code = 0;
    std::string id;
    NIMSessionType to_type = kNIMSessionTypeP2P;
    QueryMsglogResult result;

    std::string ToJson() const;
    static bool Parse(const std::string &text, QueryMsglogRes *rec);
};

// A batch of incoming messages: {"list": [messages]}.
struct IMMessageList {
    std::list<IMMessage> list;

    std::string ToJson() const;
    static bool Parse(const std::string &text, IMMessageList *rec);
};

// Per-message options. Each option is written only when set; a default
// setting sets none and adds no member to a message.
struct MessageSetting {
    enum Option { kUnset = -1, kOff = 0, kOn = 1 };
    int server_history_saved = kUnset;
    int roaming = kUnset;
    int self_sync = kUnset;
    int need_push = kUnset;

    // Adds the set options to a message object.
    void ToJsonValue(Json::Value &message) const;
};

} // namespace nim
