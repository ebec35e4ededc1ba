#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for download tests: it serves fixture
// bytes by path, counts the requests it gets, and can answer late (hold), never
// (stall), or with a redirect. Unknown paths get 404. One request per
// connection; the reply closes it. It runs on the thread that made it, so the
// test's event loop drives it.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // besides Content-Length
        bool stall = false; // read the request, never answer
    };

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    bool start();
    quint16 port() const;
    // "http://127.0.0.1:<port>" + path
    QString url(const QString &path) const;

    void setReply(const QString &path, const Reply &reply);
    void serve(const QString &path, const QByteArray &body,
               const QByteArray &contentType = QByteArrayLiteral("image/png"));
    void redirect(const QString &path, const QString &location, int status = 302);
    void stall(const QString &path);
    // Requests for path are answered only at release(path).
    void hold(const QString &path);
    void release(const QString &path);

    int requestCount() const { return m_total; }
    int requestCount(const QString &path) const { return m_counts.value(path); }

signals:
    void requestSeen(const QString &path);

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QString &path);

    QTcpServer m_server;
    QHash<QString, Reply> m_replies;
    QHash<QString, int> m_counts;
    QHash<QString, QList<QPointer<QTcpSocket>>> m_held;
    QHash<QString, bool> m_holding;
    int m_total = 0;
};

// Encoded picture bytes for fixtures: a PNG of size filled with colour, or
// split in a left and a right half of two colours.
QByteArray pngBytes(const QSize &size, const QColor &color);
QByteArray pngBytes(const QSize &size, const QColor &left, const QColor &right);
