#include "platform/nim/remote/RemoteService.h"

#include "platform/nim/ChatRoomDef.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/NimJson.h"
#include "platform/nim/NimTalkDef.h"
#include "platform/nim/remote/ImWire.h"
#include "platform/nim/service/ChatRoomRules.h"
#include "platform/nim/service/NimClientRules.h"
#include "platform/nim/service/NimImRules.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <json/json.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace nim {

namespace {

const char *const kInitIm = "nim_client_init";
const char *const kInitRoom = "nim_chatroom_init";
const char *const kCleanupIm = "nim_client_cleanup";
const char *const kCleanupRoom = "nim_chatroom_cleanup";
const char *const kLoginOp = "nim_client_login";
const char *const kLogoutOp = "nim_client_logout";
const char *const kRoomExitOp = "nim_chatroom_exit";
const char *const kRoomEnterOp = "nim_chatroom_enter";
const char *const kRoomTokenOp = "nim_plugin_chatroom_request_enter_async";
const char *const kTalkSendOp = "nim_talk_send_msg";
const char *const kRoomSendOp = "nim_chatroom_send_msg";
const char *const kNosUploadOp = "nim_nos_upload";

constexpr std::chrono::seconds kConnectTimeout{5};
constexpr int kHttpTimeoutMs = 5000;
constexpr int kStopWaitMs = 3000;

std::string libraryOfName(const std::string &name)
{
    return name.rfind("nim_chatroom_", 0) == 0 ? std::string(kLibraryChatRoom) : std::string(kLibraryIm);
}

bool isRegistrationName(const std::string &op)
{
    return op.find("_reg_") != std::string::npos && op.size() > 3 && op.compare(op.size() - 3, 3, "_cb") == 0;
}

// Puts a local file on the server's file host; fills {"md5","ext"}.
bool putFile(const std::string &host, quint16 port, const std::string &path, Json::Value *upload)
{
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    if (!port || !info.isFile() || info.size() > 16 * 1024 * 1024)
        return false;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return false;
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    const QString suffix = info.suffix().toLower();
    static const QStringList pictures = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                         QStringLiteral("bmp"), QStringLiteral("gif")};
    const QString name = pictures.contains(suffix) ? md5 + QLatin1Char('.') + suffix : md5;

    QTcpSocket socket;
    socket.connectToHost(QString::fromStdString(host), port);
    if (!socket.waitForConnected(kHttpTimeoutMs))
        return false;
    QByteArray head = "PUT /nos/" + name.toLatin1() + " HTTP/1.1\r\nHost: " + QByteArray::fromStdString(host)
                      + "\r\nContent-Length: " + QByteArray::number(bytes.size()) + "\r\nConnection: close\r\n\r\n";
    socket.write(head);
    socket.write(bytes);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kHttpTimeoutMs))
            return false;
    }
    QByteArray reply;
    while (!reply.contains("\r\n") && reply.size() < 4096) {
        if (!socket.waitForReadyRead(kHttpTimeoutMs))
            break;
        reply += socket.readAll();
    }
    if (!(reply.startsWith("HTTP/1.1 201") || reply.startsWith("HTTP/1.0 201")))
        return false;
    (*upload)["md5"] = md5.toStdString();
    (*upload)["ext"] = suffix.isEmpty() ? std::string() : "." + suffix.toStdString();
    return true;
}

} // namespace

class RemoteService::Impl
{
public:
    struct Pending {
        std::string op;
        std::string library;
        quint64 generation = 0;
        JsonSink sink;
    };
    struct Outgoing {
        std::int64_t id = 0;
        std::string op;
        Json::Value args;
        unsigned link = 0; // the link it was accepted for
    };
    struct Delivery {
        std::string library;
        quint64 generation = 0;
        std::string kind; // an event's registration name; empty for answers
        JsonSink sink;    // an answer's sink
        std::string json;
    };
    enum class Link { Connecting, Up, Down };

    Impl(std::string h, std::uint16_t p) : host(std::move(h)), port(p), work(asio::make_work_guard(io)) {}

    // ---------------------------------------------------------------- requests (any thread)

    bool request(NimRequest req)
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
    void failSendLocked(const NimRequest &req)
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

    void enqueueLocked(std::int64_t id, const std::string &op, Json::Value args)
    {
        std::lock_guard<std::mutex> lock(sendMutex);
        sendQueue.push_back(Outgoing{id, op, std::move(args), linkSerial});
        sendWake.notify_all();
    }

