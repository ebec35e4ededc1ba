// The IM service over TCP: the connection (asio thread) and the sender
// thread, which puts a picture on the server's file host before its request.

#include "platform/nim/remote/RemoteServiceParts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

namespace nim {

namespace {

// Run before each request's frame is handed on; see setBeforeWriteHook.
std::mutex g_writeHookMutex;
std::function<void(const std::string &)> g_writeHook;

void beforeWrite(const std::string &op)
{
    // The hook is copied under the lock and called outside it, so a hook replaced meanwhile stays
    // alive until its call ends, and a hook may itself call setBeforeWriteHook without blocking on
    // the mutex.
    std::function<void(const std::string &)> hook;
    {
        std::lock_guard<std::mutex> lock(g_writeHookMutex);
        hook = g_writeHook;
    }
    if (hook)
        hook(op);
}

// Puts a local file on the server's file host; fills {"md5","ext"}.
bool putFile(const std::string &host, quint16 port, const std::string &path, Json::Value *upload)
{
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    // Refuses a zero port (no file host given by the hello), anything that is not a regular file,
    // and files over 16 MiB, which are read whole into memory below.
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
    // The host-side name is the content's hex MD5, plus the lower-cased suffix only for picture
    // suffixes: "a.PNG" is put as "<md5>.png", "a.txt" as "<md5>" alone.
    const QString name = pictures.contains(suffix) ? md5 + QLatin1Char('.') + suffix : md5;

    QTcpSocket socket;
    socket.connectToHost(QString::fromStdString(host), port);
    if (!socket.waitForConnected(kHttpTimeoutMs))
        return false;
    QByteArray head = "PUT /nos/" + name.toLatin1() + " HTTP/1.1\r\nHost: " + QByteArray::fromStdString(host)
                      + "\r\nContent-Length: " + QByteArray::number(bytes.size()) + "\r\nConnection: close\r\n\r\n";
    socket.write(head);
    socket.write(bytes);
    // Each wait may take up to kHttpTimeoutMs, and a stall in any one of them fails the put.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kHttpTimeoutMs))
            return false;
    }
    QByteArray reply;
    // Reads until the status line has ended or 4096 bytes came; a timeout only ends the loop, and
    // the status test below decides.
    while (!reply.contains("\r\n") && reply.size() < 4096) {
        if (!socket.waitForReadyRead(kHttpTimeoutMs))
            break;
        reply += socket.readAll();
    }
    // Only a 201 status counts, and the result fields are filled only then, so a failed put leaves
    // the request without an upload entry.
    if (!(reply.startsWith("HTTP/1.1 201") || reply.startsWith("HTTP/1.0 201")))
        return false;
    (*upload)["md5"] = md5.toStdString();
    (*upload)["ext"] = suffix.isEmpty() ? std::string() : "." + suffix.toStdString();
    return true;
}

} // namespace

void RemoteService::Impl::runSender()
{
    std::unique_lock<std::mutex> lock(sendMutex);
    while (true) {
        sendWake.wait(lock, [this] { return sendStop || !sendQueue.empty(); });
        // What was accepted before the stop still goes out: the last words
        // of a closing program (a lesson's end, a room's exit) matter most.
        if (sendQueue.empty())
            return;
        // Requests accepted before a stop are still taken one by one here, because the thread
        // returns only once the queue is empty.
        Outgoing out = std::move(sendQueue.front());
        sendQueue.pop_front();
        // The lock is released for the upload, which can block on the file host for several
        // timeouts, so enqueueLocked callers are not held up meanwhile.
        lock.unlock();
        // The upload must come before the frame is built, since it adds the "upload" field to
        // out.args.
        upload(out);
        std::string bytes = wire::requestFrame(out.id, out.op, out.args);
        beforeWrite(out.op);
        // out.link is the linkSerial at enqueue time; write drops the frame if a loss has advanced
        // it since.
        const unsigned serial = out.link;
        asio::post(io, [this, serial, bytes = std::move(bytes)]() mutable { write(serial, std::move(bytes)); });
        lock.lock();
    }
}

