// The program's side of the IM service hosted by the local server: requests
// and their answers, the public functions and the seam the nim /
// nim_chatroom functions reach. Events and callbacks, the connection and
// the reconnect are in RemoteDelivery.cpp, RemoteLink.cpp and
// RemoteReconnect.cpp; RemoteServiceParts.h holds what they share.

#include "platform/nim/remote/RemoteServiceParts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#include <future>

namespace nim {

namespace {

// What ties a message send to its acknowledgement: the kind of the
// acknowledgement, the peer or room, and the message's client id, read as
// the service reads them (an unreadable room message is acknowledged with
// an empty id).
std::string ackKey(const std::string &kind, const std::string &to, const std::string &clientMsgId)
{
    return kind + '\n' + to + '\n' + clientMsgId;
}

std::string sendKey(const std::string &op, const Json::Value &args)
{
    std::string to;
    std::string id;
    const Json::Value &msg = args["msg"];
    if (op == kTalkSendOp) {
        json::get(msg, "to_accid", &to, false);
        json::get(msg, "client_msg_id", &id, false);
        return ackKey(kRegSendAck, to, id);
    }
    int64_t room = 0;
    json::get(args, "room_id", &room);
    nim_chatroom::ChatRoomMessage m;
    if (nim_chatroom::ChatRoomMessage::FromJsonValue(msg, &m))
        id = m.client_msg_id;
    return ackKey(kRoomRegSendAck, std::to_string(room), id);
}

std::string acknowledgedKey(const std::string &kind, const std::string &text)
{
    Json::Value v;
    if (!json::parseObject(text, &v))
        return std::string();
    std::string to;
    std::string id;
    if (kind == kRegSendAck) {
        json::get(v, "talk_id", &to, false);
        json::get(v, "client_msg_id", &id, false);
        return ackKey(kind, to, id);
    }
    int64_t room = 0;
    json::get(v, "room_id", &room);
    json::get(v["msg"], "client_msg_id", &id, false);
    return ackKey(kind, std::to_string(room), id);
}

} // namespace

bool RemoteService::Impl::request(NimRequest req)
{
    const std::string lib = libraryOfName(req.op);
    std::unique_lock<std::mutex> lock(m);
    if (stopping)
        return false;
    const bool usable = link != Link::Down;
    if (isRegistrationName(req.op)) {
        if (req.sink)
            sinks[lib][req.op] = req.sink;
        else
            sinks[lib].erase(req.op);
        if (usable)
            enqueueLocked(req.sink ? nextId++ : 0, req.op, req.args);
        return true;
    }
    if (req.op == kInitIm || req.op == kInitRoom) {
        initArgs[lib] = req.args;
        if (usable)
            enqueueLocked(0, req.op, req.args);
        return true;
    }
    if (req.op == kCleanupIm || req.op == kCleanupRoom) {
        ++generation[lib];
        sinks[lib].clear();
        initArgs.erase(lib);
        forgetLocked(lib);
        if (lib == kLibraryIm) {
            hasLogin = false;
            heldTokens.clear();
        } else {
            rooms.clear();
        }
        if (usable) {
            // Whatever the server sent for the old session before it saw
            // this is dropped up to its answer.
            const std::int64_t id = nextId++;
            fence[lib] = id;
            enqueueLocked(id, req.op, req.args);
        }
        return true;
    }
    if (req.op == kLogoutOp)
        hasLogin = false;
    if (req.op == kRoomExitOp) {
        int64_t room = 0;
        json::get(req.args, "room_id", &room);
        rooms.erase(room);
    }
    if (req.op == kRoomEnterOp && (usable || reloginWaitsLocked())) {
        // Wanted from now on: an entry lost with the link, or asked for while
        // it is down, is made by the re-login instead, as the user's own
        // until an answer lets him in (also in a room he was in: this entry
        // is his).
        int64_t room = 0;
        if (json::get(req.args, "room_id", &room)) {
            Wanted &wanted = rooms[room];
            wanted.want = RoomWant::Asked;
            if (usable)
                ++wanted.written;
        }
        if (!usable)
            return true;
    }
    if (req.op == kRoomTokenOp && !usable && req.sink && reloginWaitsLocked()) {
        // An entry's token asked for while the link is down (a renewed
        // entry) waits for the link, as the login does.
        heldTokens.push_back(std::move(req));
        return true;
    }
    if (req.op == kLoginOp) {
        // Each sign-in the program makes has a mark of its own, which its
        // re-logins carry: the service tells them from a newer sign-in of
        // the account on another machine.
        signIn = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        signInTaken = false;
        req.args["sign_in"] = signIn;
        loginArgs = req.args;
        hasLogin = true;
        if (!usable) {
            // Signed in once the link is back (through the relogin callback).
            LoginRes res;
            res.res_code = kNIMResConnectionError;
            res.login_step = 1;
            if (req.sink)
                deliverLocked(Delivery{lib, generation[lib], std::string(), req.sink, res.ToJson()});
            return true;
        }
    }
    Pending asked;
    if (req.sink) {
        Json::Value kept;
        if (lib == kLibraryChatRoom)
            kept = req.args["room_id"];
        else if (req.op == kLoginOp)
            kept = signIn;
        asked = Pending{req.op, lib, generation[lib], req.sink, std::move(kept), true};
    }
    if (!usable) {
        // Nothing will write it: it is answered now, as at a loss (a send
        // acknowledged as failed, a request with a sink with the connection
        // error), so that no asker waits for an answer that cannot come.
        if (req.sink) {
            qWarning("nim: %s while the IM link is down, answered as failed", req.op.c_str());
            failLocked(asked);
        } else {
            failSendLocked(req.op, req.args);
        }
        return false;
    }
    std::int64_t id = 0;
    if (req.sink) {
        id = nextId++;
        pending[id] = std::move(asked);
    } else if (req.op == kTalkSendOp || req.op == kRoomSendOp) {
        // Sent without an id (its answer is the acknowledgement event): kept
        // under one that never goes on the wire.
        const std::int64_t key = nextId++;
        unacked.emplace(sendKey(req.op, req.args), key);
        pending[key] = Pending{req.op, lib, generation[lib], JsonSink(), req.args, true};
    }
    enqueueLocked(id, req.op, std::move(req.args));
    return true;
}

// Whether the link's replay of the program's newest sign-in is on its way.
bool RemoteService::Impl::replayingSignInLocked() const
{
    for (const auto &entry : pending) {
        const Pending &p = entry.second;
        if (p.op == kLoginOp && !p.answerOnLoss && p.args.isString() && p.args.asString() == signIn)
            return true;
    }
    return false;
}

// Whether the next connection signs in again and enters the rooms.
bool RemoteService::Impl::reloginWaitsLocked() const
{
    return hasLogin && initArgs.count(kLibraryIm) && initArgs.count(kLibraryChatRoom);
}

// A message send that will not be carried out is acknowledged as failed.
void RemoteService::Impl::failSendLocked(const std::string &op, const Json::Value &args, int code)
{
    const Json::Value &msg = args["msg"];
    if (op == kTalkSendOp) {
        SendMessageArc ack;
        json::get(msg, "to_accid", &ack.talk_id, false);
        json::get(msg, "client_msg_id", &ack.client_msg_id, false);
        ack.rescode = code;
        deliverLocked(Delivery{kLibraryIm, generation[kLibraryIm], kRegSendAck, JsonSink(), ack.ToJson()});
    } else if (op == kRoomSendOp) {
        Json::Value ack(Json::objectValue);
        int64_t room = 0;
        json::get(args, "room_id", &room);
        ack["room_id"] = Json::Int64(room);
        ack["error_code"] = code;
        ack["msg"] = msg.isObject() ? msg : Json::Value(Json::objectValue);
        deliverLocked(Delivery{kLibraryChatRoom, generation[kLibraryChatRoom], kRoomRegSendAck, JsonSink(),
                               json::write(ack)});
    } else {
        qWarning("nim: %s while the IM link is down, not sent", op.c_str());
    }
}

// An accepted request that will not be carried out (its link is gone: the
// connection error; the service refused it: its code): a send is
// acknowledged as failed, a request with a sink answered with the code (a
// login at its first step, as one made while the link is down).
void RemoteService::Impl::failLocked(const Pending &p, int code)
{
    if (!p.sink) {
        failSendLocked(p.op, p.args, code);
        return;
    }
    std::string text;
    if (p.op == kLoginOp) {
        LoginRes res;
        res.res_code = code;
        res.login_step = 1;
        text = res.ToJson();
    } else {
        Json::Value v(Json::objectValue);
        v["res_code"] = code;
        if (p.op == kNosUploadOp)
            v["url"] = "";
        if (p.library == kLibraryChatRoom) {
            v["room_id"] = p.args;
            v["error_code"] = code;
        }
        text = json::write(v);
    }
    deliverLocked(Delivery{p.library, p.generation, std::string(), p.sink, std::move(text)});
}

// The link is lost: what it accepted and did not answer is answered now, in
// the order it was accepted. Its replies can no longer come (the lost
// connection's reads end with the loss), so each gets this answer only.
void RemoteService::Impl::failAcceptedLocked()
{
    for (const auto &entry : pending) {
        if (entry.second.answerOnLoss)
            failLocked(entry.second);
    }
    pending.clear();
    unacked.clear();
}

// A send's acknowledgement came: it is answered by it, never again.
void RemoteService::Impl::acknowledgedLocked(const std::string &kind, const std::string &text)
{
    const std::string key = acknowledgedKey(kind, text);
    auto it = unacked.lower_bound(key); // the first of its key: the service answers in order
    if (it == unacked.end() || it->first != key)
        return;
    pending.erase(it->second);
    unacked.erase(it);
}

// Messages and system messages the link read: the program has them. The
// service hears so at once; what it has not answered when the link is lost
// goes with the re-login instead.
void RemoteService::Impl::confirmReceivedLocked(const std::string &kind, const std::string &text)
{
    std::vector<std::pair<NimDelivery, Json::Value>> got;
    if (kind == kRegSysmsg) {
        SysMessage m;
        if (SysMessage::Parse(text, &m) && m.msg_id > 0)
            got.emplace_back(NimDelivery{NimDelivery::Sysmsg, m.msg_id}, receivedEntry(m));
    } else {
        std::list<IMMessage> messages;
        if (kind == kRegReceive) {
            IMMessage m;
            if (IMMessage::Parse(text, &m))
                messages.push_back(m);
        } else {
            IMMessageList batch;
            if (IMMessageList::Parse(text, &batch))
                messages = std::move(batch.list);
        }
        for (const IMMessage &m : messages) {
            if (m.msg_id > 0)
                got.emplace_back(NimDelivery{NimDelivery::Message, m.msg_id}, receivedEntry(m));
        }
    }
    if (got.empty())
        return;
    Json::Value args(Json::objectValue);
    Json::Value &list = args["msgs"] = Json::Value(Json::arrayValue);
    std::vector<NimDelivery> confirmed;
    for (const auto &entry : got) {
        list.append(entry.second);
        unconfirmedReceived[entry.first] = entry.second;
        confirmed.push_back(entry.first);
    }
    const std::int64_t id = nextId++;
    JsonSink answered = [this, confirmed](const std::string &answer) {
        Json::Value v;
        int code = 0;
        if (!json::parseObject(answer, &v) || !json::get(v, "res_code", &code) || code != kNIMResSuccess)
            return; // lost with its link: the re-login names them
        std::lock_guard<std::mutex> lock(m);
        for (const NimDelivery &done : confirmed)
            unconfirmedReceived.erase(done);
    };
    pending[id] = Pending{kTalkReceived, kLibraryIm, generation[kLibraryIm], std::move(answered), Json::Value(), true};
    enqueueLocked(id, kTalkReceived, std::move(args));
}

// A library's Cleanup: what is still on its way to the old session is dropped.
void RemoteService::Impl::forgetLocked(const std::string &library)
{
    if (library == kLibraryIm)
        unconfirmedReceived.clear();
    for (auto it = pending.begin(); it != pending.end();)
        it = it->second.library == library ? pending.erase(it) : std::next(it);
    for (auto it = unacked.begin(); it != unacked.end();)
        it = pending.count(it->second) ? std::next(it) : unacked.erase(it);
}

void RemoteService::Impl::enqueueLocked(std::int64_t id, const std::string &op, Json::Value args)
{
    std::lock_guard<std::mutex> lock(sendMutex);
    sendQueue.push_back(Outgoing{id, op, std::move(args), linkSerial});
    sendWake.notify_all();
}

void RemoteService::Impl::onFrame(const std::string &body)
{
    wire::ServerMessage msg;
    if (!wire::decodeServerMessage(body, &msg)) {
        lost("an unreadable frame");
        return;
    }
    if (msg.kind == wire::ServerMessage::Event && msg.name == wire::kHelloKind) {
        onHello(msg.json);
        return;
    }
    std::lock_guard<std::mutex> lock(m);
    if (msg.kind == wire::ServerMessage::Event) {
        const std::string lib = libraryOfName(msg.name);
        if (fence.count(lib))
            return;
        // Kicked out (a newer sign-in of the account took over): the
        // session is signed out and the next connection signs in no more.
        // Frames come in order, so one read before the service took the
        // newest sign-in was about an older session of this program; but
        // one read while the link's replay of the newest is on its way is
        // the service's refusal of it (it took that sign-in, the answer was
        // lost with the link, and a newer one replaced it): nothing else is
        // signed in on a new connection before its replay.
        if (msg.name == kRegKickout && (signInTaken || replayingSignInLocked())) {
            hasLogin = false;
            heldTokens.clear();
        }
        if (msg.name == kRegSendAck || msg.name == kRoomRegSendAck)
            acknowledgedLocked(msg.name, msg.json);
        if (msg.name == kRegReceive || msg.name == kRegReceiveBatch || msg.name == kRegSysmsg)
            confirmReceivedLocked(msg.name, msg.json);
        trackRoomsLocked(msg.name, msg.json);
        deliverLocked(Delivery{lib, generation[lib], msg.name, JsonSink(), msg.json});
        return;
    }
    for (auto it = fence.begin(); it != fence.end(); ++it) {
        if (it->second == msg.re) {
            fence.erase(it);
            break;
        }
    }
    auto it = pending.find(msg.re);
    if (it == pending.end()) {
        if (msg.kind == wire::ServerMessage::Error)
            qWarning("nim: the IM service refused a request (%d)", msg.error);
        return;
    }
    Pending p = it->second;
    // A login is answered once per step, up to step 3 or the first failure.
    bool last = true;
    if (p.op == kLoginOp && msg.kind == wire::ServerMessage::Answer) {
        LoginRes res;
        const bool read = LoginRes::Parse(msg.json, &res);
        last = !read || res.login_step >= 3 || res.res_code != kNIMResSuccess;
        if (read && res.login_step == 3 && res.res_code == kNIMResSuccess && p.args.isString()
            && p.args.asString() == signIn)
            signInTaken = true;
    }
    if (last)
        pending.erase(it);
    if (msg.kind == wire::ServerMessage::Error) {
        // Refused: answered once, with the service's code.
        qWarning("nim: the IM service refused %s (%d)", p.op.c_str(), msg.error);
        failLocked(p, msg.error);
        return;
    }
    deliverLocked(Delivery{p.library, p.generation, std::string(), p.sink, msg.json});
}

RemoteService::RemoteService(std::string host, std::uint16_t port) : d(new Impl(std::move(host), port)) {}

RemoteService::~RemoteService()
{
    shutdown();
}

void RemoteService::start()
{
    if (d->ioThread.joinable())
        return;
    d->sender = QThread::create([this] { d->runSender(); });
    d->sender->setObjectName(QStringLiteral("nim-remote-send"));
    d->sender->start();
    d->deliverer = QThread::create([this] { d->runDeliveries(); });
    d->deliverer->setObjectName(QStringLiteral("nim-remote-callbacks"));
    d->deliverer->start();
    asio::post(d->io, [this] { d->connect(); });
    d->ioThread = std::thread([this] { d->io.run(); });
}

// Lets the sender hand over what it holds and the connection write it,
// within kStopWaitMs, so that requests accepted before the stop are not lost.
void RemoteService::drain()
{
    if (!d->sender || !d->ioThread.joinable())
        return;
    QElapsedTimer timer;
    timer.start();
    {
        std::lock_guard<std::mutex> lock(d->sendMutex);
        d->sendStop = true;
        d->sendWake.notify_all();
    }
    if (!d->sender->wait(kStopWaitMs))
        return; // stopThread below gives up on it
    delete d->sender;
    d->sender = nullptr;
    while (timer.elapsed() < kStopWaitMs) {
        auto written = std::make_shared<std::promise<bool>>();
        std::future<bool> done = written->get_future();
        asio::post(d->io, [this, written] {
            bool up = false;
            {
                std::lock_guard<std::mutex> lock(d->m);
                up = d->link == Impl::Link::Up;
            }
            written->set_value(!up || !d->connected || (!d->writing && d->writeQueue.empty()));
        });
        if (done.wait_for(std::chrono::milliseconds(kStopWaitMs)) != std::future_status::ready)
            return;
        if (done.get())
            break;
        QThread::msleep(5);
    }
    // Closing with the server's answers unread would reset the connection,
    // and a reset may cost the server what it had not read yet: the sending
    // side is shut first and the server's own close awaited.
    asio::post(d->io, [this] {
        error_code ignored;
        if (d->connected)
            d->socket.shutdown(tcp::socket::shutdown_send, ignored);
    });
    while (timer.elapsed() < kStopWaitMs) {
        auto closed = std::make_shared<std::promise<bool>>();
        std::future<bool> done = closed->get_future();
        asio::post(d->io, [this, closed] { closed->set_value(!d->connected); });
        if (done.wait_for(std::chrono::milliseconds(kStopWaitMs)) != std::future_status::ready || done.get())
            return;
        QThread::msleep(5);
    }
}

void RemoteService::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(d->m);
        if (d->stopping)
            return;
        d->stopping = true;
    }
    drain();
    if (d->ioThread.joinable()) {
        asio::post(d->io, [this] {
            error_code ignored;
            ++d->attemptSerial;
            d->retryTimer.cancel();
            d->connectTimer.cancel();
            d->keepAliveTimer.cancel();
            d->socket.close(ignored);
        });
        d->work.reset();
        d->io.stop();
        d->ioThread.join();
        error_code ignored;
        d->retryTimer.cancel();
        d->connectTimer.cancel();
        d->keepAliveTimer.cancel();
        d->socket.close(ignored);
    }
    auto stopThread = [](QThread *&thread, std::mutex &mutex, std::condition_variable &wake, bool &stop,
                         bool deliverWhileWaiting) {
        if (!thread)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            wake.notify_all();
        }
        QElapsedTimer timer;
        timer.start();
        // The callback thread may be blocked delivering to this thread's objects.
        while (!thread->wait(10)) {
            if (deliverWhileWaiting && QCoreApplication::instance())
                QCoreApplication::sendPostedEvents();
            if (timer.elapsed() > kStopWaitMs) {
                qWarning("nim: an IM thread did not end in time; left to end alone");
                thread = nullptr;
                return;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
        }
        delete thread;
        thread = nullptr;
    };
    stopThread(d->sender, d->sendMutex, d->sendWake, d->sendStop, false);
    stopThread(d->deliverer, d->deliveryMutex, d->deliveryWake, d->deliveryStop, true);
}

