#pragma once

// Records of system messages, recent sessions and teams. Plain structs with
// ToJson / Parse (false on text that is not an object or on a wrongly typed
// member; the record is untouched then).

#include "platform/nim/NimResCode.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace nim {

enum NIMSysMsgType {
    kNIMSysMsgTypeTeamApply = 0,
    kNIMSysMsgTypeTeamReject = 1,
    kNIMSysMsgTypeTeamInvite = 2,
    kNIMSysMsgTypeTeamInviteReject = 3,
    kNIMSysMsgTypeFriendAdd = 5, // a friend request or its answer; attach {"vt": verify type}
    kNIMSysMsgTypeFriendDel = 6,
    kNIMSysMsgTypeCustomP2PMsg = 100,
};

enum NIMSysMsgStatus {
    kNIMSysMsgStatusNone = 0, // new
    kNIMSysMsgStatusPass = 1, // agreed
    kNIMSysMsgStatusDecline = 2,
    kNIMSysMsgStatusRead = 3,
    kNIMSysMsgStatusDeleted = 4,
    kNIMSysMsgStatusInvalid = 5, // expired
};

struct SysMessage {
    int64_t msg_time = 0; // ms since 1970
    int msg_type = 0; // NIMSysMsgType
    std::string receiver;
    std::string from_account;
    std::string content;
    std::string attach; // JSON text
    int64_t msg_id = 0;
    int log_status = kNIMSysMsgStatusNone;

    std::string ToJson() const;
    static bool Parse(const std::string &text, SysMessage *rec);
    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, SysMessage *rec);
};

// The answer of a system-message query: {"count", "unread_count", "list"}, newest first.
struct SysMessageQueryRes {
    int count = 0;
    int unread_count = 0;
    std::list<SysMessage> list;

    std::string ToJson() const;
    static bool Parse(const std::string &text, SysMessageQueryRes *rec);
};

// The answer of a status change, read-all or delete-all:
// {"res_code", "msg_id", "unread_count"}.
struct SysMessageStatusRes {
    NIMResCode res_code = 0;
    int64_t msg_id = 0;
    int unread_count = 0;

    std::string ToJson() const;
    static bool Parse(const std::string &text, SysMessageStatusRes *rec);
};

// One recent session and its last message.
struct SessionData {
    std::string id; // the other account (or the team)
    int type = 0; // NIMSessionType
    int unread_count = 0;
    std::string msg_sender_accid;
    std::string msg_client_id;
    int msg_type = 0;
    std::string msg_body;
    int64_t msg_time = 0;

    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, SessionData *rec);
};

// A session change: {"res_code", "session", "total_unread"}.
struct SessionChangeRes {
    NIMResCode res_code = 0;
    SessionData session;
    int total_unread = 0;

    std::string ToJson() const;
    static bool Parse(const std::string &text, SessionChangeRes *rec);
};

struct TeamEvent {
    NIMResCode res_code = 0;
    int notification_id = 0;
    std::string team_id;
    std::vector<std::string> ids; // the accounts the event is about

    std::string ToJson() const;
    static bool Parse(const std::string &text, TeamEvent *rec);
};

struct TeamInfo {
    std::string id;
    std::string name;
    std::string owner;
    int member_count = 0;

    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, TeamInfo *rec);
};

// The answer of the team query: {"count", "list"}.
struct TeamInfoListRes {
    int count = 0;
    std::list<TeamInfo> list;

    std::string ToJson() const;
    static bool Parse(const std::string &text, TeamInfoListRes *rec);
};

} // namespace nim
