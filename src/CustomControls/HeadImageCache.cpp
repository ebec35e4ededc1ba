/*
 * Maps user, class and other ids to PNG files under a fixed folder, serves them through
 * QPixmapCache, and downloads pictures for labels or other callers within size and time limits.
 * fetch, fetchUncached and fetchBytes each fill a Pending record and pass it to start. start
 * issues the request, keys the record by its reply in m_pending, and wires up the deadline, the
 * body cap and the redirect check. onFinished takes the record back, then either hands the body to
 * a callback, shows a scaled picture on a label, or stores it under fileFor's name and announces
 * it. fetchBytes requests are also listed by ticket in m_tickets, so that cancel can find and
 * silence them.
 */
#include "CustomControls/HeadImageCache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QPixmapCache>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "CustomControls/RecPicToRound.h"

namespace {

// [A-Za-z0-9_-]{1,64}, checked by hand: this runs for every label on every
// call, and a regular expression costs more than the rest of a cache hit.
bool isPlainName(const QString &id)
{
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QString hashed(const char *prefix, const QString &id)
{
    const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1);
    // Example: a User id containing a space becomes "user." followed by the 40 hex digits of its
    // SHA-1.
    return QLatin1String(prefix) + QLatin1Char('.') + QString::fromLatin1(digest.toHex());
}

// Reads the picture only when its declared size is sane.
QImage readChecked(QImageReader &reader)
{
    // QImageReader reports the size from the header without decoding; an unknown size is refused
    // too.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty() || declared.width() > HeadImageCache::kMaxSide
        || declared.height() > HeadImageCache::kMaxSide)
        return QImage();
    QImage image = reader.read();
    // Checked again after decoding, since the decoded picture need not match its header.
    if (image.isNull() || image.width() > HeadImageCache::kMaxSide
        || image.height() > HeadImageCache::kMaxSide)
        return QImage();
    return image;
}

QString pixmapKey(const QFileInfo &info)
{
    // The key includes the modification time and byte size, so a rewritten file gets a new entry
    // instead of the old picture.
    return QStringLiteral("qxhead:") + info.absoluteFilePath() + QLatin1Char('@')
           + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char(':')
           + QString::number(info.size());
}

} // namespace

HeadImageCache *HeadImageCache::instance()
{
    // A QPointer, so an instance destroyed with the application is made anew on the next call
    // instead of being returned dangling.
    static QPointer<HeadImageCache> s_instance;
    if (!s_instance) {
        s_instance = new HeadImageCache;
        if (QCoreApplication *app = QCoreApplication::instance()) {
            // Moved first, since setParent needs the object on its parent's thread.
            s_instance->moveToThread(app->thread());
            s_instance->setParent(app);
        }
    }
    return s_instance;
}

