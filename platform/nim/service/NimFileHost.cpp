/*
 * Copies files into a store folder under their MD5 name and serves them from a loopback HTTP
 * server that runs on its own thread. Public methods take m_mutex around the folder and the server
 * pointer. store and find start the server on first need through startLocked, which blocks on the
 * Server's semaphore until the thread has tried to listen, so the port read afterwards is final
 * and 0 means listening failed. On the server thread, GET reads a file from storeDir, and PUT
 * hashes the body and calls back into storeBytes, which takes the same mutex. stop swaps the
 * pointer out under the lock, then quits and joins the thread outside it.
 */
#include "platform/nim/service/NimFileHost.h"

#include "platform/os/TsanAnnotations.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

namespace nim {

namespace {

// Limits the request head. A head whose blank line has not arrived within 8192 bytes, or arrives
// after offset 8192, gets a 400.
const int kMaxRequestBytes = 8192;

// Every reply closes the connection, matching finish's disconnect. Example: 404 with body "not
// found\n" carries Content-Length: 10.
QByteArray response(int code, const QByteArray &reason, const QByteArray &body, const QByteArray &type)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n";
    out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

// Names reach here only through the request regex, which allows only lower-case suffixes. A bare
// md5 name is sent as application/octet-stream.
QByteArray contentType(const QString &name)
{
    if (name.endsWith(QLatin1String(".png")))
        return "image/png";
    if (name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".jpeg")))
        return "image/jpeg";
    if (name.endsWith(QLatin1String(".gif")))
        return "image/gif";
    if (name.endsWith(QLatin1String(".bmp")))
        return "image/bmp";
    return "application/octet-stream";
}

} // namespace

// The HTTP thread: listens on 127.0.0.1 at a free port and answers GET
// /nos/<name> from the store folder.
class NimFileHost::Server : public QThread
{
public:
    // The host pointer is used for storeDir and storeBytes. The host's destructor calls stop, so
    // the thread is joined before the host goes away.
    explicit Server(const NimFileHost *host) : m_host(host) { setObjectName(QStringLiteral("nim-filehost")); }
    // Released exactly once by serveUntilQuit, after the listen attempt and whether or not it
    // succeeded. startLocked waits on it.
    QSemaphore ready;
    // Written on the server thread and read from callers' threads. It stays 0 when listen fails.
    std::atomic<quint16> port{0};

