#pragma once

// What the friend, talk and system-message rules share, and the hooks the
// client rules call when an account is made or comes online.

#include "platform/nim/service/NimService.h"

#include <functional>
#include <string>

namespace nim {

// Names under which the program registers its callbacks of these areas;
// events are delivered (and peers' inbox entries named) by these.
extern const char *const kRegFriendChange;
extern const char *const kRegNameCardChange;
extern const char *const kRegSpecialRelationship;
extern const char *const kRegSendAck;
extern const char *const kRegReceive;
extern const char *const kRegReceiveBatch;
extern const char *const kRegSysmsg;
extern const char *const kRegCustomAck;
extern const char *const kRegSessionChange;
extern const char *const kRegTeamEvent;

// Runs fn for every online client of the account.
void forEachOnline(NimContext &ctx, const std::string &accid, const std::function<void(NimClientState &)> &fn);
// An event for every online client of the account.
void eventToAccount(NimContext &ctx, const std::string &accid, const std::string &kind, const std::string &json);

// Makes a and b friends of each other (a's alias of b, b's alias of a).
void makeFriends(NimData &data, const std::string &a, const std::string &b, int64_t now,
                 const std::string &aliasOfB = std::string(), const std::string &aliasOfA = std::string());
// Stores a system message for its receiver (id and status new) and delivers
// it to the receiver's online clients, or keeps it for the next login.
void sendSysmsg(NimContext &ctx, SysMessage msg);
// Stores a system message without delivering it (demo data, scripts).
SysMessage &storeSysmsg(NimData &data, SysMessage msg);

// Hooks of the client rules.
void imAccountCreated(NimData &data, const std::string &accid, int64_t now);
void imAccountOnline(NimContext &ctx, NimClientState &client);

} // namespace nim
