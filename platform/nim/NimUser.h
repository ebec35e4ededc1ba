#pragma once

// nim::User: the user service (name cards). Later areas add their
// operations here in the same style.

#include "platform/nim/NimResCode.h"
#include "platform/nim/NimUserDef.h"

#include <functional>
#include <string>

namespace nim {

class User
{
public:
    using UpdateMyUserNameCardCallback = std::function<void(NIMResCode)>;

    // nim_user_update_my_user_name_card: the service stores the marked fields
    // of the card for the logged-in account.
    static void UpdateMyUserNameCard(const UserNameCard &card, const UpdateMyUserNameCardCallback &cb,
                                     const std::string &json_extension = std::string());
};

} // namespace nim
