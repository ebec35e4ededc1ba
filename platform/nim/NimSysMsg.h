#pragma once

// nim::SystemMsg, nim::Session and nim::Team: system messages, the recent
// sessions' change events and the user's teams, one static function per IM
// SDK operation (the C function each stands for is named beside it).
// Requests return at once; answers and events come later on the IM service's
// own thread.

#include "platform/nim/NimSysMsgDef.h"
#include "platform/nim/NimTalkDef.h"

#include <functional>
#include <list>
#include <string>

namespace nim {

class SystemMsg {
public:
    using ReceiveSysmsgCallback = std::function<void(const SysMessage &)>;
    using SendCustomSysmsgCallback = std::function<void(const SendMessageArc &)>;
    using QueryMsgCallback = std::function<void(int count, int unread_count, const std::list<SysMessage> &)>;
    using SetStatusCallback = std::function<void(NIMResCode, int64_t msg_id, int unread_count)>;
    using ReadAllCallback = std::function<void(NIMResCode, int unread_count)>;
    using DeleteAllCallback = std::function<void(NIMResCode, int unread_count)>;

    // nim_sysmsg_reg_sysmsg_cb (an empty callback unregisters; so for every Reg…Cb)
    static void RegSysmsgCb(const ReceiveSysmsgCallback &cb, const std::string &json_extension = std::string());
    // nim_sysmsg_reg_custom_notification_ack_cb
    static void RegSendCustomSysmsgCb(const SendCustomSysmsgCallback &cb,
                                      const std::string &json_extension = std::string());
    // nim_sysmsg_query_msg_async: up to limit_count stored messages older than
    // last_time (0: from the newest), newest first, with the unread count.
    static bool QueryMsgAsync(int limit_count, int64_t last_time, const QueryMsgCallback &cb,
                              const std::string &json_extension = std::string());
    // nim_sysmsg_set_status_async
    static bool SetStatusAsync(int64_t msg_id, NIMSysMsgStatus status, const SetStatusCallback &cb,
                               const std::string &json_extension = std::string());
    // nim_sysmsg_read_all_async: every new message (status 0) becomes read (3).
    static void ReadAllAsync(const ReadAllCallback &cb, const std::string &json_extension = std::string());
    // nim_sysmsg_delete_all_async
    static bool DeleteAllAsync(const DeleteAllCallback &cb, const std::string &json_extension = std::string());
};

class Session {
public:
    using ChangeCallback = std::function<void(NIMResCode, const SessionData &, int total_unread_counts)>;

    // nim_session_reg_change_cb: after each message sent or received.
    static void RegChangeCb(const ChangeCallback &cb, const std::string &json_extension = std::string());
};

class Team {
public:
    using TeamEventCallback = std::function<void(const TeamEvent &)>;
    using QueryAllMyTeamsInfoCallback = std::function<void(int team_count, const std::list<TeamInfo> &)>;

    // nim_team_reg_team_event_cb
    static void RegTeamEventCb(const TeamEventCallback &cb, const std::string &json_extension = std::string());
    // nim_team_query_all_my_teams_info_async
    static void QueryAllMyTeamsInfoAsync(const QueryAllMyTeamsInfoCallback &cb,
                                         const std::string &json_extension = std::string());
};

} // namespace nim
