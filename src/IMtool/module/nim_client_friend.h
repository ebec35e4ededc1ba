#pragma once

// The IM friend service: requests, deletions, profile updates, the friend
// list, and the process-wide cache of friend profiles. All static.
//
// The cache is filled on the IM service's thread while windows read it on the
// GUI thread: it sits behind a mutex, lookups hand out copies, and an alias
// is changed through SetFriendAlias, never through a looked-up record. A
// friend leaves the cache when a deletion event arrives or the own deletion
// succeeds, and UninitFriend empties it so that the next account starts
// afresh. Answers and events of requests made before the last InitFriend or
// UninitFriend are dropped, so a late answer cannot refill it.

#include "platform/nim/NimFriendDef.h"

#include <list>
#include <optional>
#include <string>

namespace nim_varorudez {

class QXFriendManager {
public:
    // Registers FriendCallback::OnFriendChangeCallBack for friend-change events.
    static void InitFriend();
    // Drops that registration and empties the cache; answers still on their
    // way are ignored.
    static void UninitFriend();

    // Requests (false, nothing sent, for an empty account); the answers
    // arrive at FriendCallback.
    static bool FriendRequest(const std::string &accid, nim::NIMVerifyType verify_type, const std::string &msg);
    // A successful deletion also removes the friend from the cache.
    static bool FriendDelete(const std::string &accid);
    static bool FriendUpdate(const nim::FriendProfile &profile);
    static void GetFriendList();
    static void GetFriendProfile(const std::string &accid);
    // Sets the cached alias (when the friend is cached) and sends the alias
    // to the service; what the windows call to save a remark.
    static bool SetFriendAlias(const std::string &accid, const std::string &alias);

    // The cache. Accounts compare byte for byte; the first record of an
    // account wins.
    static std::optional<nim::FriendProfile> FindFriendProfile(const std::string &accid);
    // Adds a copy unless the account is cached.
    static void AddFriendProfile(const nim::FriendProfile &profile);
    // Overwrites the cached record of the account and returns true, else adds
    // a copy and returns false.
    static bool UpdateFriendProfile(const nim::FriendProfile &profile);
    // Removes the account's record; false when there was none.
    static bool RemoveFriendProfile(const std::string &accid);
    // Copies of every cached record, in the order they were added.
    static std::list<nim::FriendProfile> FriendProfiles();
};

} // namespace nim_varorudez
