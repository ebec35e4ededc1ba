#pragma once

// The IM service's data of friends, one-to-one messages, system messages,
// sessions and teams. Part of NimData, so guarded by the service lock and
// replaced by reset and by loading demo data.

#include "platform/nim/NimFriendDef.h"
#include "platform/nim/NimSysMsgDef.h"
#include "platform/nim/NimTalkDef.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nim {

// One message as the service keeps it: as its sender sees it (talk_id is
// the receiver), plus the receiver.
struct NimStoredMessage {
    IMMessage msg;
    std::string to;
    bool demo = false; // part of every local store
};

// One thing delivered to an account's program: a one-to-one message or a
// system message, by id (each kind numbers its own).
struct NimDelivery {
    enum Kind { Message, Sysmsg };
    Kind kind = Message;
    int64_t id = 0;

    bool operator<(const NimDelivery &o) const { return kind != o.kind ? kind < o.kind : id < o.id; }
    bool operator==(const NimDelivery &o) const { return kind == o.kind && id == o.id; }
};

// Where an account's messages and system messages stood when the link of
// its program of one client type went down while signed in: the first ids
// made after that, and the sign-in it had.
struct NimAway {
    std::string signIn;
    int64_t firstMessage = 0;
    int64_t firstSysmsg = 0;
};

struct NimImData {
    // owner → other → the owner's profile of the other (every relationship)
    std::map<std::string, std::map<std::string, FriendProfile>> friends;
    // Whom an account made by auto-registration starts as a friend of.
    std::vector<std::string> friendsOfNewAccounts;
    // Every one-to-one message, in the order the service took them.
    std::vector<NimStoredMessage> messages;
    // receiver → its system messages, in arrival order
    std::map<std::string, std::vector<SysMessage>> sysmsgs;
    // account → its teams
    std::map<std::string, std::vector<TeamInfo>> teams;
    // owner → other → the recent session
    std::map<std::string, std::map<std::string, SessionData>> sessions;
    // What waits for an account to come online: message ids, system-message ids.
    std::map<std::string, std::vector<int64_t>> waitingMessages;
    std::map<std::string, std::vector<int64_t>> waitingSysmsgs;
    // (account, client type) → ids of the messages in the local store of the
    // account's program of that type (besides the demo ones): what it sent
    // and what it has received. It belongs to the program, not to one
    // connection, as a store on the program's own disk would: a new
    // connection or a new start of the program sees it; another device of
    // the account (another type) has a store of its own.
    std::map<std::pair<std::string, int>, std::set<int64_t>> local;
    // A program on a connection of the local server has a message or a
    // system message once it says so (its link confirms what it read): until
    // then it is handed, by client id, in the order handed.
    std::map<int, std::vector<NimDelivery>> handed;
    // account → what a client left unconfirmed when it was replaced, went
    // away or cleaned up: waiting again, and struck from the wait when the
    // program shows it had it after all (a confirmation that was on its way).
    std::map<std::string, std::set<NimDelivery>> unconfirmed;
    // (account, client type) → its program whose link went down signed in:
    // what is sent to the account from then on reaches that program at its
    // re-login (the same sign-in), whichever other clients of the account
    // had it meanwhile. Gone at the next successful login of that client
    // type.
    std::map<std::pair<std::string, int>, NimAway> away;
    // account → the text it answers every text message with while none of
    // its clients is online (demo data only; empty unless asked for).
    std::map<std::string, std::string> autoReplies;
    int64_t nextMessageId = 1;
    int64_t nextSysmsgId = 1;
};

} // namespace nim