    // Called after wait(): QThread joins through its own wait condition,
    // which the thread sanitizer does not see, so run()'s last release is
    // taken here before the thread object is deleted.
    void joined()
    {
        (void)m_left.load(std::memory_order_acquire);
        QX_TSAN_ACQUIRE(this);
    }

protected:
    void run() override
    {
        serveUntilQuit();
        // The release comes before m_left is stored, so joined's acquire load observes everything
        // run did.
        QX_TSAN_RELEASE(this);
        m_left.store(true, std::memory_order_release);
    }

private:
    void serveUntilQuit()
    {
        // The server lives on this thread's stack, so its connections and their signals are
        // handled by this thread's event loop until quit() ends exec().
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, 0))
            port = server.serverPort();
        ready.release();
        // If listen failed, run returns without starting an event loop.
        if (!port.load())
            return;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            // One newConnection signal may stand for several sockets, so the loop drains all of
            // them.
            while (QTcpSocket *socket = server.nextPendingConnection())
                serve(socket);
        });
        exec();
    }

    // The partial request is kept in the socket's "request" property between readyRead calls. The
    // socket deletes itself once disconnected.
    void serve(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
            const int headEnd = buffer.indexOf("\r\n\r\n");
            // Example: 9000 bytes with no "\r\n\r\n" gives a 400, and so does a blank line found
            // at offset 9000.
            if ((headEnd < 0 && buffer.size() > kMaxRequestBytes) || headEnd > kMaxRequestBytes) {
                finish(socket, response(400, "Bad Request", QByteArray(), "text/plain"));
                return;
            }
            if (headEnd < 0) {
                socket->setProperty("request", buffer);
                return;
            }
            const QByteArray head = buffer.left(headEnd);
            // The request line runs up to the first CRLF, or is the whole head if there is none.
            const QByteArray line = head.left(head.indexOf("\r\n") < 0 ? head.size() : head.indexOf("\r\n"));
            // Anything that is not a PUT goes to answer, which accepts only GET. Any body sent
            // with it is ignored.
            if (!line.startsWith("PUT ")) {
                socket->setProperty("request", QByteArray());
                finish(socket, answer(line));
                return;
            }
            qint64 length = -1;
            // Splitting on '\n' and trimming drops the '\r'. The header name matches in any case,
            // 15 is the length of "content-length:", and if the header repeats, the last one wins.
            // A missing or unparsable value stays -1 and gets a 413.
            for (const QByteArray &h : head.split('\n')) {
                const QByteArray t = h.trimmed();
                if (t.toLower().startsWith("content-length:")) {
                    bool ok = false;
                    length = t.mid(15).trimmed().toLongLong(&ok);
                    if (!ok)
                        length = -1;
                }
            }
            if (length < 0 || length > kMaxUpload) {
                finish(socket, response(413, "Payload Too Large", QByteArray(), "text/plain"));
                return;
            }
            // Example: a head ending at offset 100 in a 1128-byte buffer leaves 1124 body bytes,
            // since the 4-byte blank line is skipped.
            const qint64 have = buffer.size() - (headEnd + 4);
            if (have < length) {
                socket->setProperty("request", buffer);
                return;
            }
            socket->setProperty("request", QByteArray());
            // Bytes past Content-Length are dropped. The int cast holds because length is at most
            // kMaxUpload.
            finish(socket, put(line, buffer.mid(headEnd + 4, int(length))));
        });
    }

    static void finish(QTcpSocket *socket, const QByteArray &reply)
    {
        socket->setProperty("request", QByteArray());
        socket->write(reply);
        // Qt's disconnectFromHost first writes any pending data, so the reply is sent before the
        // socket closes.
        socket->disconnectFromHost();
    }

    QByteArray answer(const QByteArray &requestLine) const
    {
        // The name must be exactly 32 lower-case hex digits plus an optional picture suffix, so it
        // never contains a path separator. A missing or unreadable file gets the same 404.
        static const QRegularExpression pattern(
            QStringLiteral("^GET /nos/([0-9a-f]{32}(?:\\.(?:png|jpg|jpeg|bmp|gif))?) HTTP/1\\.[01]$"));
        const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(requestLine));
        if (m.hasMatch()) {
            QFile file(QDir(m_host->storeDir()).filePath(m.captured(1)));
            if (file.open(QIODevice::ReadOnly))
                return response(200, "OK", file.readAll(), contentType(m.captured(1)));
        }
        return response(404, "Not Found", QByteArray("not found\n"), "text/plain");
    }

    QByteArray put(const QByteArray &requestLine, const QByteArray &body) const
    {
        // Capture 1 is the full store name and capture 2 is the md5 alone. The body must hash to
        // that md5, otherwise the reply is 400.
        static const QRegularExpression pattern(
            QStringLiteral("^PUT /nos/(([0-9a-f]{32})(?:\\.(?:png|jpg|jpeg|bmp|gif))?) HTTP/1\\.[01]$"));
        const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(requestLine));
        if (!m.hasMatch())
            return response(404, "Not Found", QByteArray("not found\n"), "text/plain");
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
        if (md5 != m.captured(2))
            return response(400, "Bad Request", QByteArray("md5 mismatch\n"), "text/plain");
        // m_host is held as const, hence the cast. storeBytes takes the host mutex, and a name
        // already stored still answers 201 without being rewritten.
        if (!const_cast<NimFileHost *>(m_host)->storeBytes(m.captured(1), body))
            return response(500, "Internal Server Error", QByteArray(), "text/plain");
        return response(201, "Created", QByteArray(), "text/plain");
    }

    const NimFileHost *m_host;
    std::atomic<bool> m_left{false};
};

