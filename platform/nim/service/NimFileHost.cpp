#include "platform/nim/service/NimFileHost.h"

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

const int kMaxRequestBytes = 8192;

QByteArray response(int code, const QByteArray &reason, const QByteArray &body, const QByteArray &type)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n";
    out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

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
    explicit Server(const NimFileHost *host) : m_host(host) { setObjectName(QStringLiteral("nim-filehost")); }
    QSemaphore ready;
    std::atomic<quint16> port{0};

protected:
    void run() override
    {
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, 0))
            port = server.serverPort();
        ready.release();
        if (!port.load())
            return;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                serve(socket);
        });
        exec();
    }

private:
    void serve(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
            if (buffer.size() > kMaxRequestBytes) {
                socket->write(response(400, "Bad Request", QByteArray(), "text/plain"));
                socket->disconnectFromHost();
                return;
            }
            if (!buffer.contains("\r\n\r\n")) {
                socket->setProperty("request", buffer);
                return;
            }
            socket->setProperty("request", QByteArray());
            socket->write(answer(buffer.left(buffer.indexOf("\r\n"))));
            socket->disconnectFromHost();
        });
    }

    QByteArray answer(const QByteArray &requestLine) const
    {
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

    const NimFileHost *m_host;
};

NimFileHost::NimFileHost()
{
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
    m_tempDir.reset(new QTemporaryDir);
    m_dir = m_tempDir->path();
}

QString NimFileHost::storeName(const QString &md5, const QString &path)
{
    static const QStringList pictureSuffixes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                QStringLiteral("bmp"), QStringLiteral("gif")};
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

    std::lock_guard<std::mutex> lock(m_mutex);
    QDir().mkpath(m_dir);
    const QString target = QDir(m_dir).filePath(name);
    if (!QFileInfo::exists(target)) {
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return false;
    }
    if (!m_server) {
        m_server = new Server(this);
        m_server->start();
        m_server->ready.acquire();
    }
    const quint16 port = m_server->port.load();
    if (!port)
        return false;
    *url = QStringLiteral("http://127.0.0.1:%1/nos/%2").arg(port).arg(name).toStdString();
    *md5 = hash.toStdString();
    return true;
}

quint16 NimFileHost::port() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_server ? m_server->port.load() : 0;
}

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
    delete server;
}

} // namespace nim
