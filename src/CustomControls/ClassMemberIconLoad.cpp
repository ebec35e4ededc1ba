/*
 * Loads a member's head picture in one of two ways. When the head-image cache has a file, the
 * loader's thread decodes and masks it and hands it to the GUI thread under a mutex. Otherwise a
 * process-wide queue on the GUI thread downloads it. MemberHeadDownloads merges requests for the
 * same account and URL into one job and runs at most kMaxDownloads at once. It hands each finished
 * body to every waiter still alive, and each loader emits signal_finished once at most.
 */
#include "CustomControls/ClassMemberIconLoad.h"

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPainter>
#include <QPair>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "CustomControls/HeadImageCache.h"

namespace {

const QString kMaskPath = QStringLiteral(":/OverallControl/Resources/OverallControl/personalHead.png");

// The member downloads of all loaders, on the GUI thread: one request per
// account and URL whoever asks for it, at most kMaxDownloads at once.
class MemberHeadDownloads
{
public:
    static MemberHeadDownloads &instance()
    {
        // A function-local static, built on first use and shared by every loader.
        static MemberHeadDownloads s_downloads;
        return s_downloads;
    }

    void request(ClassMemberIconLoad *loader, const QString &accid, const QString &url)
    {
        const Key key(accid, url);
        auto it = m_jobs.find(key);
        // A queued or running job for the same account and URL exists, so the loader only joins
        // its waiters.
        if (it != m_jobs.end()) {
            it->waiters.append(loader);
            return;
        }
        // An unfetchable URL creates no job, so the loader gets no answer.
        if (!HeadImageCache::isFetchable(QUrl(url)))
            return;
        Job job;
        job.waiters.append(loader);
        m_jobs.insert(key, job);
        m_queue.append(key);
        pump();
    }

    void drop(ClassMemberIconLoad *loader)
    {
        for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
            // The loop returns at the first job that holds the loader; a loader asks only once, so
            // it waits on one job at most.
            QList<QPointer<ClassMemberIconLoad>> &waiters = it->waiters;
            if (!waiters.contains(loader))
                continue;
            waiters.removeAll(loader);
            // Waiters whose loader is already gone are cleared too, so the emptiness test counts
            // only live loaders.
            waiters.removeAll(nullptr);
            if (!waiters.isEmpty())
                return;
            const Key key = it.key();
            // Copied before erase, since the iterator's job is gone afterwards.
            const Job job = *it;
            m_jobs.erase(it);
            if (job.ticket) {
                if (job.cache)
                    job.cache->cancel(job.ticket);
                // A running job gives back its download slot here.
                --m_running;
                // Later, so that a window deleting all its loaders at once
                // starts none of the queued downloads on its way out.
                if (job.cache)
                    QTimer::singleShot(0, job.cache.data(), [this] { pump(); });
            } else {
                // A queued job only has to leave the queue.
                m_queue.removeAll(key);
            }
            return;
        }
    }

    int running() const { return m_running; }

private:
    using Key = QPair<QString, QString>; // account, URL
    struct Job {
        QList<QPointer<ClassMemberIconLoad>> waiters;
        QPointer<HeadImageCache> cache;
        quint64 ticket = 0; // 0 while queued
    };

    void pump()
    {
        // With 4 downloads running and 6 queued, nothing starts; each finished or dropped job lets
        // the next queued key begin.
        while (m_running < ClassMemberIconLoad::kMaxDownloads && !m_queue.isEmpty()) {
            const Key key = m_queue.takeFirst();
            auto it = m_jobs.find(key);
            if (it == m_jobs.end())
                continue;
            HeadImageCache *cache = HeadImageCache::instance();
            const quint64 ticket = cache->fetchBytes(
                key.second, [this, key](bool ok, const QByteArray &body) { finished(key, ok, body); });
            // A ticket of 0 means the cache started nothing, so the job is erased and its waiters
            // get no answer.
            if (!ticket) {
                m_jobs.erase(it);
                continue;
            }
            it->cache = cache;
            it->ticket = ticket;
            ++m_running;
        }
    }