void RemoteService::setBeforeWriteHook(std::function<void(const std::string &op)> hook)
{
    std::lock_guard<std::mutex> lock(g_writeHookMutex);
    g_writeHook = std::move(hook);
}

void RemoteService::Impl::upload(Outgoing &out)
{
    std::string path;
    // Only a NOS upload, or a talk send of msg_type 1 with a local_res_path, gets a put; every
    // other request passes unchanged.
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
        // filePort is set by onHello on the asio thread, so it is read under m.
        std::lock_guard<std::mutex> lock(m);
        files = filePort;
    }
    Json::Value up(Json::objectValue);
    // A failed put is only logged: the request still goes out, without the "upload" field.
    if (putFile(host, files, path, &up))
        out.args["upload"] = up;
    else
        qWarning("nim: a file could not be put on the IM service's file host");
}

void RemoteService::Impl::connect()
{
    {
        std::lock_guard<std::mutex> lock(m);
        // Once shutdown has set stopping, a retry timer that fires no longer reconnects.
        if (stopping)
            return;
    }
    error_code ec;
    // The socket is replaced and the frame reader reset, so no partial frame of the previous
    // connection is joined to the new connection's bytes.
    socket.close(ec);
    socket = tcp::socket(io);
    reader = wire::FrameReader();
    // Each attempt gets a new attemptSerial; every handler below compares it and does nothing once
    // lost or a newer connect has advanced it.
    const unsigned serial = ++attemptSerial;
    connectTimer.expires_after(kConnectTimeout);
    connectTimer.async_wait([this, serial](const error_code &e) {
        // If the timer expires with no connection, closing the socket makes a connect in progress
        // fail, and that handler then reports the loss.
        if (!e && serial == attemptSerial && !connected) {
            error_code ignored;
            socket.close(ignored);
        }
    });
    connected = false;
    // The resolver is shared into its own handler so it outlives this call.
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
                                                            // Counts successful TCP connects, read through
                                                            // connections().
                                                            ++connectionsMade;
                                                        }
                                                        // The link stays Down until the server's hello frame
                                                        // arrives, which onFrame hands to onHello.
                                                        readMore(serial);
                                                    });
                            });
}

void RemoteService::Impl::readMore(unsigned serial)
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
        // onFrame may call lost, which advances attemptSerial; the loop then stops, so no frame of
        // a dead connection is handled, and the serial is checked again before reading on.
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

void RemoteService::Impl::write(unsigned serial, std::string bytes)
{
    {
        std::lock_guard<std::mutex> lock(m);
        // A send or a request with a sink was answered at the loss.
        if (serial != linkSerial) {
            qWarning("nim: a request for a lost IM link was not sent");
            return;
        }
    }
    // writeQueue is touched only from work on the asio thread, so it needs no lock.
    writeQueue.push_back(std::move(bytes));
    startWrite();
}

void RemoteService::Impl::startWrite()
{
    bool up = false;
    {
        std::lock_guard<std::mutex> lock(m);
        up = link == Link::Up;
    }
    // Only one write is in flight at a time, and only after the hello set the link Up; frames
    // queued earlier wait and go out in order when onHello calls startWrite.
    if (writing || writeQueue.empty() || !up || !connected)
        return;
    writing = true;
    const unsigned serial = attemptSerial;
    // The front entry stays queued until its write completes, so the buffer it points to lives
    // through the write.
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

void RemoteService::Impl::keepAlive(unsigned serial)
{
    keepAliveTimer.expires_after(std::chrono::seconds(wire::kKeepAliveSeconds));
    keepAliveTimer.async_wait([this, serial](const error_code &e) {
        if (e || serial != attemptSerial)
            return;
        // Four zero bytes are queued only when nothing else waits, so an idle connection still
        // carries traffic without delaying real frames.
        if (writeQueue.empty())
            writeQueue.push_back(std::string(4, '\0'));
        startWrite();
        // The timer re-arms with the same serial; lost cancels it and advances the serial, which
        // ends the chain.
        keepAlive(serial);
    });
}

} // namespace nim