NimFileHost::NimFileHost()
{
    // The folder itself is created only when the first file is stored.
    m_dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/nim-nos");
}

NimFileHost::~NimFileHost()
{
    stop();
}

QString NimFileHost::storeDir() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dir;
}

void NimFileHost::useTemporaryStore()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The QTemporaryDir is owned here, so its folder lasts until the next call or the host's
    // destruction. Qt removes it by default when the object is destroyed.
    m_tempDir.reset(new QTemporaryDir);
    m_dir = m_tempDir->path();
}

QString NimFileHost::storeName(const QString &md5, const QString &path)
{
    static const QStringList pictureSuffixes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                QStringLiteral("bmp"), QStringLiteral("gif")};
    // QFileInfo::suffix is the part after the last dot. Example: "Photo.JPG" gives "<md5>.jpg",
    // while "a.tar.gz" gives "gz", which is not a picture suffix, so the name is the md5 alone.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return pictureSuffixes.contains(suffix) ? md5 + QLatin1Char('.') + suffix : md5;
}

bool NimFileHost::store(const QString &path, std::string *url, std::string *md5)
{
    QFile in(path);
    if (!QFileInfo(path).isFile() || !in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return false;
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    const QString name = storeName(hash, path);

    // Called before taking the lock below, because storeBytes locks m_mutex itself and std::mutex
    // is not recursive.
    if (!storeBytes(name, bytes))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // If listening failed, m_server stays set with port 0, so every later store and find returns
    // false until stop.
    const quint16 port = startLocked();
    if (!port)
        return false;
    *url = QStringLiteral("http://127.0.0.1:%1/nos/%2").arg(port).arg(name).toStdString();
    *md5 = hash.toStdString();
    return true;
}

bool NimFileHost::storeBytes(const QString &name, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QDir().mkpath(m_dir);
    const QString target = QDir(m_dir).filePath(name);
    // An existing name means the same MD5, so the earlier copy is kept and counted as success.
    if (QFileInfo::exists(target))
        return true;
    // QSaveFile writes to a temporary file and renames it on commit, so the server never reads a
    // half-written file.
    QSaveFile out(target);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

// The caller holds m_mutex. The acquire blocks until the new thread has tried to listen.
quint16 NimFileHost::startLocked()
{
    if (!m_server) {
        m_server = new Server(this);
        m_server->start();
        m_server->ready.acquire();
    }
    return m_server->port.load();
}

quint16 NimFileHost::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return startLocked();
}

bool NimFileHost::find(const std::string &md5, const std::string &ext, std::string *url)
{
    static const QRegularExpression md5Pattern(QStringLiteral("^[0-9a-f]{32}$"));
    const QString hash = QString::fromStdString(md5);
    if (!md5Pattern.match(hash).hasMatch())
        return false;
    // The suffix only picks the stored name; anything else names the bare md5.
    const QString name = storeName(hash, QStringLiteral("x") + QString::fromStdString(ext));
    std::lock_guard<std::mutex> lock(m_mutex);
    // The server is started only when the file is actually there.
    if (!QFileInfo(QDir(m_dir).filePath(name)).isFile())
        return false;
    const quint16 port = startLocked();
    if (!port)
        return false;
    *url = QStringLiteral("http://127.0.0.1:%1/nos/%2").arg(port).arg(name).toStdString();
    return true;
}

quint16 NimFileHost::port() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_server ? m_server->port.load() : 0;
}

// The thread is joined without holding the lock, because a PUT being handled calls storeBytes,
// which needs it. A later store starts a new server, whose port may differ from the one in earlier
// URLs.
void NimFileHost::stop()
{
    Server *server = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        server = m_server;
        m_server = nullptr;
    }
    if (!server)
        return;
    server->quit();
    server->wait();
    server->joined();
    delete server;
}

} // namespace nim
