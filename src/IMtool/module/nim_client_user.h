#pragma once

// The IM user service: name cards. All static.

#include "platform/nim/NimUserDef.h"

namespace nim_varorudez {

class QXUserManager
{
public:
    // Saves the user's own name card; false (nothing sent) for an empty
    // account. The answer arrives at UserCallback::OnUpdateMyUserNameCardCallBack.
    static bool UpdateMyUserNameCard(const nim::UserNameCard &card);
};

} // namespace nim_varorudez
