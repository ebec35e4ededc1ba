#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class QByteArray;
class QImage;
class QNetworkAccessManager;
class QNetworkReply;
class QPixmap;
class QUrl;
class RecPicToRound;

// The one owner of the head-image files "./icon/<name>.png" in the working
// directory, shared by every head-image label and the lesson's member list.
//
// File names come from fileFor() only, so that ids from servers and peers
// never become paths of their own choosing. Downloads run through one network
// manager on the GUI thread: http and https only, with a time-out, a body cap,
// no redirect to a less safe scheme and a check of the picture's declared size
// before it is decoded. Each download remembers the id, the size and the label
// it was made for, so a late reply is stored under its own id and reaches a
// label only if that label still shows that id.
//
// Use it from the GUI thread.
class HeadImageCache : public QObject
{
    Q_OBJECT
public:
    // User ids and IM accounts are the same text for one person, so both are
    // User; Class is a class id; Other is any other text (search rows, ...).
    enum Kind { User, Class, Other };
    Q_ENUM(Kind)

    static constexpr qint64 kMaxBodyBytes = 2 * 1024 * 1024;
    static constexpr int kMaxSide = 4096;
    static constexpr int kDefaultTimeoutMs = 15000;

    static HeadImageCache *instance();

    // "./<folder>/<name>.png" ("icon" unless a caller keeps its own folder,
    // always a fixed name of the program's, never outside input): a User id of [A-Za-z0-9_-]{1,64} is kept as it is
    // (unless it starts with "class_"), a Class id of that form becomes
    // "class_" + id, anything else a kind prefix, a dot and the SHA-1 hex of
    // the UTF-8 id. The dot keeps hashed names apart from kept ones.
    static QString fileFor(Kind kind, const QString &id, const QString &folder = QStringLiteral("icon"));

    // The decoded picture of a file, through QPixmapCache keyed by path and
    // modification time; null when the file is missing or no picture.
    static QPixmap pixmapFor(const QString &path);

    // Whether a download of this URL may start: http or https with a host.
    static bool isFetchable(const QUrl &url);

    // Downloads url and stores it as fileFor(kind, id), scaled to the label's
    // size when the reply comes (size when the label is gone by then); the
    // label shows it if it still shows that id. label may be null (the
    // member list stores pictures and listens to signal_stored). Returns false
    // when no request was made (a URL that may not be fetched).
    bool fetch(const QString &url, Kind kind, const QString &id, const QSize &size,
               RecPicToRound *label, const QString &folder = QStringLiteral("icon"));
    // Downloads url for the label alone; nothing is stored. The label shows
    // the picture if its remote token is still token.
    bool fetchUncached(const QString &url, const QSize &size, RecPicToRound *label,
                       quint64 token);

    // A download for a caller that is not a label, with the same limits:
    // done gets true and the body, or false and nothing, on the GUI thread,
    // unless the request is cancelled first. Nothing is decoded or stored.
    // Returns the request's ticket, 0 when no request was made.
    using BytesDone = std::function<void(bool ok, const QByteArray &body)>;
    quint64 fetchBytes(const QString &url, BytesDone done);
    // Aborts a fetchBytes request that has not ended; its done never runs.
    void cancel(quint64 ticket);

    // A picture decoded only when its declared size is at most kMaxSide a
    // side; null otherwise or when it is no picture. Any thread.
    static QImage decodeChecked(const QByteArray &data);
    static QImage decodeFileChecked(const QString &path);

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }
    int pendingCount() const { return m_pending.size(); }

signals:
    // One per request, when it ends; stored is true when a file was written
    // (always false for uncached requests).
    void signal_fetchFinished(const QString &url, bool stored);
    // A file was written for (kind, id).
    void signal_stored(HeadImageCache::Kind kind, const QString &id, const QString &path);

private:
    struct Pending {
        Kind kind = User;
        QString id;
        QString folder;
        QSize size;
        QPointer<RecPicToRound> label;
        bool cached = true;
        quint64 token = 0;
        BytesDone bytesDone; // set for fetchBytes requests
        quint64 ticket = 0;
    };

    explicit HeadImageCache(QObject *parent = nullptr);
    QNetworkReply *start(const QString &url, const Pending &pending);
    void onProgress(QNetworkReply *reply, qint64 received, qint64 total);
    void onFinished(QNetworkReply *reply);

    QNetworkAccessManager *m_network;
    QHash<QNetworkReply *, Pending> m_pending;
    QHash<quint64, QNetworkReply *> m_tickets;
    quint64 m_lastTicket = 0;
    int m_timeoutMs = kDefaultTimeoutMs;
};
