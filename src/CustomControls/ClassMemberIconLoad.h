#pragma once

#include <QImage>
#include <QString>
#include <QThread>

#include <mutex>

#include "Common/JoinFence.h"

class QByteArray;
class QPixmap;
class QSize;

// Loads the head picture of one lesson member, shapes it into the member
// frame (50×50) and hands it back with the member's IM account.
//
// The picture stored for the account by the head-image cache is read and
// shaped in the loader's own thread; without one, the URL is fetched on the
// GUI thread through the cache's network manager and limits (at most
// kMaxDownloads member downloads at once, the rest queued; loaders asking for
// the same account and URL share one download). The loader never writes the
// cache. signal_finished is emitted on the GUI thread, once at most; a failed
// download or something that is not a picture gives nothing.
//
// Create, set up and start it on the GUI thread. Deleting it (or its parent)
// gives up its download and waits only for a file decode under way.
class ClassMemberIconLoad : public QThread
{
    Q_OBJECT
public:
    static constexpr int kHeadSide = 50;
    static constexpr int kMaxDownloads = 4;

    explicit ClassMemberIconLoad(QObject *parent = nullptr);
    ~ClassMemberIconLoad() override;

    // The member's account (the key of the cached file and of the result)
    // and the picture's URL; before start().
    void setAccidAndUrl(const QString &accid, const QString &url);
    // Sets the user id and the URL; the loading goes by the account alone.
    void setIdAndUrl(qint64 id, const QString &url);

    // Shapes picture in place into size: fitted into it, then stretched to
    // fill it inside the member frame's mask, so that the frame's width at
    // the edge stays transparent. A null picture gives the bare frame.
    static void maskHead(QImage &picture, const QSize &size);

    // Member downloads under way, for tests and diagnostics (GUI thread).
    static int runningDownloads();

public slots:
    // The end of this loader's download: the body when ok.
    void replyFinished(bool ok, const QByteArray &body);

signals:
    void signal_finished(const QString &accid, const QPixmap &picture);
    // Declared for the id-keyed road; never emitted.
    void signal_finished(qint64 id, const QPixmap &picture);

protected:
    void run() override;

private:
    void deliverFromFile();
    void startDownload();
    void emitPicture(const QImage &shaped);

    qint64 m_id = 0;
    QString m_accid;
    QString m_url;
    bool m_downloadAsked = false;
    bool m_emitted = false;

    std::mutex m_resultMutex; // hands the file's picture to the GUI thread
    QImage m_fileResult;
    JoinFence m_fence;
};