    void deliverLocked(Delivery d)
    {
        std::lock_guard<std::mutex> lock(deliveryMutex);
        deliveries.push_back(std::move(d));
        deliveryWake.notify_all();
    }

    // ---------------------------------------------------------------- sender thread

    void runSender()
    {
        std::unique_lock<std::mutex> lock(sendMutex);
        while (true) {
            sendWake.wait(lock, [this] { return sendStop || !sendQueue.empty(); });
            if (sendStop)
                return;
            Outgoing out = std::move(sendQueue.front());
            sendQueue.pop_front();
            lock.unlock();
            upload(out);
            std::string bytes = wire::requestFrame(out.id, out.op, out.args);
            const unsigned serial = out.link;
            asio::post(io, [this, serial, bytes = std::move(bytes)]() mutable { write(serial, std::move(bytes)); });
            lock.lock();
        }
    }

    void upload(Outgoing &out)
    {
        std::string path;
        if (out.op == kNosUploadOp) {
            json::get(out.args, "local_file", &path);
        } else if (out.op == kTalkSendOp) {
            int type = 0;
            const Json::Value &msg = out.args["msg"];
            if (!json::get(msg, "msg_type", &type) || type != 1 || !json::get(msg, "local_res_path", &path))
                return;
        } else {
            return;
        }
        quint16 files = 0;
        {
            std::lock_guard<std::mutex> lock(m);
            files = filePort;
        }
        Json::Value up(Json::objectValue);
        if (putFile(host, files, path, &up))
            out.args["upload"] = up;
        else
            qWarning("nim: a file could not be put on the IM service's file host");
    }

    // ---------------------------------------------------------------- delivery thread

    void runDeliveries()
    {
        std::unique_lock<std::mutex> lock(deliveryMutex);
        while (true) {
            deliveryWake.wait(lock, [this] { return deliveryStop || !deliveries.empty(); });
            if (deliveryStop)
                return;
            Delivery d = std::move(deliveries.front());
            deliveries.pop_front();
            lock.unlock();
            JsonSink sink;
            {
                std::lock_guard<std::mutex> state(m);
                if (d.generation == generation[d.library]) {
                    if (d.sink) {
                        sink = d.sink;
                    } else {
                        auto &bySink = sinks[d.library];
                        auto it = bySink.find(d.kind);
                        if (it != bySink.end())
                            sink = it->second;
                    }
                }
            }
            if (sink) {
                try {
                    sink(d.json);
                } catch (const std::exception &e) {
                    qWarning("nim: a callback threw: %s", e.what());
                } catch (...) {
                    qWarning("nim: a callback threw");
                }
            }
            lock.lock();
        }
    }

    // ---------------------------------------------------------------- asio thread

