/*
 * Implements the service's request pipeline: request logs and scripts a call under the service
 * lock, runs its immediate part and posts the rest to one worker thread; runRequest runs prepare
 * without the lock, process under it, and deliver hands the collected answers and events to sinks
 * or peer inboxes with no lock held. Two locks split the work: m_mutex guards the state and the
 * scripting, m_queueMutex the FIFO, the delayed list and the worker. An epoch, bumped by reset and
 * shutdown, turns older tasks and deliveries into nothing, and per-library generations drop what
 * belongs to a cleaned-up session.
 */
#include "platform/nim/service/NimService.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimFileHost.h"

#include <json/json.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <exception>

static void initDemoResource()
{
    Q_INIT_RESOURCE(nim_demo);
}

namespace nim {

const char *const kLibraryIm = "nim";
const char *const kLibraryChatRoom = "nim_chatroom";

namespace {

// Atomic so that existing() may read it from any thread while instance() sets it.
std::atomic<NimService *> g_service{nullptr};

// Monotonic milliseconds for delayed tasks' due times: neither wall-clock changes nor setClock
// move them.
int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Runs the FIFO until told to stop. A task that was running when the stop
// came is finished first (it may be blocked delivering to the GUI thread).
class NimService::Worker : public QThread
{
public:
    explicit Worker(NimService &service) : m_service(service) { setObjectName(QStringLiteral("nim-service")); }
    bool stop = false; // guarded by the queue mutex

protected:
    void run() override
    {
        NimService &s = m_service;
        // The queue lock is held except while a task runs, so postTask, waitIdle and shutdown see
        // the queues and m_running consistently.
        std::unique_lock<std::mutex> lock(s.m_queueMutex);
        while (!stop) {
            const int64_t now = steadyMs();
            // Delayed tasks that are due join the FIFO, earliest first.
            std::sort(s.m_delayed.begin(), s.m_delayed.end(), [](const Delayed &a, const Delayed &b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            while (!s.m_delayed.empty() && s.m_delayed.front().due <= now) {
                s.m_queue.push_back(std::move(s.m_delayed.front().task));
                s.m_delayed.erase(s.m_delayed.begin());
            }
            if (!s.m_queue.empty()) {
                std::function<void()> task = std::move(s.m_queue.front());
                s.m_queue.pop_front();
                // Counted while the lock is released, so waitIdle does not report idle between the
                // pop and the end of the task.
                ++s.m_running;
                // Unlocked while the task runs: the task may post more tasks (postTask takes this
                // lock) and shutdown may set stop meanwhile.
                lock.unlock();
                task();
                lock.lock();
                --s.m_running;
                continue;
            }
            // Nothing due: sleep until postTask notifies or the earliest delayed task falls due; a
            // spurious wake just goes round the loop again.
            if (s.m_delayed.empty())
                s.m_queueWake.wait(lock);
            else
                s.m_queueWake.wait_for(lock, std::chrono::milliseconds(s.m_delayed.front().due - now));
        }
    }

private:
    NimService &m_service;
};

// ---------------------------------------------------------------- context

int64_t NimContext::now() const
{
    return m_service.nowLocked();
}

void NimContext::answer(const NimRequest &req, const std::string &json)
{
    // The request's own generation and sink travel with the answer, so a Cleanup made between
    // request and delivery makes deliver drop it.
    m_out->push_back(Delivery{req.client, req.library, req.generation, req.op, json, req.sink});
}

void NimContext::event(int client, const std::string &kind, const std::string &json)
{
    NimClientState *c = m_state.client(client);
    if (!c)
        return;
    // Events carry served, not generation: until the library's Cleanup has had its turn on the
    // worker, served is still the old session's, so deliver drops what the worker made for that
    // session.
    const std::string library = m_service.libraryOf(kind);
    m_out->push_back(Delivery{client, library, c->library(library).served, kind, json, JsonSink()});
}

// ---------------------------------------------------------------- service

NimService &NimService::instance()
{
    // Never destroyed: callbacks and threads may still reach it while the
    // process exits.
    static NimService *service = [] {
        // g_service is set only after the constructor, with its rule registrations and demo load,
        // has returned, so existing() stays null until then.
        auto *s = new NimService;
        g_service = s;
        return s;
    }();
    return *service;
}

NimService *NimService::existing()
{
    return g_service.load();
}

NimService::NimService() : m_fileHost(new NimFileHost)
{
    initDemoResource();
    // A fresh device id per process for the program's client; reset keeps it.
    m_state.program().deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // Rules register before loadDemoData, because the demo sections they add are what reads the
    // demo data.
    registerClientRules(*this);
    registerUserRules(*this);
    registerNosRules(*this);
    registerChatRoomRules(*this);
    registerImRules(*this);
    loadDemoData();
}

void NimService::addOperation(const std::string &op, NimOperation operation)
{
    // A second operation under the same name replaces the first.
    m_ops[op] = std::move(operation);
}

void NimService::addRegistration(const std::string &name, const std::string &library)
{
    m_registrations.insert(name);
    NimOperation op;
    op.library = library;
    // Needs no worker: the sink is stored or dropped at request time, and with no prepare, process
    // or cleanup, request queues nothing; request has already checked that req.client exists.
    op.immediate = [name](NimContext &ctx, NimRequest &req) {
        NimLibraryState &state = ctx.state().client(req.client)->library(req.library);
        if (req.sink)
            state.sinks[name] = req.sink;
        else
            state.sinks.erase(name);
        return true;
    };
    addOperation(name, op);
}

void NimService::addDemoSection(NimDemoSection reader)
{
    m_demoSections.push_back(std::move(reader));
}

void NimService::addClientGone(std::function<void(NimContext &, int)> fn)
{
    m_clientGone.push_back(std::move(fn));
}

int NimService::addRemoteClient()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Remote clients and peers draw ids from the same counter, nextClientId.
    const int id = m_state.nextClientId++;
    NimClientState &c = m_state.clients[id];
    c.id = id;
    c.remote = true;
    c.deviceId = "remote-" + std::to_string(id);
    return id;
}

void NimService::dropClient(int client)
{
    // The epoch is taken now: deliver drops the hooks' deliveries once a reset or shutdown has
    // moved it.
    const quint64 epoch = m_epoch.load();
    postTask([this, client, epoch] {
        std::vector<NimContext::Delivery> out;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_state.client(client))
                return;
            NimContext ctx(*this, m_state, &out);
            // Each area's gone hook still sees the client; it is erased only after all of them
            // ran.
            for (const auto &fn : m_clientGone)
                fn(ctx, client);
            m_state.clients.erase(client);
        }
        deliver(out, epoch);
    }, 0);
}

std::string NimService::libraryOf(const std::string &op) const
{
    auto it = m_ops.find(op);
    // Unknown names fall back to the IM library.
    return it == m_ops.end() ? std::string(kLibraryIm) : it->second.library;
}

int64_t NimService::nowLocked() const
{
    // m_clock is guarded by m_mutex, which every caller of nowLocked holds.
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

void NimService::record(int client, const std::string &op, const Json::Value &args)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_keepCalls)
        m_calls.push_back(NimCall{client, op, json::write(args), QThread::currentThreadId()});
}

