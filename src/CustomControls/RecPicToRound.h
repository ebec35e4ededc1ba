#pragma once

#include <QLabel>
#include <QPixmap>

#include "CustomControls/HeadImageCache.h"

class QAction;

// The head-image label of the main, lesson, chat and profile windows, the
// class cards and the contact rows.
//
// It shows what its form's style sheet draws (for example a default head
// image as border image) and, once it has a head image, paints that picture
// over the whole label, stretched. Its own text and QLabel pixmap are never
// drawn. Head images come from HeadImageCache: a cached file is shown at once;
// otherwise the picture is downloaded, stored and then shown.
class RecPicToRound : public QLabel
{
    Q_OBJECT
public:
    explicit RecPicToRound(QWidget *parent = nullptr);
    ~RecPicToRound() override;

    // Keeps the id; shows its cached file when there is one, else downloads
    // url (an empty url changes nothing). The label keeps its look meanwhile.
    // folder: the cache folder (HeadImageCache::fileFor).
    void setHeadImage(const QString &url, const QString &id,
                      HeadImageCache::Kind kind = HeadImageCache::User,
                      const QString &folder = QStringLiteral("icon"));
    // Downloads url and shows it, without reading or writing the cache.
    void showRemoteImage(const QString &url);

    // Kept for the callers that hand the label a picture of their own; the
    // result becomes the QLabel pixmap, which the label does not draw.
    void setPixmaps(const QPixmap &first, const QPixmap &second, bool flag);

    // Paints picture over the label, stretched, until another replaces it.
    void showPicture(const QPixmap &picture);

    QString headId() const { return m_id; }
    HeadImageCache::Kind headKind() const { return m_kind; }
    // The picture painted over the label; null while it shows its style only.
    QPixmap shownPicture() const { return m_shown; }

    // picture scaled to size, kept only where mask (scaled to size as well)
    // is transparent: the round cut of a square head image.
    static QPixmap PixmapToRound(const QPixmap &picture, const QSize &size,
                                 const QPixmap &mask = defaultRoundMask());
    static QPixmap defaultRoundMask();

signals:
    void signal_clicked();

public slots:
    void slot_showChangePerData();
    void slot_showSysSettingForm();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    friend class HeadImageCache;

    QString m_id;
    QString m_folder = QStringLiteral("icon");
    HeadImageCache::Kind m_kind = HeadImageCache::User;
    quint64 m_remoteToken = 0;
    QPixmap m_shown;
    QPixmap m_headPixmap;
    QPixmap m_secondPixmap;
    bool m_flag = false;
    bool m_pressed = false;
    QAction *m_changeDataAction;
    QAction *m_settingsAction;
};