    void finished(const Key &key, bool ok, const QByteArray &body)
    {
        // The job leaves the map before the results go out, so a waiter that is deleted during
        // delivery finds nothing to drop.
        const Job job = m_jobs.take(key);
        --m_running;
        // The freed slot is refilled before the results are handed out.
        pump();
        // A waiter may go while another one's result is handed out.
        for (const QPointer<ClassMemberIconLoad> &loader : job.waiters) {
            if (loader)
                loader->replyFinished(ok, body);
        }
    }

    QHash<Key, Job> m_jobs;
    QList<Key> m_queue;
    int m_running = 0;
};

} // namespace

ClassMemberIconLoad::ClassMemberIconLoad(QObject *parent) : QThread(parent) {}

ClassMemberIconLoad::~ClassMemberIconLoad()
{
    // Leaves its job; when it was the last waiter, the download is cancelled or taken out of the
    // queue.
    MemberHeadDownloads::instance().drop(this);
    // The thread only ever reads and shapes one cached file.
    if (wait())
        m_fence.joined();
}

void ClassMemberIconLoad::setAccidAndUrl(const QString &accid, const QString &url)
{
    m_accid = accid;
    m_url = url;
}

void ClassMemberIconLoad::setIdAndUrl(qint64 id, const QString &url)
{
    m_id = id;
    m_url = url;
}

int ClassMemberIconLoad::runningDownloads()
{
    return MemberHeadDownloads::instance().running();
}

void ClassMemberIconLoad::run()
{
    const QString path = HeadImageCache::fileFor(HeadImageCache::User, m_accid);
    // The file is read and decoded here, off the GUI thread; only the result crosses over.
    if (QFileInfo(path).isFile()) {
        QImage image = HeadImageCache::decodeFileChecked(path);
        // A file that does not decode leaves a null image, which deliverFromFile drops, so neither
        // a signal nor a download follows.
        if (!image.isNull())
            maskHead(image, QSize(kHeadSide, kHeadSide));
        {
            std::lock_guard<std::mutex> lock(m_resultMutex);
            m_fileResult = image;
        }
        // Queued to the loader object, which lives in the GUI thread where it was made, not in the
        // thread that runs run().
        QMetaObject::invokeMethod(this, &ClassMemberIconLoad::deliverFromFile, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(this, &ClassMemberIconLoad::startDownload, Qt::QueuedConnection);
    }
    m_fence.leaving();
}

void ClassMemberIconLoad::deliverFromFile()
{
    QImage image;
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        // swap moves the picture out under the lock and leaves m_fileResult empty.
        image.swap(m_fileResult);
    }
    if (!image.isNull())
        emitPicture(image);
}

void ClassMemberIconLoad::startDownload()
{
    // A second call adds nothing, so the loader waits on one job at most.
    if (m_downloadAsked)
        return;
    m_downloadAsked = true;
    MemberHeadDownloads::instance().request(this, m_accid, m_url);
}

void ClassMemberIconLoad::replyFinished(bool ok, const QByteArray &body)
{
    // A failed download gives no signal and is not retried.
    if (!ok)
        return;
    QImage image = HeadImageCache::decodeChecked(body);
    if (image.isNull())
        return;
    maskHead(image, QSize(kHeadSide, kHeadSide));
    emitPicture(image);
}

void ClassMemberIconLoad::emitPicture(const QImage &shaped)
{
    // Once at most, whichever path comes first.
    if (m_emitted)
        return;
    m_emitted = true;
    emit signal_finished(m_accid, QPixmap::fromImage(shaped));
}

void ClassMemberIconLoad::maskHead(QImage &picture, const QSize &size)
{
    QImage mask(kMaskPath);
    // Its pixels are uninitialised until the Source fill below clears them to transparent.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const QImage fitted = picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    mask = mask.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(image.rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, mask);
    // SourceOut keeps the picture only where the image is still transparent and clears the pixels
    // where the mask was opaque.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOut);
    if (!fitted.isNull())
        painter.drawImage(0, 0, fitted.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    painter.end();
    picture = image;
}
