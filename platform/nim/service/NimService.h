#pragma once

// The in-process IM service behind the nim / nim_chatroom functions.
//
// Rules of the road (every area added later follows them):
// - A request records itself, runs its operation's immediate part under the
//   service lock (the result a C function returns at once), queues the rest as
//   a task and returns. It never waits for the worker.
// - One worker thread runs the tasks in FIFO order (a task given a delay
//   joins the FIFO when it is due): an operation's `prepare` (no lock: file
//   work), then its `process` under the lock, which only changes state and
//   collects deliveries; the deliveries then run with no lock held, so a
//   callback may call any stand-in function again (the call only queues).
// - Each library ("nim", "nim_chatroom") has its own Init and Cleanup per
//   client. Answers and events carry the client's generation with their
//   library; Cleanup bumps it, so whatever is still queued for the old
//   session is dropped without joining.
// - A Cleanup is also a fence on the worker: the client's requests of the
//   library made before it (a scripted delay cut short) take their turn
//   before its own, and events the worker makes for the client before that
//   turn belong to the old session. A request that outlives its library's
//   Cleanup (the chat room's requests, the IM client's word that it has
//   what it read) is still processed then: what it does to
//   others happens, what it sends back to the old session is dropped. One
//   whose turn comes after the Cleanup's all the same (made on another
//   thread in the same breath, queued just behind it) is dropped: the
//   session it belonged to has already left its rooms.
// - Scripted results (NimScript::setNextResult, steps, refusals, delays) are
//   taken by the next request of the op when it is made, not when it runs.
// - Scripted events (NimScript) are tasks in the same FIFO.
// - An exception leaving a callback is caught and logged at the delivery.
// - A new area adds a register…Rules(NimService&) with its operations,
//   registrations and demo sections, called from the constructor.

#include "platform/nim/service/NimState.h"

#include <json/value.h>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nim {

class NimService;
class NimFileHost;

using NimSteps = std::vector<std::pair<int, int>>; // (step, code)

// One request as the service sees it.
struct NimRequest {
    int client = kProgramClient;
    std::string op;  // the C function it stands for
    Json::Value args; // its arguments, an object
    JsonSink sink;   // the answer's way back, or a registration's callback; may be empty
    // Set by the service when the request is made: the operation's library,
    // the client's generation with it, and what the script had queued for the
    // next request of this op.
    std::string library;
    quint64 generation = 0;
    bool hasScriptedResult = false;
    int scriptedResult = 0;
    bool hasScriptedSteps = false;
    NimSteps scriptedSteps;
    // The client is a program on another connection: its file paths name
    // nothing on this machine (its uploads come through the file host).
    bool remote = false;

    // The scripted result, or fallback.
    int result(int fallback) const { return hasScriptedResult ? scriptedResult : fallback; }
};

// One entry of the request log.
struct NimCall {
    int client = kProgramClient;
    std::string op;
    std::string args; // JSON text
    Qt::HANDLE thread = nullptr;
};

// What a rule or a scripted event sees while it runs under the service lock.
class NimContext
{
public:
    NimState &state() { return m_state; }
    NimData &data() { return m_state.data; }
    int64_t now() const;
    // The answer to a request: through its sink, or into a peer's inbox under the op's name.
    void answer(const NimRequest &req, const std::string &json);
    // An event for a client: the program's callback registered under kind
    // (the registration's C name, whose library the event belongs to), or a
    // peer's inbox.
    void event(int client, const std::string &kind, const std::string &json);
    NimService &service() { return m_service; }

private:
    friend class NimService;
    struct Delivery {
        int client;
        std::string library;
        quint64 generation;
        std::string kind;
        std::string json;
        JsonSink sink;
    };
    NimContext(NimService &service, NimState &state, std::vector<Delivery> *out)
        : m_service(service), m_state(state), m_out(out) {}
    NimService &m_service;
    NimState &m_state;
    std::vector<Delivery> *m_out;
};

// The rules of one operation.
struct NimOperation {
    std::string library = kLibraryIm;
    bool needsInit = true; // dropped (and logged) before its library's Init or after its Cleanup
    // The library's Cleanup: a fence (see above), its task never delayed.
    bool cleanup = false;
    // Processed even when its library's Cleanup came after it was made, as
    // long as that Cleanup's turn has not come.
    bool outlivesCleanup = false;
    // At request time, under the lock; false refuses the request (nothing is queued).
    std::function<bool(NimContext &, NimRequest &)> immediate;
    // On the worker without the lock, before process: slow work (files).
    std::function<void(NimService &, NimRequest &)> prepare;
    // On the worker, in request order, under the lock.
    std::function<void(NimContext &, const NimRequest &)> process;
};

// Reads one section of the demo data into fresh data; false when the section
// is there but broken.
using NimDemoSection = std::function<bool(const Json::Value &root, NimData &data)>;

class NimService
{
public:
    static NimService &instance();
    // The service if it was ever made, else null (for shutting down without making one).
    static NimService *existing();

