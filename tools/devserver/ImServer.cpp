/*
 * Serves the process's one NimService to programs over loopback TCP. start() binds the acceptor
 * and runs the io_context on a thread of its own, where accept() makes one Connection per socket,
 * registers it as a client of the service and greets it with the file host's port. readHead()
 * reads length-prefixed frames, and onRequest() decodes each one, checks login and sender claims
 * against the client's signed-in account, and hands it to the service with a sink that posts
 * answers back through the Outlet. Per-library generations drop answers that arrive after a
 * cleanup. stop() closes everything on the server thread, then clears the Outlet before joining.
 */
#include "ImServer.h"

#include "LogLimiter.h"
#include "PeerConnection.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/remote/ImWire.h"
#include "platform/nim/service/NimFileHost.h"
#include "platform/nim/service/NimService.h"

#include <json/json.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
namespace wire = nim::wire;

namespace {

// Checked apart from the sender rules: while signed in, a login may only name the same account;
// before that, any account may be named.
const char *const kLogin = "nim_client_login";

// Cleanups get no sink, bump the library's generation and are answered with "{}" here, whatever
// the service did with them.
bool isCleanup(const std::string &op)
{
    return op == "nim_client_cleanup" || op == "nim_chatroom_cleanup";
}

// True when the member is there and names someone other than me (a member
// of another type counts as a claim too).
bool claims(const Json::Value &object, const char *key, const std::string &me)
{
    // With me "alice": {"from_id":"bob"} claims, {"from_id":""} does not, and {"from_id":7} does,
    // because it is not a string.
    if (!object.isObject() || !object.isMember(key))
        return false;
    const Json::Value &v = object[key];
    if (!v.isString())
        return true;
    const std::string who = v.asString();
    return !who.empty() && who != me;
}

// Whether a request names a sender other than the connection's account: the
// sender fields of a message, and the member announcements of the lesson
// protocol that carry the sender's own account (Msg_type 10 and 11).
bool namesAnotherSender(const std::string &op, const Json::Value &args, const std::string &me)
{
    // me is empty for a client that is not online, so any non-empty sender string counts as
    // another sender then.
    if (claims(args, "from_account", me) || claims(args, "from_id", me))
        return true;
    if (!args.isMember("msg") || !args["msg"].isObject())
        return false;
    const Json::Value &msg = args["msg"];
    if (claims(msg, "from_id", me) || claims(msg, "from_account", me))
        return true;
    // Only chatroom messages of msg_type 100 whose msg_attach parses as a JSON object are looked
    // into further.
    if (op != "nim_chatroom_send_msg")
        return false;
    int type = 0;
    std::string attach;
    Json::Value payload;
    if (!nim::json::get(msg, "msg_type", &type, false) || type != 100
        || !nim::json::get(msg, "msg_attach", &attach, false) || !nim::json::parseObject(attach, &payload))
        return false;
    int kind = 0;
    if (!payload.isMember("Msg_type") || !payload["Msg_type"].isInt())
        return false;
    kind = payload["Msg_type"].asInt();
    // A Msg_type 10 attach with UserId "bob" sent by "alice" is refused; Msg_type 12 passes
    // unchecked.
    return (kind == 10 || kind == 11) && claims(payload, "UserId", me);
}

} // namespace

class ImServer::Impl
{
public:
    // The way from the service's worker to the server's thread. The sinks
    // the connections hand the service hold it; stop() closes it before the
    // io_context goes. The worker may still call those sinks after the stop
    // (deliveries queued ahead of a connection's drop): they post nothing then.
    struct Outlet {
        std::mutex mutex;
        asio::io_context *io = nullptr; // null once the server has stopped
    };

    struct Connection {
        int id = 0;
        int client = 0; // the service's client
        std::shared_ptr<PeerConnection> peer;
        std::map<std::string, quint64> generation; // by library; bumped at its Cleanup
        std::unique_ptr<LogLimiter> logLimit;      // its refusals in the log
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    // outlet->io is set here so sinks can post from the first request on; stop() clears it.
    Impl() : work(asio::make_work_guard(io)), outlet(std::make_shared<Outlet>()) { outlet->io = &io; }

    nim::NimService &service() { return nim::NimService::instance(); }

    // An empty text (a line the connection's limit holds back) writes nothing.
    void log(const std::string &text)
    {
        if (text.empty())
            return;
        // The sink is copied under the lock and called after the lock is released, so a sink that
        // itself takes mutex (through setLog, say) does not block on it.
        std::function<void(const std::string &)> sink;
        {
            std::lock_guard<std::mutex> lock(mutex);
            sink = logSink;
        }
        if (sink)
            sink(text);
        else
            std::cerr << "qxdevserver: " << text << std::endl;
    }

