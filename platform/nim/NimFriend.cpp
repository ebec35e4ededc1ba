/*
 * Implements the friend service: each function packs its arguments into a JSON object and passes
 * it, with the operation name, to api::request. The sink that goes with it turns the answer into
 * the caller's callback. codeSink serves operations that answer with a code, unpackSink parses the
 * answer into a record and calls the callback with that record's fields, and recordSink delivers
 * change events.
 */
#include "platform/nim/NimFriend.h"

#include "platform/nim/service/NimImApi.h"

#include <json/json.h>

namespace nim {

void Friend::RegChangeCb(const FriendChangeCallback &cb, const std::string &)
{
    // The request takes no arguments, so an empty object is sent; the result of api::request is
    // not returned to the caller.
    api::request("nim_friend_reg_changed_cb", Json::Value(Json::objectValue),
                 api::recordSink<FriendChangeEvent>("nim_friend_reg_changed_cb", cb));
}

bool Friend::Request(const std::string &accid, NIMVerifyType verify_type, const std::string &msg,
                     const FriendOptCallback &cb, const std::string &)
{
    // For an empty account the function returns false before any request, so the callback never
    // runs.
    if (accid.empty())
        return false;
    Json::Value args(Json::objectValue);
    args["accid"] = accid;
    args["verify_type"] = static_cast<int>(verify_type);
    args["msg"] = msg;
    return api::request("nim_friend_request", args, api::codeSink("nim_friend_request", cb));
}

bool Friend::DeleteFriend(const std::string &accid, const FriendOptCallback &cb, const std::string &)
{
    if (accid.empty())
        return false;
    Json::Value args(Json::objectValue);
    args["accid"] = accid;
    return api::request("nim_friend_delete", args, api::codeSink("nim_friend_delete", cb));
}

bool Friend::Update(const FriendProfile &profile, const FriendOptCallback &cb, const std::string &)
{
    if (profile.accid().empty())
        return false;
    Json::Value args(Json::objectValue);
    // ToJsonValue writes the account and only the fields the caller marked through setters, so the
    // update leaves the other fields alone.
    args["info"] = profile.ToJsonValue();
    return api::request("nim_friend_update", args, api::codeSink("nim_friend_update", cb));
}

bool Friend::GetList(const GetFriendsListCallback &cb, const std::string &)
{
    // The sink stays empty when no callback is given; the request is still sent.
    JsonSink sink;
    if (cb) {
        // The lambda holds cb by value, so the callback outlives this call and can run later on
        // the service's thread.
        sink = api::unpackSink<FriendListRes>("nim_friend_get_list",
                                              [cb](const FriendListRes &res) { cb(res.res_code, res.list); });
    }
    return api::request("nim_friend_get_list", Json::Value(Json::objectValue), sink);
}

void Friend::GetFriendProfile(const std::string &accid, const GetFriendProfileCallback &cb, const std::string &)
{
    // The function returns nothing, so an empty account is dropped without a request and without
    // calling the callback.
    if (accid.empty())
        return;
    Json::Value args(Json::objectValue);
    args["accid"] = accid;
    JsonSink sink;
    if (cb) {
        sink = api::unpackSink<FriendProfileRes>("nim_friend_get_profile",
                                                 [cb](const FriendProfileRes &res) { cb(res.accid, res.profile); });
    }
    api::request("nim_friend_get_profile", args, sink);
}

} // namespace nim