    void addOperation(const std::string &op, NimOperation operation);
    // A callback registration of the program (e.g. "nim_client_reg_kickout_cb"):
    // its request's sink becomes the callback for events of that name, an
    // empty sink drops it. Events are then sent with NimContext::event(client, name, json).
    void addRegistration(const std::string &name, const std::string &library = kLibraryIm);
    void addDemoSection(NimDemoSection reader);
    // What the area does when a client goes away for good (its connection
    // closed): runs under the lock, in the FIFO after the client's requests.
    void addClientGone(std::function<void(NimContext &, int client)> fn);

    bool hasOperation(const std::string &op) const { return m_ops.count(op) != 0; }
    bool isRegistration(const std::string &op) const { return m_registrations.count(op) != 0; }
    // The library ("nim" or "nim_chatroom") an operation or event belongs to.
    std::string libraryOf(const std::string &op) const;

    // A client of another program (the local server's connections): it
    // registers its callbacks and gets answers through sinks, as the program
    // does. dropClient leaves its rooms, signs it out and forgets it.
    int addRemoteClient();
    void dropClient(int client);

    // A request of a client; returns the immediate result (false when
    // refused, unknown, or dropped before Init). A caller that keeps its own
    // log passes why: the reason for a drop before Init goes there, not to
    // the service's log.
    bool request(NimRequest req, std::string *why = nullptr);
    // Records a call that needs nothing of the service (the tools).
    void record(int client, const std::string &op, const Json::Value &args);
    // A scripted event: fn runs on the worker, in the FIFO, under the lock.
    void post(std::function<void(NimContext &)> fn, int delayMs = 0);
    // Runs fn under the lock at once (scripts reading or seeding state).
    void locked(const std::function<void(NimState &)> &fn);

    // Scripting.
    void reset();
    bool loadDemoData();
    void setNextResult(const std::string &op, int code, int times);
    void setSteps(const std::string &op, const NimSteps &steps);
    void refuse(const std::string &op, int times);
    void setDelay(const std::string &op, int ms);
    // Every delayed task falls due at once, in the order it was asked: a
    // delay long enough to hold answers back for as long as a test needs,
    // then let go when the test says.
    void releaseDelayed();
    // fn runs once, on the requesting thread, when the next request of op has
    // been made and before its task joins the FIFO: where another thread's
    // request can slip in ahead of it.
    void setBeforeQueued(const std::string &op, std::function<void()> fn);
    void setClock(std::function<int64_t()> clock);
    std::vector<NimCall> calls() const;
    void clearCalls();
    // The request log is for tests; a long-running host switches it off.
    void setCallLog(bool on);
    int addPeer(const std::string &accid, int clientType);

    // Waiting that keeps the caller's event loop running.
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs);
    bool waitIdle(int timeoutMs);

    NimFileHost &fileHost();
    bool workerRunning() const;
    // Stops the worker and the file host, delivering posted events on the
    // calling thread meanwhile; the next request starts them again.
    void shutdown();

private:
    NimService();
    friend class NimContext;
    class Worker;
    struct Delayed {
        int64_t due; // steady clock, ms
        uint64_t order;
        std::function<void()> task;
        int client;          // a request's client and library, for a Cleanup's fence; -1 for other tasks
        std::string library;
    };

    // A fence task first moves the client's delayed tasks of the library into the FIFO.
    void postTask(std::function<void()> task, int delayMs, int client = -1, const std::string &library = std::string(),
                  bool fence = false);
    void deliver(std::vector<NimContext::Delivery> &deliveries, quint64 epoch);
    void runRequest(NimRequest req, const NimOperation *op, std::vector<NimContext::Delivery> early, quint64 epoch);
    int64_t nowLocked() const;

    std::map<std::string, NimOperation> m_ops; // filled in the constructor only
    std::vector<NimDemoSection> m_demoSections;
    std::vector<std::function<void(NimContext &, int)>> m_clientGone;
    std::set<std::string> m_registrations;

    mutable std::mutex m_mutex; // the service lock
    NimState m_state;
    std::vector<NimCall> m_calls;
    bool m_keepCalls = true;
    std::map<std::string, std::deque<int>> m_results;
    std::map<std::string, NimSteps> m_steps;
    std::map<std::string, int> m_refusals;
    std::map<std::string, int> m_delays;
    std::map<std::string, std::function<void()>> m_beforeQueued;
    std::function<int64_t()> m_clock;

    // The FIFO and the worker's start and stop. Plain std primitives, so that
    // every hand-over between threads is visible to the thread sanitizer.
    mutable std::mutex m_queueMutex;
    std::condition_variable m_queueWake;
    std::deque<std::function<void()>> m_queue;
    std::vector<Delayed> m_delayed;
    uint64_t m_delayedOrder = 0;
    int m_running = 0; // tasks being run
    Worker *m_worker = nullptr;
    std::atomic<quint64> m_epoch{1}; // bumped by reset and shutdown: older tasks do nothing

    std::unique_ptr<NimFileHost> m_fileHost;
};

// Registration of each area's operations and demo sections.
void registerClientRules(NimService &service);
void registerUserRules(NimService &service);
void registerNosRules(NimService &service);
void registerChatRoomRules(NimService &service);
void registerImRules(NimService &service); // friends, talk, system messages, sessions, teams

} // namespace nim