HeadImageCache::HeadImageCache(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QString HeadImageCache::fileFor(Kind kind, const QString &id, const QString &folder)
{
    // Folders are the program's own names; anything else falls back to the
    // shared one rather than becoming a path.
    const QString dir = isPlainName(folder) ? folder : QStringLiteral("icon");
    QString name;
    switch (kind) {
    case User:
        // A User id starting with "class_" is hashed so it cannot take a Class file's name: "abc"
        // is abc.png as a User and class_abc.png as a Class.
        name = isPlainName(id) && !id.startsWith(QLatin1String("class_")) ? id : hashed("user", id);
        break;
    case Class:
        name = isPlainName(id) ? QStringLiteral("class_") + id : hashed("class", id);
        break;
    case Other:
        name = hashed("other", id);
        break;
    }
    return QStringLiteral("./") + dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

QPixmap HeadImageCache::pixmapFor(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QPixmap();
    const QString key = pixmapKey(info);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // A file that fails to load is not cached, so the next call tries it again.
    if (pixmap.load(path))
        QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QImage HeadImageCache::decodeChecked(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readChecked(reader);
}

QImage HeadImageCache::decodeFileChecked(const QString &path)
{
    QImageReader reader(path);
    return readChecked(reader);
}

bool HeadImageCache::isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

bool HeadImageCache::fetch(const QString &url, Kind kind, const QString &id, const QSize &size,
                           RecPicToRound *label, const QString &folder)
{
    Pending p;
    p.kind = kind;
    p.id = id;
    // Normalized as fileFor does, so the folder onFinished compares with the label's is the one
    // the file goes in.
    p.folder = isPlainName(folder) ? folder : QStringLiteral("icon");
    p.size = size;
    p.label = label;
    p.cached = true;
    return start(url, p) != nullptr;
}

bool HeadImageCache::fetchUncached(const QString &url, const QSize &size, RecPicToRound *label,
                                   quint64 token)
{
    Pending p;
    p.size = size;
    p.label = label;
    p.cached = false;
    p.token = token;
    return start(url, p) != nullptr;
}

quint64 HeadImageCache::fetchBytes(const QString &url, BytesDone done)
{
    Pending p;
    p.cached = false;
    p.bytesDone = std::move(done);
    // Tickets count from 1, leaving 0 to mean no request.
    p.ticket = ++m_lastTicket;
    QNetworkReply *reply = start(url, p);
    if (!reply)
        return 0;
    // Inserted after start returns; the reply finishes later, on the event loop, so the entry
    // exists by the time onFinished removes it.
    m_tickets.insert(p.ticket, reply);
    return p.ticket;
}

void HeadImageCache::cancel(quint64 ticket)
{
    QNetworkReply *reply = m_tickets.take(ticket);
    if (!reply)
        return;
    m_pending.remove(reply);
    // Disconnected first, since abort emits finished at once and onFinished would otherwise call
    // done.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

QNetworkReply *HeadImageCache::start(const QString &text, const Pending &pending)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QUrl url(text);
    if (!isFetchable(url))
        return nullptr;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    m_pending.insert(reply, pending);

    // One deadline for the whole transfer, so that a server trickling bytes
    // cannot hold a request open either.
    auto *deadline = new QTimer(reply);
    // Parented to the reply, so the timer goes when the reply is deleted; its abort ends in the
    // usual finished path.
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(m_timeoutMs);

    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) { onProgress(reply, received, total); });
    // A redirect to any other scheme, or to no host, is aborted before it is followed.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (!isFetchable(target))
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    return reply;
}

void HeadImageCache::onProgress(QNetworkReply *reply, qint64 received, qint64 total)
{
    // total is -1 when the server declares no length, so received alone then enforces the cap.
    if (received > kMaxBodyBytes || total > kMaxBodyBytes)
        reply->abort();
}

void HeadImageCache::onFinished(QNetworkReply *reply)
{
    // Scheduled first, so the reply is freed on every return path.
    reply->deleteLater();
    const Pending p = m_pending.take(reply);
    const QString urlText = reply->request().url().toString();

    bool stored = false;
    bool ok = false;
    QByteArray body;
    // The final URL is checked again, after any redirects.
    if (reply->error() == QNetworkReply::NoError && isFetchable(reply->url())) {
        // One byte past the cap is requested so that an oversized body shows itself: reading
        // 2097153 bytes means it exceeds the 2097152-byte cap, and it is refused.
        body = reply->read(kMaxBodyBytes + 1);
        ok = body.size() <= kMaxBodyBytes && reply->bytesAvailable() == 0;
    }
    // Byte requests end here: done gets the body or nothing, and the finished signal reports
    // nothing stored.
    if (p.bytesDone) {
        m_tickets.remove(p.ticket);
        p.bytesDone(ok, ok ? body : QByteArray());
        emit signal_fetchFinished(urlText, false);
        return;
    }
    const QImage image = ok ? decodeChecked(body) : QImage();

    // The label's size now (its form may have been laid out since the
    // request), or the size it had when it asked if it is gone.
    const QSize size = p.label ? p.label->size() : p.size;
    if (!image.isNull() && !size.isEmpty()) {
        // Stretched to the exact size, ignoring the aspect ratio.
        const QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!p.cached) {
            // A label given a newer remote request since then has another token and ignores this
            // reply.
            if (p.label && p.label->m_remoteToken == p.token)
                p.label->showPicture(QPixmap::fromImage(scaled));
        } else {
            const QString path = fileFor(p.kind, p.id, p.folder);
            QPixmap shown;
            if (QFileInfo::exists(path)) {
                // Another request stored this id first: its file stands.
                shown = pixmapFor(path);
            } else if (QDir().mkpath(p.folder)) {
                QSaveFile file(path);
                // QSaveFile writes to a temporary file and replaces the target only on commit, so
                // a failed write leaves no partial file.
                if (file.open(QIODevice::WriteOnly) && scaled.save(&file, "PNG") && file.commit()) {
                    stored = true;
                    shown = QPixmap::fromImage(scaled);
                    QPixmapCache::insert(pixmapKey(QFileInfo(path)), shown);
                }
            }
            // Shown only if the label still shows this kind, id and folder.
            if (!shown.isNull() && p.label && p.label->m_kind == p.kind && p.label->m_id == p.id
                && p.label->m_folder == p.folder)
                p.label->showPicture(shown);
            if (stored)
                emit signal_stored(p.kind, p.id, path);
        }
    }
    emit signal_fetchFinished(urlText, stored);
}