bool NimService::request(NimRequest req, std::string *why)
{
    // m_ops is filled only in the constructor, so it is read here without the lock.
    auto opIt = m_ops.find(req.op);
    const NimOperation *op = opIt == m_ops.end() ? nullptr : &opIt->second;
    std::vector<NimContext::Delivery> early;
    int delay = 0;
    quint64 epoch = 0;
    std::function<void()> beforeQueued;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Logged before any check, so refused and dropped calls appear in the log too.
        if (m_keepCalls)
            m_calls.push_back(NimCall{req.client, req.op, json::write(req.args), QThread::currentThreadId()});
        NimClientState *client = m_state.client(req.client);
        if (!client)
            return false;
        if (!op) {
            qWarning("nim: %s is not served, dropped", req.op.c_str());
            return false;
        }
        if (op->needsInit && !client->initialised(op->library)) {
            if (why)
                *why = "before init";
            else
                qWarning("nim: %s before init, dropped", req.op.c_str());
            return false;
        }
        auto refused = m_refusals.find(req.op);
        // A refusal is used up by this request, and the op's entry goes when its count reaches
        // zero; a refused request takes no scripted result or steps.
        if (refused != m_refusals.end() && refused->second > 0) {
            if (--refused->second == 0)
                m_refusals.erase(refused);
            return false;
        }
        req.library = op->library;
        req.remote = client->remote;
        // Taken before immediate runs: whatever immediate changes, the request keeps the
        // generation it was made in.
        req.generation = client->library(op->library).generation;
        auto result = m_results.find(req.op);
        // Scripted results form a queue per op, one code taken per request; steps are one set,
        // taken whole by the next request.
        if (result != m_results.end() && !result->second.empty()) {
            req.hasScriptedResult = true;
            req.scriptedResult = result->second.front();
            result->second.pop_front();
        }
        auto steps = m_steps.find(req.op);
        if (steps != m_steps.end()) {
            req.hasScriptedSteps = true;
            req.scriptedSteps = steps->second;
            m_steps.erase(steps);
        }
        NimContext ctx(*this, m_state, &early);
        // A false immediate refuses the request after it took its scripted result and steps; the
        // deliveries it collected are discarded.
        if (op->immediate && !op->immediate(ctx, req))
            return false;
        auto d = m_delays.find(req.op);
        delay = d == m_delays.end() ? 0 : d->second;
        auto hook = m_beforeQueued.find(req.op);
        if (hook != m_beforeQueued.end()) {
            beforeQueued = std::move(hook->second);
            m_beforeQueued.erase(hook);
        }
        epoch = m_epoch.load();
    }
    // Runs without the lock and before posting, so another thread's request can queue ahead of
    // this one.
    if (beforeQueued)
        beforeQueued();
    // Only an immediate part and no early deliveries, as for a registration: nothing to queue.
    if (!op->prepare && !op->process && !op->cleanup && early.empty())
        return true;
    const int client = req.client;
    // The op pointer stays valid on the worker because m_ops is not changed after the constructor.
    auto task = [this, req, op, early, epoch]() mutable { runRequest(std::move(req), op, std::move(early), epoch); };
    // A Cleanup's turn must come before anything the client asks after it.
    postTask(std::move(task), op->cleanup ? 0 : delay, client, op->library, op->cleanup);
    return true;
}

