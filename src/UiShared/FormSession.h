#pragma once

#include "CommunicationWithServer/UserSelf.h"

#include <memory>

// The account session the windows talk to. Start-up makes it; a window built
// without start-up (in a test, say) makes it on first use.
inline std::shared_ptr<UserSelf> formSession()
{
    std::shared_ptr<UserSelf> s = UserSelf::instance();
    if (!s) {
        s = std::make_shared<UserSelf>();
        UserSelf::setInstance(s);
    }
    return s;
}