    void accept()
    {
        if (!acceptor || !acceptor->is_open())
            return;
        // Limits are read once per accept, so setLimits reaches only connections accepted
        // afterwards.
        PeerLimits peerLimits;
        {
            std::lock_guard<std::mutex> lock(mutex);
            peerLimits = limits;
        }
        // The Connection is made before the accept so its socket can take the new peer; nextId
        // advances only on success, so a failed accept's id is used again.
        auto c = std::make_shared<Connection>();
        c->id = nextId;
        c->peer = std::make_shared<PeerConnection>(io, c->id, peerLimits);
        c->logLimit = std::make_unique<LogLimiter>("IM connection " + std::to_string(c->id), peerLimits);
        acceptor->async_accept(c->peer->socket(), [this, c](const error_code &ec) {
            if (ec) {
                // operation_aborted comes from closing the acceptor in stop(); other errors try
                // again with a fresh accept.
                if (ec != asio::error::operation_aborted)
                    accept();
                return;
            }
            ++nextId;
            error_code ignored;
            c->peer->socket().set_option(tcp::no_delay(true), ignored);
            const std::weak_ptr<Connection> weak = c;
            // The handler is stored in the peer that the Connection owns; capturing a weak_ptr
            // keeps the two from owning each other.
            c->peer->setFailureHandler([this, weak](const std::string &why) {
                if (const ConnectionPtr failed = weak.lock())
                    close(failed, why, PeerConnection::CloseMode::Now);
            });
            // One service client per connection, dropped again in close().
            c->client = service().addRemoteClient();
            connections[c->id] = c;
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++openCount;
            }
            Json::Value hello(Json::objectValue);
            hello["files"] = filePort;
            // The hello event is the first frame each program gets; it carries the file host's
            // port.
            c->peer->send(wire::eventFrame(wire::kHelloKind, nim::json::write(hello)));
            readHead(c);
            accept();
        });
    }

    void readHead(const ConnectionPtr &c)
    {
        // The idle timeout covers the wait between frames; the frame timeout covers a body whose
        // length is already known.
        c->peer->read(4, PeerConnection::Wait::Idle, "a frame length", [this, c](std::string head) {
            const std::uint32_t length = wire::readLength(head.data());
            // An over-limit length closes the connection before any buffer of that size is asked
            // for.
            if (length > wire::kMaxFrame) {
                close(c, "frame length " + std::to_string(length) + " over the limit");
                return;
            }
            if (length == 0) { // a program's keep-alive
                readHead(c);
                return;
            }
            c->peer->read(length, PeerConnection::Wait::Frame, "a frame body", [this, c](std::string body) {
                onRequest(c, body);
                // onRequest may have closed the connection, for instance through a send queue that
                // overflowed, so the next read is started only on an open one.
                if (c->peer->isOpen())
                    readHead(c);
            });
        });
    }

    void refuse(const ConnectionPtr &c, std::int64_t id, int code, const std::string &why)
    {
        // The line goes through the connection's limiter, so a flood of refusals leaves counted
        // lines, while the error frame is sent every time.
        log(c->logLimit->filter(why + "; refused with " + std::to_string(code)));
        c->peer->send(wire::errorFrame(id, code));
    }

    void onRequest(const ConnectionPtr &c, const std::string &body)
    {
        wire::Request r;
        const int error = wire::decodeRequest(body, &r);
        if (error) {
            refuse(c, r.id, error, "an unreadable request");
            return;
        }
        if (!service().hasOperation(r.op)) {
            refuse(c, r.id, wire::kErrorUnknownOp, "an unknown operation");
            return;
        }
        std::string account;
        bool online = false;
        // Account and online flag are copied out under the service's lock, so the checks below run
        // without holding it.
        service().locked([&](nim::NimState &s) {
            if (nim::NimClientState *client = s.client(c->client)) {
                account = client->accid;
                online = client->online;
            }
        });
        const std::string me = online ? account : std::string();
        if (r.op == kLogin) {
            std::string wanted;
            nim::json::get(r.args, "account", &wanted, false);
            if (online && wanted != account) {
                refuse(c, r.id, wire::kErrorForbidden, "a login as another account while signed in as " + account);
                return;
            }
        } else if (namesAnotherSender(r.op, r.args, me)) {
            refuse(c, r.id, wire::kErrorForbidden,
                   r.op + " names another sender (account " + (me.empty() ? std::string("none") : me) + ")");
            return;
        }

        const std::string library = service().libraryOf(r.op);
        // Captured now and compared when the answer arrives: generation 2 is captured, a cleanup
        // makes it 3, and the late answer is dropped.
        const quint64 generation = c->generation[library];
        const std::weak_ptr<Connection> weak = c;
        nim::NimRequest req;
        req.client = c->client;
        req.op = r.op;
        req.args = std::move(r.args);
        // A request with id 0 or below, or a cleanup, gets no sink, so the service has nowhere to
        // send an answer.
        if (r.id > 0 && !isCleanup(r.op)) {
            const bool registration = service().isRegistration(r.op);
            const std::string kind = r.op;
            const std::int64_t id = r.id;
            // Runs on the service's worker: the frame is built there, and the post happens under
            // the outlet lock, so stop() cannot clear io between the check and the post.
            req.sink = [outlet = outlet, weak, library, generation, registration, kind, id](const std::string &json) {
                // Registrations deliver events named after the operation, which can come many
                // times; other operations answer the request's id.
                std::string bytes = registration ? wire::eventFrame(kind, json) : wire::answerFrame(id, json);
                std::lock_guard<std::mutex> lock(outlet->mutex);
                if (!outlet->io)
                    return;
                asio::post(*outlet->io, [weak, library, generation, bytes = std::move(bytes)]() mutable {
                    const ConnectionPtr to = weak.lock();
                    // Sent for a session the program has since cleaned up: dropped.
                    if (to && to->generation[library] == generation)
                        to->peer->send(std::move(bytes));
                });
            };
        }
        const std::string op = req.op;
        std::string why; // said here, within the connection's log limit
        const bool accepted = service().request(std::move(req), &why);
        // The bump comes after the request was handed over, so answers posted with the old
        // generation, including ones already queued, are dropped.
        if (isCleanup(op)) {
            ++c->generation[library];
            if (r.id > 0)
                c->peer->send(wire::answerFrame(r.id, "{}"));
            return;
        }
        if (!accepted)
            refuse(c, r.id, wire::kErrorRefused, op + (why.empty() ? " not taken by the service" : " " + why));
    }