    void connect()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            if (stopping)
                return;
        }
        error_code ec;
        socket.close(ec);
        socket = tcp::socket(io);
        reader = wire::FrameReader();
        const unsigned serial = ++attemptSerial;
        connectTimer.expires_after(kConnectTimeout);
        connectTimer.async_wait([this, serial](const error_code &e) {
            if (!e && serial == attemptSerial && !connected) {
                error_code ignored;
                socket.close(ignored);
            }
        });
        connected = false;
        auto resolver = std::make_shared<tcp::resolver>(io);
        resolver->async_resolve(host, std::to_string(port),
                                [this, serial, resolver](const error_code &e, tcp::resolver::results_type results) {
                                    if (serial != attemptSerial)
                                        return;
                                    if (e) {
                                        lost("the address could not be resolved");
                                        return;
                                    }
                                    asio::async_connect(socket, results,
                                                        [this, serial](const error_code &e2, const tcp::endpoint &) {
                                                            if (serial != attemptSerial)
                                                                return;
                                                            connectTimer.cancel();
                                                            if (e2) {
                                                                lost("no connection");
                                                                return;
                                                            }
                                                            connected = true;
                                                            error_code ignored;
                                                            socket.set_option(tcp::no_delay(true), ignored);
                                                            {
                                                                std::lock_guard<std::mutex> lock(m);
                                                                ++connectionsMade;
                                                            }
                                                            readMore(serial);
                                                        });
                                });
    }

    void readMore(unsigned serial)
    {
        socket.async_read_some(asio::buffer(readBuffer), [this, serial](const error_code &e, std::size_t n) {
            if (serial != attemptSerial)
                return;
            if (e) {
                lost(e == asio::error::eof ? "closed by the server" : "read failed");
                return;
            }
            reader.feed(readBuffer.data(), n);
            std::string body;
            while (serial == attemptSerial && reader.next(&body))
                onFrame(body);
            if (serial != attemptSerial)
                return;
            if (reader.broken()) {
                lost("a frame over the size limit");
                return;
            }
            readMore(serial);
        });
    }

    void onFrame(const std::string &body)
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

    void trackRoomsLocked(const std::string &kind, const std::string &text)
    {
        if (kind != kRoomRegEnter && kind != kRoomRegExit)
            return;
        Json::Value v;
        int64_t room = 0;
        if (!json::parseObject(text, &v) || !json::get(v, "room_id", &room))
            return;
        int step = 0;
        int code = 0;
        json::get(v, "error_code", &code, false);
        if (kind == kRoomRegExit) {
            rooms.erase(room);
        } else if (json::get(v, "step", &step) && step == nim_chatroom::kNIMChatRoomEnterStepRoomAuthOver) {
            if (code == kNIMResSuccess)
                rooms.insert(room);
            else
                rooms.erase(room);
        }
    }

    void onHello(const std::string &text)
    {
        Json::Value v;
        int files = 0;
        if (json::parseObject(text, &v))
            json::get(v, "files", &files, false);
        std::deque<std::string> replay;
        {
            std::lock_guard<std::mutex> lock(m);
            filePort = quint16(files);
            // After a loss, what was asked before it went nowhere: the
            // session is given again from what the transport remembers.
            const bool again = linkSerial != 0;
            link = Link::Up;
            attempt = 0;
            if (again)
                replayLocked(&replay);
        }
        // What was asked before the first connection, after the replay.
        for (auto it = replay.rbegin(); it != replay.rend(); ++it)
            writeQueue.push_front(std::move(*it));
        startWrite();
        keepAlive(attemptSerial);
    }

    void keepAlive(unsigned serial)
    {
        keepAliveTimer.expires_after(std::chrono::seconds(wire::kKeepAliveSeconds));
        keepAliveTimer.async_wait([this, serial](const error_code &e) {
            if (e || serial != attemptSerial)
                return;
            if (writeQueue.empty())
                writeQueue.push_back(std::string(4, '\0'));
            startWrite();
            keepAlive(serial);
        });
    }

    // A new connection of a program that was signed in: the libraries and
    // callbacks again, then the login, whose answers go to the relogin
    // callback; the rooms follow once it succeeded.
    void replayLocked(std::deque<std::string> *out)
    {
        for (const char *lib : {kLibraryIm, kLibraryChatRoom}) {
            auto init = initArgs.find(lib);
            if (init == initArgs.end())
                continue;
            out->push_back(wire::requestFrame(0, lib == std::string(kLibraryIm) ? kInitIm : kInitRoom, init->second));
            for (const auto &entry : sinks[lib])
                out->push_back(wire::requestFrame(nextId++, entry.first, Json::Value(Json::objectValue)));
        }
        if (!hasLogin || !initArgs.count(kLibraryIm))
            return;
        const std::int64_t id = nextId++;
        pending[id] = Pending{kLoginOp, kLibraryIm, generation[kLibraryIm], [this](const std::string &text) {
                                  onRelogin(text);
                              }};
        out->push_back(wire::requestFrame(id, kLoginOp, loginArgs));
    }

    // On the delivery thread.
    void onRelogin(const std::string &text)
    {
        JsonSink relogin;
        std::vector<int64_t> again;
        LoginRes res;
        const bool read = LoginRes::Parse(text, &res);
        {
            std::lock_guard<std::mutex> lock(m);
            auto it = sinks[kLibraryIm].find(kRegRelogin);
            if (it != sinks[kLibraryIm].end())
                relogin = it->second;
            if (read && res.login_step == 3 && res.res_code == kNIMResSuccess)
                again.assign(rooms.begin(), rooms.end());
        }
        if (relogin)
            relogin(text);
        for (int64_t room : again) {
            NimRequest token;
            token.op = kRoomTokenOp;
            token.args = Json::Value(Json::objectValue);
            token.args["room_id"] = Json::Int64(room);
            token.sink = [this, room](const std::string &answer) {
                Json::Value v;
                int code = 0;
                std::string t;
                if (!json::parseObject(answer, &v) || !json::get(v, "res_code", &code) || code != kNIMResSuccess
                    || !json::get(v, "token", &t) || t.empty())
                    return;
                NimRequest enter;
                enter.op = kRoomEnterOp;
                enter.args = Json::Value(Json::objectValue);
                enter.args["room_id"] = Json::Int64(room);
                enter.args["token"] = t;
                request(std::move(enter));
            };
            request(std::move(token));
        }
    }

    void write(unsigned serial, std::string bytes)
    {
        {
            std::lock_guard<std::mutex> lock(m);
            if (serial != linkSerial) {
                qWarning("nim: a request for a lost IM link was not sent");
                return;
            }
        }
        writeQueue.push_back(std::move(bytes));
        startWrite();
    }

    void startWrite()
    {
        bool up = false;
        {
            std::lock_guard<std::mutex> lock(m);
            up = link == Link::Up;
        }
        if (writing || writeQueue.empty() || !up || !connected)
            return;
        writing = true;
        const unsigned serial = attemptSerial;
        asio::async_write(socket, asio::buffer(writeQueue.front()), [this, serial](const error_code &e, std::size_t) {
            if (serial != attemptSerial)
                return;
            writing = false;
            if (e) {
                lost("write failed");
                return;
            }
            writeQueue.pop_front();
            startWrite();
        });
    }

    // The connection failed or ended: report it once, then try again later.
    void lost(const char *why)
    {
        ++attemptSerial; // handlers of this connection do nothing more
        connected = false;
        writing = false;
        writeQueue.clear();
        error_code ignored;
        connectTimer.cancel();
        keepAliveTimer.cancel();
        socket.close(ignored);
        int delay = 0;
        {
            std::lock_guard<std::mutex> lock(m);
            if (stopping)
                return;
            const bool wasUp = link == Link::Up;
            link = Link::Down;
            ++linkSerial;
            pending.clear();
            fence.clear();
            if (wasUp) {
                if (hasLogin) {
                    deliverLocked(Delivery{kLibraryIm, generation[kLibraryIm], kRegDisconnect, JsonSink(), "{}"});
                    for (int64_t room : rooms) {
                        Json::Value v(Json::objectValue);
                        v["room_id"] = Json::Int64(room);
                        v["condition"] = nim_chatroom::kNIMChatRoomLinkConditionDeadAndRetry;
                        deliverLocked(Delivery{kLibraryChatRoom, generation[kLibraryChatRoom], kRoomRegLink,
                                               JsonSink(), json::write(v)});
                    }
                }
            }
            const std::vector<int> &steps = backoffMs;
            delay = steps.empty() ? 1000 : steps[std::min<std::size_t>(std::size_t(attempt), steps.size() - 1)];
            ++attempt;
            if (wasUp)
                qWarning("nim: the IM link was lost (%s); trying again in %d ms", why, delay);
        }
        retryTimer.expires_after(std::chrono::milliseconds(delay));
        retryTimer.async_wait([this](const error_code &e) {
            if (!e)
                connect();
        });
    }

    const std::string host;
    const std::uint16_t port;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread ioThread;
    tcp::socket socket{io};
    asio::steady_timer retryTimer{io};
    asio::steady_timer connectTimer{io};
    asio::steady_timer keepAliveTimer{io};
    wire::FrameReader reader;
    std::array<char, 64 * 1024> readBuffer{};
    std::deque<std::string> writeQueue; // asio thread only
    bool writing = false;
    bool connected = false;
    unsigned attemptSerial = 0;
    int attempt = 0; // guarded by m (read in lost)

    mutable std::mutex m; // guards what follows
    Link link = Link::Connecting;
    unsigned linkSerial = 0; // bumped at every loss: requests accepted before go nowhere
    bool stopping = false;
    int connectionsMade = 0;
    std::vector<int> backoffMs{1000, 2000, 4000, 8000, 16000};
    std::map<std::string, std::map<std::string, JsonSink>> sinks;
    std::map<std::string, quint64> generation;
    std::map<std::string, std::int64_t> fence;
    std::map<std::int64_t, Pending> pending;
    std::map<std::string, Json::Value> initArgs;
    bool hasLogin = false;
    Json::Value loginArgs;
    std::set<int64_t> rooms;
    quint16 filePort = 0;
    std::int64_t nextId = 1;

    std::mutex sendMutex;
    std::condition_variable sendWake;
    std::deque<Outgoing> sendQueue;
    bool sendStop = false;
    QThread *sender = nullptr;

    std::mutex deliveryMutex;
    std::condition_variable deliveryWake;
    std::deque<Delivery> deliveries;
    bool deliveryStop = false;
    QThread *deliverer = nullptr;
};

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

void RemoteService::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(d->m);
        if (d->stopping)
            return;
        d->stopping = true;
    }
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
    d->backoffMs = std::move(ms);
}

std::vector<int> RemoteService::backoff() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->backoffMs;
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
