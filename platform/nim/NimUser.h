#pragma once

// nim::User: the user service (name cards). Later areas add their
// operations here in the same style.

#include "platform/nim/NimFriendDef.h"
#include "platform/nim/NimResCode.h"
#include "platform/nim/NimUserDef.h"

#include <functional>
#include <list>
#include <string>

namespace nim {

class User {
public:
    using UpdateMyUserNameCardCallback = std::function<void(NIMResCode)>;
    using UserNameCardChangedCallback = std::function<void(const std::list<UserNameCard> &)>;
    using GetUserNameCardCallback = std::function<void(const std::list<UserNameCard> &)>;
    using SpecialRelationshipChangedCallback = std::function<void(const SpecialRelationshipChangeEvent &)>;

    // nim_user_update_my_user_name_card: the service stores the marked fields
    // of the card for the logged-in account.
    static void UpdateMyUserNameCard(const UserNameCard &card, const UpdateMyUserNameCardCallback &cb,
                                     const std::string &json_extension = std::string());
    // nim_user_reg_user_name_card_changed_cb: cards that changed (an empty
    // callback unregisters; so for every Reg…Cb)
    static void RegUserNameCardChangedCb(const UserNameCardChangedCallback &cb,
                                         const std::string &json_extension = std::string());
    // nim_user_reg_special_relationship_changed_cb: black-list and mute changes
    static void RegSpecialRelationshipChangedCb(const SpecialRelationshipChangedCallback &cb,
                                                const std::string &json_extension = std::string());
    // nim_user_get_user_name_card_online: the cards of the known accounts
    // among those given (possibly none); false (nothing sent) for an empty list.
    static bool GetUserNameCardOnline(const std::list<std::string> &accids, const GetUserNameCardCallback &cb,
                                      const std::string &json_extension = std::string());
};

// A list of cards as the service writes it: {"list": [cards]}.
struct UserNameCardList {
    std::list<UserNameCard> list;

    std::string ToJson() const;
    static bool Parse(const std::string &text, UserNameCardList *rec);
};

} // namespace nim
