#pragma once

// Scripting of the IM service's friends, messages, system messages, sessions
// and teams, for tests only. Seeding runs at once under the service lock;
// injections are events for the program's client, tasks in the service's
// FIFO like every request. Peer actions are NimPeer's (NimScript.h).

#include "platform/nim/NimFriendDef.h"
#include "platform/nim/NimSysMsgDef.h"
#include "platform/nim/NimTalkDef.h"
#include "platform/nim/NimUserDef.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace nim {

class NimImScript {
public:
    // Seeding.
    static void addFriendship(const std::string &a, const std::string &b, const std::string &aliasOfB = std::string(),
                              const std::string &aliasOfA = std::string());
    // A profile of owner's list as it stands (any relationship).
    static void setFriendProfile(const std::string &owner, const FriendProfile &profile);
    // Stored for msg.receiver, not delivered; returns its id.
    static int64_t addSysmsg(const SysMessage &msg);
    static void addTeam(const std::string &accid, const TeamInfo &team);
    // A past text message of the pair, in every local store.
    static void addHistory(const std::string &from, const std::string &to, const std::string &text, int64_t time);

    // Reading.
    static std::list<FriendProfile> friendsOf(const std::string &accid);
    static std::vector<SysMessage> sysmsgsOf(const std::string &accid);

    // Injections: events for the program's client.
    static void friendChange(const FriendChangeEvent &event);
    static void nameCardChange(const std::list<UserNameCard> &cards);
    static void specialRelationship(const SpecialRelationshipChangeEvent &event);
    static void talkBatch(const std::list<IMMessage> &messages);
    static void sysmsg(const SysMessage &msg);
    static void sessionChange(NIMResCode code, const SessionData &session, int totalUnread);
    static void teamEvent(const TeamEvent &event);
};

} // namespace nim