bool RemoteService::request(NimRequest req)
{
    return d->request(std::move(req));
}

bool RemoteService::linkUp() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->link == Impl::Link::Up;
}

int RemoteService::connections() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->connectionsMade;
}

void RemoteService::setBackoff(std::vector<int> ms)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->reconnect.setSteps(std::move(ms));
}

std::vector<int> RemoteService::backoff() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->reconnect.steps();
}

std::vector<int64_t> RemoteService::rooms() const
{
    std::lock_guard<std::mutex> lock(d->m);
    std::vector<int64_t> wanted;
    for (const auto &entry : d->rooms)
        wanted.push_back(entry.first);
    return wanted;
}

int RemoteService::queuedDeliveries() const
{
    std::lock_guard<std::mutex> lock(d->deliveryMutex);
    return int(d->deliveries.size());
}

// ---------------------------------------------------------------- the seam

namespace {

std::mutex &installMutex()
{
    static auto *m = new std::mutex;
    return *m;
}

std::shared_ptr<RemoteService> &installed()
{
    static auto *p = new std::shared_ptr<RemoteService>;
    return *p;
}

} // namespace

void installRemoteService(std::shared_ptr<RemoteService> service)
{
    std::shared_ptr<RemoteService> old;
    {
        std::lock_guard<std::mutex> lock(installMutex());
        old = std::move(installed());
        installed() = std::move(service);
    }
    if (old)
        old->shutdown();
}

std::shared_ptr<RemoteService> remoteService()
{
    std::lock_guard<std::mutex> lock(installMutex());
    return installed();
}

bool dispatchRequest(NimRequest req)
{
    if (const std::shared_ptr<RemoteService> remote = remoteService())
        return remote->request(std::move(req));
    return NimService::instance().request(std::move(req));
}

} // namespace nim