    void close(const ConnectionPtr &c, const std::string &why,
               PeerConnection::CloseMode mode = PeerConnection::CloseMode::Flush)
    {
        // Runs once per connection; a later call, such as from the failure handler after stop(),
        // ends here.
        if (!c->peer->isOpen())
            return;
        // The limiter's held-back count is logged before the close line.
        log(c->logLimit->flush());
        log("IM connection " + std::to_string(c->id) + " closed: " + why);
        connections.erase(c->id);
        {
            std::lock_guard<std::mutex> lock(mutex);
            --openCount;
        }
        service().dropClient(c->client);
        c->peer->close(mode);
    }

    template <typename F>
    auto onIo(F f) -> decltype(f())
    {
        // Run inline when the thread is not running or this is the thread itself: posting and then
        // waiting from the server thread would never return.
        if (!thread.joinable() || std::this_thread::get_id() == thread.get_id())
            return f();
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        // task stays on this stack until result.get() returns, which only happens after it has
        // run.
        asio::post(io, [&task] { task(); });
        return result.get();
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::shared_ptr<Outlet> outlet;
    std::thread thread;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::map<int, ConnectionPtr> connections; // server thread only
    int nextId = 1;
    int filePort = 0;
    std::atomic<std::uint16_t> listenPort{0};

    mutable std::mutex mutex; // guards what follows
    QString error;
    int openCount = 0;
    PeerLimits limits;
    std::function<void(const std::string &)> logSink;
};

ImServer::ImServer() : d(new Impl) {}

ImServer::~ImServer()
{
    stop();
}

std::uint16_t ImServer::start(std::uint16_t port)
{
    // A second start leaves the running server as it is and returns its port.
    if (d->thread.joinable())
        return d->listenPort;
    // Every request of every program for hours: not kept.
    d->service().setCallLog(false);
    // The file host starts first, so the hello frame can carry its port.
    d->filePort = d->service().fileHost().start();
    try {
        d->acceptor.reset(new tcp::acceptor(d->io));
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
        d->acceptor->open(endpoint.protocol());
        d->acceptor->set_option(tcp::acceptor::reuse_address(true));
        d->acceptor->bind(endpoint);
        d->acceptor->listen();
    } catch (const boost::system::system_error &e) {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->error = QString::fromStdString(e.what());
        d->acceptor.reset();
        return 0;
    }
    // Port 0 asked for a free port; the one actually bound is read back.
    d->listenPort = d->acceptor->local_endpoint().port();
    // The first accept is queued before the thread starts running io.
    d->accept();
    d->thread = std::thread([this] { d->io.run(); });
    return d->listenPort;
}

void ImServer::stop()
{
    if (!d->thread.joinable())
        return;
    // Connections are touched only on the server thread, so the closing happens there; the map is
    // copied because close() erases entries from it.
    d->onIo([this] {
        error_code ignored;
        if (d->acceptor)
            d->acceptor->close(ignored);
        for (auto &entry : std::map<int, Impl::ConnectionPtr>(d->connections))
            d->close(entry.second, "server stopped", PeerConnection::CloseMode::Now);
        return 0;
    });
    {
        // The sinks the service still holds post nothing from here on.
        std::lock_guard<std::mutex> lock(d->outlet->mutex);
        d->outlet->io = nullptr;
    }
    // Dropping the work guard and stopping io makes run() return, so the join can finish.
    d->work.reset();
    d->io.stop();
    d->thread.join();
}

std::uint16_t ImServer::port() const
{
    return d->listenPort;
}

QString ImServer::errorString() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->error;
}

int ImServer::openConnections() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->openCount;
}

void ImServer::setLimits(const PeerLimits &limits)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->limits = limits;
}

void ImServer::setLog(std::function<void(const std::string &)> sink)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->logSink = std::move(sink);
}
