#pragma once

// The IM recent-session service: only the change callback is registered.

namespace nim_varorudez {

class QXSessionManager {
public:
    static void InitSession();
    static void UninitSession();
};

} // namespace nim_varorudez
