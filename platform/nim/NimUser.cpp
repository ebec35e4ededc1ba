/*
 * Forwards the user-service calls to api::request under their C names. Arguments are built from
 * the records as JSON, and callbacks are wrapped in sinks. Card-list answers are unpacked as
 * UserNameCardList and handed to the caller as a plain list. The relationship event goes through
 * recordSink, and an update reports only a result code. The json_extension argument is accepted
 * and not used.
 */
#include "platform/nim/NimUser.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimImApi.h"

#include <json/json.h>

namespace nim {

void User::UpdateMyUserNameCard(const UserNameCard &card, const UpdateMyUserNameCardCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    // The card writes its account plus only its marked fields, so the request carries just what
    // the caller set.
    args["card"] = card.ToJsonValue();
    api::request("nim_user_update_my_user_name_card", args, api::codeSink("nim_user_update_my_user_name_card", cb));
}

void User::RegUserNameCardChangedCb(const UserNameCardChangedCallback &cb, const std::string &)
{
    // The sink stays default-constructed when cb is empty, and the request is still sent with it.
    JsonSink sink;
    if (cb) {
        sink = api::unpackSink<UserNameCardList>("nim_user_reg_user_name_card_changed_cb",
                                                 [cb](const UserNameCardList &cards) { cb(cards.list); });
    }
    api::request("nim_user_reg_user_name_card_changed_cb", Json::Value(Json::objectValue), sink);
}

void User::RegSpecialRelationshipChangedCb(const SpecialRelationshipChangedCallback &cb, const std::string &)
{
    api::request("nim_user_reg_special_relationship_changed_cb", Json::Value(Json::objectValue),
                 api::recordSink<SpecialRelationshipChangeEvent>("nim_user_reg_special_relationship_changed_cb", cb));
}

bool User::GetUserNameCardOnline(const std::list<std::string> &accids, const GetUserNameCardCallback &cb,
                                 const std::string &)
{
    // Nothing is sent for an empty list, so the callback is not called.
    if (accids.empty())
        return false;
    Json::Value args(Json::objectValue);
    Json::Value list(Json::arrayValue);
    for (const std::string &a : accids)
        list.append(a);
    args["accids"] = list;
    JsonSink sink;
    if (cb) {
        sink = api::unpackSink<UserNameCardList>("nim_user_get_user_name_card_online",
                                                 [cb](const UserNameCardList &cards) { cb(cards.list); });
    }
    // The result is whatever api::request returns.
    return api::request("nim_user_get_user_name_card_online", args, sink);
}

std::string UserNameCardList::ToJson() const
{
    Json::Value v(Json::objectValue);
    Json::Value items(Json::arrayValue);
    for (const UserNameCard &c : list)
        items.append(c.ToJsonValue());
    v["list"] = items;
    return json::write(v);
}

bool UserNameCardList::Parse(const std::string &text, UserNameCardList *rec)
{
    Json::Value v;
    // Parsing rejects a missing or non-array "list", and one invalid card rejects the whole batch.
    // *rec is assigned only at the end.
    if (!json::parseObject(text, &v) || !json::has(v, "list") || !v["list"].isArray())
        return false;
    UserNameCardList r;
    for (const Json::Value &item : v["list"]) {
        UserNameCard c;
        if (!UserNameCard::FromJsonValue(item, &c))
            return false;
        r.list.push_back(c);
    }
    *rec = r;
    return true;
}

} // namespace nim
