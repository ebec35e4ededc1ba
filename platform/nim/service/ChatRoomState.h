#pragma once

// The chat-room part of the IM service's state: rooms with their members,
// who is present, their history, and the entry tokens handed out. Guarded by
// the service lock like the rest of NimState.

#include "platform/nim/ChatRoomDef.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace nim {

struct NimRoomMember {
    nim_chatroom::ChatRoomMemberInfo info; // state 1 while present
    bool fixed = false;                    // creator, managers and listed members
};

struct NimRoom {
    nim_chatroom::ChatRoomInfo info;
    std::map<std::string, NimRoomMember> members; // by account: the fixed ones and whoever entered
    std::map<int, std::string> present;           // client id -> account
    std::vector<nim_chatroom::ChatRoomMessage> history;
    bool muted = false; // ordinary members may not chat
    // Accounts removed from the room since their last entry of their own.
    // Their program may not have heard it (the exit went to a connection
    // that was already gone): the entry its re-login makes by itself is
    // refused with the removal; an entry the user makes is let in.
    std::set<std::string> removed;
};

// Demo data and scripts fill it.
struct NimRoomData {
    bool autoCreateRooms = false; // an unknown room is made at its first entry, the entrant as creator
    std::map<int64_t, NimRoom> rooms;
};

struct NimRoomToken {
    int client = 0;
    std::string accid;
    int64_t roomId = 0;
};

struct NimRoomSession {
    std::map<std::string, NimRoomToken> tokens; // one use each
};

} // namespace nim
