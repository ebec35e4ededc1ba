#pragma once

// The IM user service: name cards, and the process-wide cache of the cards
// the list form of GetUserNameCardOnline fetched. All static.
//
// The cache is filled on the IM service's thread while windows read it on the
// GUI thread: it sits behind a mutex and lookups hand out copies. A newer
// list answer or a change event replaces a cached card; UninitUser empties
// the cache so that the next account starts afresh, and answers of requests
// made before the last InitUser or UninitUser are dropped.

#include "platform/nim/NimUserDef.h"

#include <list>
#include <optional>
#include <string>

namespace nim_varorudez {

class QXUserManager {
public:
    // Registers the name-card change and the black-list / mute change callbacks.
    static void InitUser();
    // Drops both registrations and empties the cache; answers still on their
    // way are ignored.
    static void UninitUser();

    // The four card requests differ only in the callback that receives the
    // answer (which tells the window it is for); false, nothing sent, for an
    // empty account or list. Only the list form's answer is cached.
    static bool GetUserNameCardOnline(const std::list<std::string> &accids);
    static bool GetUserNameCardOnline(const std::string &accid);
    static bool GetChatRoomUserCard(const std::string &accid);
    static bool GetChatRoomTeacherUserCard(const std::string &accid);

    // Saves the user's own name card; false (nothing sent) for an empty
    // account. The answer arrives at UserCallback::OnUpdateMyUserNameCardCallBack.
    static bool UpdateMyUserNameCard(const nim::UserNameCard &card);

    // The cache; accounts compare byte for byte.
    static std::optional<nim::UserNameCard> FindUserNameCard(const std::string &accid);
    // Adds a copy unless the account is cached.
    static void AddUserNameCard(const nim::UserNameCard &card);
    // Replaces the cached card of the account, or adds a copy.
    static void UpdateUserNameCard(const nim::UserNameCard &card);
    // Replaces the cached card of the account; false (nothing added) when
    // there is none.
    static bool ReplaceUserNameCard(const nim::UserNameCard &card);
};

} // namespace nim_varorudez
