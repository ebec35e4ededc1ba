#pragma once

// The IM system-message service: incoming system messages (friend requests
// and answers, deletions, custom notifications), the stored list, statuses.
// All static; answers arrive at SysMsgCallback, status results are dropped.

#include "platform/nim/NimSysMsgDef.h"

#include <cstdint>

namespace nim_varorudez {

class QXSysmsgManager {
public:
    // Registers, in this order, an empty custom-notification acknowledgement
    // callback and SysMsgCallback::OnReceiveSysmsgCallBack.
    static void InitSysMsg();
    static void UninitSysMsg();

    // Up to limit stored messages older than last_time (0: from the newest);
    // false, nothing asked, for a limit below 1.
    static bool QueryMsgAsync(int limit, int64_t last_time);
    // Always true; the result is dropped.
    static bool SetStatusAsync(int64_t msg_id, int status);
    static void ReadAllAsync();
    static void DeleteAllAsync();
};

} // namespace nim_varorudez
