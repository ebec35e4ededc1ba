// The program's side of the IM service hosted by the local server: requests
// and their answers, the public functions and the seam the nim /
// nim_chatroom functions reach. Events and callbacks, the connection and
// the reconnect are in RemoteDelivery.cpp, RemoteLink.cpp and
// RemoteReconnect.cpp; RemoteServiceParts.h holds what they share.

#include "platform/nim/remote/RemoteServiceParts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <future>

namespace nim {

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
        for (auto it = pending.begin(); it != pending.end();)
            it = it->second.library == lib ? pending.erase(it) : std::next(it);
        if (lib == kLibraryIm)
            hasLogin = false;
        else
            rooms.clear();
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
    if (req.op == kLoginOp) {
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
    if (!usable) {
        failSendLocked(req);
        return false;
    }
    std::int64_t id = 0;
    if (req.sink) {
        id = nextId++;
        pending[id] = Pending{req.op, lib, generation[lib], req.sink};
    }
    enqueueLocked(id, req.op, std::move(req.args));
    return true;
}

// A message sent while the link is down is acknowledged as failed.
void RemoteService::Impl::failSendLocked(const NimRequest &req)
{
    const Json::Value &msg = req.args["msg"];
    if (req.op == kTalkSendOp) {
        SendMessageArc ack;
        json::get(msg, "to_accid", &ack.talk_id, false);
        json::get(msg, "client_msg_id", &ack.client_msg_id, false);
        ack.rescode = kNIMResConnectionError;
        deliverLocked(Delivery{kLibraryIm, generation[kLibraryIm], kRegSendAck, JsonSink(), ack.ToJson()});
    } else if (req.op == kRoomSendOp) {
        Json::Value ack(Json::objectValue);
        int64_t room = 0;
        json::get(req.args, "room_id", &room);
        ack["room_id"] = Json::Int64(room);
        ack["error_code"] = kNIMResConnectionError;
        ack["msg"] = msg.isObject() ? msg : Json::Value(Json::objectValue);
        deliverLocked(Delivery{kLibraryChatRoom, generation[kLibraryChatRoom], kRoomRegSendAck, JsonSink(),
                               json::write(ack)});
    } else {
        qWarning("nim: %s while the IM link is down, not sent", req.op.c_str());
    }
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
        last = !LoginRes::Parse(msg.json, &res) || res.login_step >= 3 || res.res_code != kNIMResSuccess;
    }
    if (last)
        pending.erase(it);
    if (msg.kind == wire::ServerMessage::Error) {
        qWarning("nim: the IM service refused %s (%d)", p.op.c_str(), msg.error);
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
    return std::vector<int64_t>(d->rooms.begin(), d->rooms.end());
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