void NimService::runRequest(NimRequest req, const NimOperation *op, std::vector<NimContext::Delivery> early,
                            quint64 epoch)
{
    // A reset or shutdown since the request was made: the task does nothing, not even the early
    // deliveries.
    if (epoch != m_epoch.load())
        return;
    // Deliveries made by immediate go out before prepare and process run.
    deliver(early, epoch);
    if (!op->process && !op->cleanup)
        return;
    // No lock here: slow file work does not block requests, and its result reaches process through
    // req (the upload's stored_url).
    if (op->prepare)
        op->prepare(*this, req);
    std::vector<NimContext::Delivery> out;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        NimClientState *client = m_state.client(req.client);
        // Checked again under the lock: the client may have been dropped, or the epoch moved,
        // while prepare ran.
        if (!client || epoch != m_epoch.load())
            return;
        NimLibraryState &library = client->library(req.library);
        // A request made before its library's Cleanup is processed only when
        // it outlives it and the Cleanup's turn has not come yet (one queued
        // behind that turn would put the member back into rooms he has just
        // left); the events and answers it makes for the client carry the
        // old generation and are dropped.
        const bool current = library.generation == req.generation;
        // Example: a request made at generation 3, with a Cleanup made after it: before the
        // Cleanup's turn served is at most 3, so an outliving request is processed; after it
        // served is 4 and the request is skipped.
        const bool beforeCleanupTurn = library.served <= req.generation;
        NimContext ctx(*this, m_state, &out);
        if (op->process && (current || op->cleanup || (op->outlivesCleanup && beforeCleanupTurn)))
            op->process(ctx, req);
        // The old session ends here: what the worker makes from now on is for the next one.
        if (op->cleanup)
            library.served = std::max(library.served, req.generation + 1);
    }
    deliver(out, epoch);
}

void NimService::post(std::function<void(NimContext &)> fn, int delayMs)
{
    const quint64 epoch = m_epoch.load();
    postTask([this, fn, epoch] {
        // Scripted events posted before a reset or shutdown are skipped whole.
        if (epoch != m_epoch.load())
            return;
        std::vector<NimContext::Delivery> out;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            NimContext ctx(*this, m_state, &out);
            // fn runs holding m_mutex, which is not recursive: calling request, locked or another
            // locking method from it would block forever; it works through ctx.
            fn(ctx);
        }
        deliver(out, epoch);
    }, delayMs);
}

void NimService::locked(const std::function<void(NimState &)> &fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    fn(m_state);
}

