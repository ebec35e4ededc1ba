#include "platform/nim/NimUser.h"

#include "platform/nim/service/NimApiSupport.h"

#include <json/json.h>

namespace nim {

void User::UpdateMyUserNameCard(const UserNameCard &card, const UpdateMyUserNameCardCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["card"] = card.ToJsonValue();
    api::request("nim_user_update_my_user_name_card", args, api::codeSink("nim_user_update_my_user_name_card", cb));
}

} // namespace nim
