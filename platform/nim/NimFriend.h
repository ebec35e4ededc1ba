#pragma once

// nim::Friend: the friend service, one static function per IM SDK operation
// (the C function each stands for is named beside it). Requests return at
// once; answers and events come later on the IM service's own thread.

#include "platform/nim/NimFriendDef.h"

#include <functional>
#include <list>
#include <string>

namespace nim {

class Friend {
public:
    using FriendChangeCallback = std::function<void(const FriendChangeEvent &)>;
    using FriendOptCallback = std::function<void(NIMResCode)>;
    using GetFriendsListCallback = std::function<void(NIMResCode, const std::list<FriendProfile> &)>;
    using GetFriendProfileCallback = std::function<void(const std::string &accid, const FriendProfile &)>;

    // nim_friend_reg_changed_cb (an empty callback unregisters)
    static void RegChangeCb(const FriendChangeCallback &cb, const std::string &json_extension = std::string());
    // nim_friend_request: false (nothing sent) for an empty account.
    static bool Request(const std::string &accid, NIMVerifyType verify_type, const std::string &msg,
                        const FriendOptCallback &cb, const std::string &json_extension = std::string());
    // nim_friend_delete
    static bool DeleteFriend(const std::string &accid, const FriendOptCallback &cb,
                             const std::string &json_extension = std::string());
    // nim_friend_update: sends the account and the marked fields.
    static bool Update(const FriendProfile &profile, const FriendOptCallback &cb,
                       const std::string &json_extension = std::string());
    // nim_friend_get_list: the profiles of every relationship.
    static bool GetList(const GetFriendsListCallback &cb, const std::string &json_extension = std::string());
    // nim_friend_get_profile: (accid, profile); a profile with only the
    // account when the service knows none.
    static void GetFriendProfile(const std::string &accid, const GetFriendProfileCallback &cb,
                                 const std::string &json_extension = std::string());
};

} // namespace nim
