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

// What a program on a connection of the local server says once its link has
// read a delivery of messages or a system message (no C function stands for
// it): {"msgs":[entry, …]}, an entry as receivedEntry makes it. A login may
// carry the same list as "received": what the program read on a connection
// that was lost before its confirmation arrived.
extern const char *const kTalkReceived;
// The entry that names what the program read: {"msg_id":n,
// "client_msg_id":"…"} for a message, {"sysmsg_id":n, "from_account":"…",
// "msg_time":t} for a system message.
Json::Value receivedEntry(const IMMessage &m);
Json::Value receivedEntry(const SysMessage &m);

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
// A message or system message reaches one client of its receiver (the event
// is the caller's). The program in this process and the scripted peers have
// it at once; a program on a connection of the local server has it once its
// link confirms it, and until then it is handed to the client.
void handOver(NimData &data, const NimClientState &client, NimDelivery what);
// Stores a system message without delivering it (demo data, scripts).
SysMessage &storeSysmsg(NimData &data, SysMessage msg);

// Hooks of the client rules.
void imAccountCreated(NimData &data, const std::string &accid, int64_t now);
// received: the login's "received" list (see kTalkReceived), if any.
void imAccountOnline(NimContext &ctx, NimClientState &client, const Json::Value &received = Json::Value());
// The client's link went down while it was signed in (its program will
// sign in again): what is sent to the account from now on is kept for that
// program's re-login, whichever other clients of the account take it.
void imClientAway(NimData &data, const NimClientState &client);
// The client stops taking the account's messages (signed out, replaced by
// a login of its type, gone with its connection, or cleaned up): what was
// handed to it and not confirmed (messages and system messages) waits for
// the account again.
void imClientLeft(NimData &data, NimClientState &client);

} // namespace nim
