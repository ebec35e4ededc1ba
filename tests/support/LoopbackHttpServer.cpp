#include "support/LoopbackHttpServer.h"

#include <QBuffer>
#include <QColor>
#include <QHostAddress>
#include <QImage>
#include <QPainter>
#include <QTcpSocket>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Unknown codes still get a reason phrase, so the status line stays well formed.
    default: return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onConnection);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_server.close();
}

bool LoopbackHttpServer::start()
{
    // Port 0 picks a free port; port() reads it back and gives 0 when not listening.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackHttpServer::port() const
{
    return m_server.serverPort();
}

QString LoopbackHttpServer::url(const QString &path) const
{
    // The path is appended as given, so it should begin with a slash.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void LoopbackHttpServer::setReply(const QString &path, const Reply &reply)
{
    // Replaces any earlier reply for the same path.
    m_replies.insert(path, reply);
}

void LoopbackHttpServer::serve(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    Reply r;
    r.body = body;
    r.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    setReply(path, r);
}

void LoopbackHttpServer::redirect(const QString &path, const QString &location, int status)
{
    Reply r;
    r.status = status;
    r.headers.append({QByteArrayLiteral("Location"), location.toUtf8()});
    setReply(path, r);
}

void LoopbackHttpServer::stall(const QString &path)
{
    Reply r;
    r.stall = true;
    setReply(path, r);
}

void LoopbackHttpServer::hold(const QString &path)
{
    // Requests for a held path wait in m_held until release().
    m_holding.insert(path, true);
}

void LoopbackHttpServer::release(const QString &path)
{
    m_holding.remove(path);
    // take() empties the list, and QPointer skips sockets already deleted after their client
    // disconnected.
    const QList<QPointer<QTcpSocket>> waiting = m_held.take(path);
    for (const QPointer<QTcpSocket> &s : waiting) {
        if (s)
            answer(s, path);
    }
}

void LoopbackHttpServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Parented so the sockets go with the server; a disconnect deletes them earlier.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackHttpServer::onReadable(QTcpSocket *socket)
{
    // One request per connection: once the headers are complete, later bytes are read and dropped.
    if (socket->property("qxSeen").toBool()) {
        socket->readAll();
        return;
    }
    // Chunks accumulate across readyRead signals: "GET /a HTTP/1.1\r\nHost: x\r\n" waits until a
    // later "\r\n" completes it.
    QByteArray buffer = socket->property("qxBuffer").toByteArray() + socket->readAll();
    socket->setProperty("qxBuffer", buffer);
    if (!buffer.contains("\r\n\r\n"))
        return;
    socket->setProperty("qxSeen", true);
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    // "GET /a?b=1 HTTP/1.1" gives "/a?b=1", query included; a line with one word gives an empty
    // path.
    const QString path = requestLine.size() >= 2 ? QString::fromUtf8(requestLine.at(1)) : QString();
    // Counted and announced for every request, held ones included, before any answer.
    ++m_total;
    ++m_counts[path];
    emit requestSeen(path);
    if (m_holding.value(path)) {
        m_held[path].append(socket);
        return;
    }
    answer(socket, path);
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const QString &path)
{
    Reply r;
    if (m_replies.contains(path)) {
        r = m_replies.value(path);
    } else {
        r.status = 404;
        r.body = "not found";
        r.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain")});
    }
    // Nothing is written and the connection stays open until the client gives up.
    if (r.stall)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) + "\r\n";
    for (const auto &h : r.headers)
        out += h.first + ": " + h.second + "\r\n";
    // Content-Length is always added from the body size, after the reply's own headers.
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += r.body;
    socket->write(out);
    // Pending bytes are written before the socket closes; the disconnect then triggers
    // deleteLater.
    socket->disconnectFromHost();
}

QByteArray pngBytes(const QSize &size, const QColor &color)
{
    return pngBytes(size, color, color);
}

QByteArray pngBytes(const QSize &size, const QColor &left, const QColor &right)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(left);
    {
        QPainter p(&image);
        // The right half starts at width/2: a width of 5 leaves columns 0 to 1 left and paints 2
        // to 4 right.
        p.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), right);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