void NimService::deliver(std::vector<NimContext::Delivery> &deliveries, quint64 epoch)
{
    // One delivery at a time: the lock is taken to check it and find the sink, then released
    // before the sink runs, so a callback may make new requests.
    for (NimContext::Delivery &d : deliveries) {
        JsonSink sink;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A reset or shutdown midway stops the rest of the batch, not only this delivery.
            if (epoch != m_epoch.load())
                return;
            NimClientState *client = m_state.client(d.client);
            // Answers and events of a session that a Cleanup ended are dropped here, and so is
            // everything for a client that is gone.
            if (!client || client->library(d.library).generation != d.generation)
                continue;
            if (client->peer) {
                // Peers have no callbacks: the kind and JSON wait in their inbox for the script to
                // read.
                client->inbox.push_back(NimInboxEntry{d.kind, d.json});
                continue;
            }
            // An answer carries its request's sink; an event looks up the callback registered
            // under its kind now, so a registration replaced meanwhile receives it.
            if (d.sink) {
                sink = d.sink;
            } else {
                const NimLibraryState &library = client->library(d.library);
                auto it = library.sinks.find(d.kind);
                if (it != library.sinks.end())
                    sink = it->second;
            }
        }
        // No callback registered: the event is lost, not kept.
        if (!sink)
            continue;
        try {
            sink(d.json);
        } catch (const std::exception &e) {
            qWarning("nim: a callback of %s threw: %s", d.kind.c_str(), e.what());
        } catch (...) {
            qWarning("nim: a callback of %s threw", d.kind.c_str());
        }
    }
}

void NimService::postTask(std::function<void()> task, int delayMs, int client, const std::string &library,
                          bool fence)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // Example: delayed tasks of this client and library with orders 5 and 2 move into the FIFO as
    // 2 then 5, ahead of the Cleanup's own task; other clients' delayed tasks keep their due
    // times.
    if (fence) {
        // What the client asked of the library before, in the order it asked.
        auto mine = std::stable_partition(m_delayed.begin(), m_delayed.end(), [&](const Delayed &d) {
            return d.client != client || d.library != library;
        });
        std::sort(mine, m_delayed.end(), [](const Delayed &a, const Delayed &b) { return a.order < b.order; });
        for (auto it = mine; it != m_delayed.end(); ++it)
            m_queue.push_back(std::move(it->task));
        m_delayed.erase(mine, m_delayed.end());
    }
    if (delayMs > 0)
        m_delayed.push_back(Delayed{steadyMs() + delayMs, m_delayedOrder++, std::move(task), client, library});
    else
        m_queue.push_back(std::move(task));
    // The worker starts on the first task, and again on the first one after shutdown cleared it.
    if (!m_worker) {
        m_worker = new Worker(*this);
        m_worker->start();
    }
    m_queueWake.notify_all();
}

bool NimService::workerRunning() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // isFinished tells a worker that has left run from one still looping.
    return m_worker && !m_worker->isFinished();
}

void NimService::shutdown()
{
    Worker *worker = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // The epoch moves with the queues cleared, so a task already running drops its remaining
        // deliveries.
        ++m_epoch;
        m_queue.clear();
        m_delayed.clear();
        worker = m_worker;
        m_worker = nullptr;
        if (worker)
            worker->stop = true;
        m_queueWake.notify_all();
    }
    if (worker) {
        // The worker may be blocked delivering to an object of this thread:
        // keep delivering posted events until it has ended.
        while (!worker->wait(10))
            QCoreApplication::sendPostedEvents();
        {
            // The worker left its loop holding this lock last: taking it
            // orders its end before the deletion.
            std::lock_guard<std::mutex> lock(m_queueMutex);
        }
        delete worker;
    }
    {
        // A Cleanup whose turn was dropped with the queue still ends its session.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto &client : m_state.clients) {
            for (auto &library : client.second.libraries)
                library.second.served = library.second.generation;
        }
    }
    // Stopped only after the worker has ended, so no prepare is still copying a file.
    m_fileHost->stop();
}

bool NimService::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Polls every millisecond while processing the caller's events, so what the worker hands to
    // this thread's objects gets through; at the timeout the condition is checked once more.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
    return true;
}

bool NimService::waitIdle(int timeoutMs)
{
    return waitUntil(
        [this] {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            // Idle means nothing queued, nothing delayed and no task between pop and finish; a
            // delayed task keeps it waiting until it runs or the timeout passes.
            return m_queue.empty() && m_delayed.empty() && m_running == 0;
        },
        timeoutMs);
}

NimFileHost &NimService::fileHost()
{
    return *m_fileHost;
}

