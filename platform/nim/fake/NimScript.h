#pragma once

// Scripting of the IM service, for tests only: state, results, events,
// timing and peers (other clients of the same service driven by the test).
// Every scripted event is a task in the service's FIFO, like a request.

#include "platform/nim/NimClientDef.h"
#include "platform/nim/NimUserDef.h"
#include "platform/nim/service/NimState.h"

#include <QString>

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nim {

struct NimCall;

// How long the waits below wait by default: they end on their event, so
// this is only the deadline that an event that never comes runs out, sized
// for a slow, shared test machine (the tests' own event deadline).
constexpr int kScriptWaitMs = 60000;
// A delay that no test waits out: what it holds back comes with
// NimScript::releaseDelayed().
constexpr int kHoldMs = 10 * kScriptWaitMs;

// Another client of the service. What the service delivers to it (answers
// under the operation's C name, events under the registration's C name) goes
// to its inbox. Later areas add room, friend and talk actions here.
class NimPeer
{
public:
    NimPeer() = default;
    int id() const { return m_id; }
    const std::string &accid() const { return m_accid; }
    int clientType() const { return m_clientType; }

    // nim_client_login with the peer's account; the steps land in the inbox.
    void login(const std::string &password);
    void logout();
    bool online() const;

    std::vector<NimInboxEntry> inbox() const;
    // Waits (keeping the caller's event loop running) for an inbox entry that
    // satisfies pred.
    bool waitFor(const std::function<bool(const NimInboxEntry &)> &pred, int timeoutMs = kScriptWaitMs) const;
    // Shorthand: an entry of this kind.
    bool waitForKind(const std::string &kind, int timeoutMs = kScriptWaitMs) const;
    // Shorthand: the service's acknowledgement of the send with this client
    // message id (as sendText returns it).
    bool waitForAck(const std::string &clientMsgId, int timeoutMs = kScriptWaitMs) const;

    // Friend and talk actions of the peer's account (NimImScript.cpp); the
    // answers and events land in the inbox. The senders return the client
    // message id.
    std::string sendText(const std::string &to, const std::string &text);
    std::string sendImage(const std::string &to, const std::string &path);
    void friendRequest(const std::string &to, int verifyType, const std::string &msg);
    void deleteFriend(const std::string &accid);

private:
    friend class NimScript;
    NimPeer(int id, const std::string &accid, int clientType) : m_id(id), m_accid(accid), m_clientType(clientType) {}
    int m_id = -1;
    std::string m_accid;
    int m_clientType = 0;
};

class NimScript
{
public:
    // Empty state, auto-registration off, real clock, no scripted results,
    // an empty request log, a fresh temporary file store.
    static void reset();
    // Loads nim-demo.json from the working directory, else the built-in data;
    // true when the working directory's file was used.
    static bool loadDemoData();
    static void setAutoRegister(bool on);
    static void addAccount(const std::string &accid, const std::string &password,
                           const UserNameCard &card = UserNameCard());
    static bool hasAccount(const std::string &accid);
    static std::string password(const std::string &accid);
    static UserNameCard card(const std::string &accid);

    // Results, keyed by C function name. For "nim_client_login" the result
    // applies at step 3.
    static void setNextResult(const std::string &op, int code, int times = 1);
    static void setLoginSteps(const std::vector<std::pair<int, int>> &steps);
    // The request's immediate result becomes false (nothing is queued).
    static void refuse(const std::string &op, int times = 1);
    static void setDelay(const std::string &op, int ms);
    // Answers held back by a delay come at once, in the order they were
    // asked (a test holds them with a delay it never waits out).
    static void releaseDelayed();
    static void setClock(std::function<int64_t()> clock);

    // Events for the program's client.
    static void disconnect();
    static void relogin(const std::vector<std::pair<int, int>> &steps = {{1, 200}, {2, 200}, {3, 200}});
    static void kickout(int clientType, int reason);
    static void multispot(int notifyType, const std::vector<OtherClientPres> &clients);
    static void kickOtherResult(int code, const std::vector<std::string> &deviceIds);

    // The program's client as the service sees it.
    static bool programOnline();
    static std::string programAccount();
    static bool programInitialised(const std::string &library = "nim");

    // The ordered log of requests.
    static std::vector<NimCall> calls();
    static std::vector<std::string> callNames();
    static void clearCalls();
    static bool waitIdle(int timeoutMs = kScriptWaitMs);
    static bool waitForCall(const std::string &op, int timeoutMs = kScriptWaitMs);

    static NimPeer peer(const std::string &accid, int clientType);

    static bool workerRunning();
    static QString storeDir();
    static quint16 fileHostPort();
};

} // namespace nim
