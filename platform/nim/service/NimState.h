#pragma once

// The IM service's state: its data (accounts and, as areas are added, rooms,
// friendships, messages) and the clients connected to it (the program and the
// test's peers). Everything here is guarded by the service lock.

#include "platform/nim/service/NimImState.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/NimUserDef.h"
#include "platform/nim/service/ChatRoomState.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nim {

// Where answers and events for a client go: the API half's parser in front of
// the program's callback.
using JsonSink = std::function<void(const std::string &json)>;

// The program's own client; peers get ids from 1 on.
constexpr int kProgramClient = 0;

// What the service delivered to a peer: the operation's C name for answers,
// the registration's C name for events.
struct NimInboxEntry {
    std::string kind;
    std::string json;
};

struct NimAccount {
    std::string accid;
    std::string password; // empty: taken from the first login
    UserNameCard card;
};

// The service's data. Demo sections and scripts fill it; rules change it.
struct NimData {
    NimImData im; // friends, messages, system messages, teams
    bool autoRegister = false;
    std::map<std::string, NimAccount> accounts;
    NimRoomData chatroom;
};

// The SDK's libraries, each with its own Init and Cleanup.
extern const char *const kLibraryIm;       // "nim": client, user, friends, talk, ...
extern const char *const kLibraryChatRoom; // "nim_chatroom"

// A client's session with one library.
struct NimLibraryState {
    bool initialised = false; // the program after Init; peers always
    // Bumped by Cleanup when it is made: queued answers and events of an
    // older generation are dropped.
    quint64 generation = 1;
    // The generation the worker serves, which events it makes carry: it
    // reaches the new one at the Cleanup's turn, so what the worker still
    // makes for the client before then goes to the old session.
    quint64 served = 1;
    std::map<std::string, JsonSink> sinks; // the program's registered callbacks, by registration name

    // What the library's Cleanup does to the client's session.
    void cleanUp()
    {
        initialised = false;
        sinks.clear();
        ++generation;
    }
};

struct NimClientState {
    int id = kProgramClient;
    bool peer = false;
    bool remote = false; // a program on a connection of the local server
    int clientType = kNIMClientTypePC;
    std::string deviceId;
    std::map<std::string, NimLibraryState> libraries; // by library name
    bool online = false;
    std::string accid; // the account logged in, or for a peer its fixed account
    // The mark of the sign-in it is online with: what a program's link sends
    // with a login and again with each automatic re-login of it; empty for a
    // client that sends none.
    std::string signIn;
    int64_t loginTime = 0;
    std::vector<NimInboxEntry> inbox; // a peer's deliveries

    NimLibraryState &library(const std::string &name) { return libraries[name]; }
    bool initialised(const std::string &name) { return peer || libraries[name].initialised; }
    // Init's arguments, kept for the tests.
    std::string appDataDir;
    std::string installDir;
    std::string configJson;
};

struct NimState {
    NimData data;
    std::map<int, NimClientState> clients;
    int nextClientId = 1;
    NimRoomSession chatroom;
    // (account, client type) → the mark of its newest sign-in: an automatic
    // re-login of an older one is refused, the newest sign-in keeps the
    // account.
    std::map<std::pair<std::string, int>, std::string> newestSignIn;
    // (account, client type) → the marks of the sign-ins the service took,
    // the latest kKeptSignIns, oldest first: a login with one of them
    // replays that sign-in, whatever its program heard (the answer may have
    // been lost with its link), and is no new sign-in.
    static constexpr std::size_t kKeptSignIns = 32;
    std::map<std::pair<std::string, int>, std::deque<std::string>> takenSignIns;

    NimClientState *client(int id)
    {
        auto it = clients.find(id);
        return it == clients.end() ? nullptr : &it->second;
    }
    NimClientState &program() { return clients[kProgramClient]; }
};

} // namespace nim