// ---------------------------------------------------------------- scripting

void NimService::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tasks already queued stay in the FIFO, but the queued requests and scripted events then do
    // nothing.
    ++m_epoch;
    // The program's client stays the same one, with newer generations, so
    // that nothing still queued from before reaches it.
    std::map<std::string, NimLibraryState> libraries;
    for (const auto &entry : m_state.program().libraries) {
        NimLibraryState &library = libraries[entry.first];
        // Example: the program's library at generation 2 comes back at 3 with served 3, so an
        // answer still queued with 2 is dropped while new requests carry 3.
        library.generation = entry.second.generation + 1;
        library.served = library.generation;
    }
    const std::string deviceId = m_state.program().deviceId;
    // Other clients, peers and all data go with the old state; the demo data is not loaded again
    // here.
    m_state = NimState();
    NimClientState &program = m_state.program();
    program.libraries = libraries;
    program.deviceId = deviceId;
    m_calls.clear();
    m_results.clear();
    m_steps.clear();
    m_refusals.clear();
    m_delays.clear();
    m_beforeQueued.clear();
    m_clock = nullptr;
    m_fileHost->useTemporaryStore();
}

bool NimService::loadDemoData()
{
    // Every registered section reads the same root into fresh data; one broken section rejects the
    // whole text and leaves out unchanged.
    auto read = [this](const QByteArray &text, NimData *out) {
        Json::Value root;
        if (!json::parseObject(text.toStdString(), &root))
            return false;
        NimData data;
        for (const NimDemoSection &section : m_demoSections) {
            if (!section(root, data))
                return false;
        }
        *out = std::move(data);
        return true;
    };
    NimData data;
    bool fromFile = false;
    // A nim-demo.json in the working directory wins over the built-in resource; one that cannot be
    // opened or read falls back to the resource with a warning.
    QFile local(QStringLiteral("nim-demo.json"));
    if (local.exists()) {
        if (local.open(QIODevice::ReadOnly) && read(local.readAll(), &data))
            fromFile = true;
        else
            qWarning("nim: nim-demo.json is not usable; the built-in demo data is used");
    }
    if (!fromFile) {
        QFile builtIn(QStringLiteral(":/nim/nim-demo.json"));
        if (!builtIn.open(QIODevice::ReadOnly) || !read(builtIn.readAll(), &data)) {
            qWarning("nim: the built-in demo data is not usable");
            return false;
        }
    }
    // Only fully read data replaces the state; true only when it came from the file, false for the
    // built-in data or a failure.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.data = std::move(data);
    return fromFile;
}

void NimService::setNextResult(const std::string &op, int code, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Appends: the codes queue up behind those not yet taken, one per request; times of zero or
    // less adds none.
    for (int i = 0; i < times; ++i)
        m_results[op].push_back(code);
}

void NimService::setSteps(const std::string &op, const NimSteps &steps)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any steps not yet taken.
    m_steps[op] = steps;
}

void NimService::refuse(const std::string &op, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Adds to a count not yet used up.
    m_refusals[op] += times;
}

void NimService::setDelay(const std::string &op, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A delay of zero or less removes the op's delay.
    if (ms > 0)
        m_delays[op] = ms;
    else
        m_delays.erase(op);
}

void NimService::releaseDelayed()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Due 0 makes every delayed task due at the worker's next pass, whose sort then keeps them
        // in the order they were posted.
        for (Delayed &d : m_delayed)
            d.due = 0;
    }
    m_queueWake.notify_all();
}

void NimService::setBeforeQueued(const std::string &op, std::function<void()> fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty fn clears the hook.
    if (fn)
        m_beforeQueued[op] = std::move(fn);
    else
        m_beforeQueued.erase(op);
}

void NimService::setClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(clock);
}

std::vector<NimCall> NimService::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void NimService::setCallLog(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Switching the log off also drops what it holds.
    m_keepCalls = on;
    if (!on)
        m_calls.clear();
}

void NimService::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

int NimService::addPeer(const std::string &accid, int clientType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A peer registers no sinks: deliver puts its answers and events in its inbox.
    const int id = m_state.nextClientId++;
    NimClientState &peer = m_state.clients[id];
    peer.id = id;
    peer.peer = true;
    peer.clientType = clientType;
    peer.accid = accid;
    peer.deviceId = "peer-" + std::to_string(id);
    return id;
}

} // namespace nim
