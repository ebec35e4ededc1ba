#pragma once

// The IM history service: one-to-one history from the local store or from
// the service. All static; answers arrive at MsgLogCallback.

#include "platform/nim/NimTalkDef.h"

#include <cstdint>
#include <string>

namespace nim_varorudez {

class QXMsgLogManager {
public:
    // Up to count local messages with the account before anchor_time (0: the
    // newest). True once handed over; false, nothing asked, for an empty
    // account or a count below 1.
    static bool QueryMsgAsync(std::string account_id, nim::NIMSessionType session_type, int count, int64_t anchor_time);
    // The service's history with the account; same refusals.
    static bool QueryMsgOnlineAsync(std::string account_id, nim::NIMSessionType session_type, int count,
                                    int64_t from_time, int64_t end_time, int64_t end_msg_id, bool reverse,
                                    bool need_save_to_local);
};

} // namespace nim_varorudez
