#pragma once

// Presence rules shared by every area: who is online with which account, and
// what the account's other clients hear when a client comes or goes.

#include "platform/nim/service/NimService.h"

namespace nim {

// Names under which the program registers its client callbacks; events are
// delivered (and peers' inbox entries named) by these.
extern const char *const kRegRelogin;
extern const char *const kRegKickout;
extern const char *const kRegDisconnect;
extern const char *const kRegMultispot;
extern const char *const kRegKickOther;

OtherClientPres presenceOf(const NimClientState &client);

// Marks the client online with the account; another client of the account
// with the same client type is kicked out, the others hear multi-spot "in".
// Returns the account's other clients still online (for the login answer).
std::vector<OtherClientPres> goOnline(NimContext &ctx, NimClientState &client, const std::string &accid);
// Marks the client offline; the account's other clients hear multi-spot "out".
void goOffline(NimContext &ctx, NimClientState &client);

} // namespace nim
