/*
 * A clickable QLabel that paints its frame and then one head picture stretched over itself, taking
 * that picture from HeadImageCache by id or straight from a URL. setHeadImage and showRemoteImage
 * record which request the label currently stands for (an id, or a non-zero token); showPicture
 * sets what paintEvent draws. PixmapToRound is a standalone helper that cuts a picture with a
 * mask.
 */
#include "CustomControls/RecPicToRound.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace {
const char kRoundMask[] = ":/OverallControl/Resources/OverallControl/headRound.png";
quint64 g_nextRemoteToken = 0;
} // namespace

RecPicToRound::RecPicToRound(QWidget *parent)
    : QLabel(parent),
      m_changeDataAction(new QAction(QStringLiteral("修改个人资料"), this)),
      m_settingsAction(new QAction(QStringLiteral("系统设置"), this))
{
    m_changeDataAction->setEnabled(false);
    m_settingsAction->setEnabled(false);
    connect(m_changeDataAction, &QAction::triggered, this, &RecPicToRound::slot_showChangePerData);
    connect(m_settingsAction, &QAction::triggered, this, &RecPicToRound::slot_showSysSettingForm);
}

RecPicToRound::~RecPicToRound() = default;

void RecPicToRound::setHeadImage(const QString &url, const QString &id, HeadImageCache::Kind kind,
                                 const QString &folder)
{
    m_id = id;
    m_kind = kind;
    m_folder = folder;
    // Going back to a cached id clears any remote token, so the label no longer stands for an
    // uncached download.
    m_remoteToken = 0;
    const QString path = HeadImageCache::fileFor(kind, id, folder);
    const QPixmap cached = HeadImageCache::pixmapFor(path);
    if (!cached.isNull()) {
        showPicture(cached);
        return;
    }
    // The download is requested at the label's size at this moment.
    if (!url.isEmpty())
        HeadImageCache::instance()->fetch(url, kind, id, size(), this, folder);
}

void RecPicToRound::showRemoteImage(const QString &url)
{
    // The label no longer stands for a cached id: a late cached reply must
    // not replace this picture.
    m_id.clear();
    // Tokens start at 1 and only grow, so each call differs from every earlier one and from the 0
    // that setHeadImage leaves.
    m_remoteToken = ++g_nextRemoteToken;
    if (!url.isEmpty())
        HeadImageCache::instance()->fetchUncached(url, size(), this, m_remoteToken);
}

void RecPicToRound::setPixmaps(const QPixmap &first, const QPixmap &second, bool flag)
{
    m_headPixmap = first;
    m_secondPixmap = second;
    m_flag = flag;
    // With an empty size the canvas is null and nothing is drawn; the label then gets a null
    // pixmap.
    QImage canvas(size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    if (!first.isNull() && !canvas.isNull()) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(canvas.rect(),
                           first.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    setPixmap(QPixmap::fromImage(canvas));
}

void RecPicToRound::showPicture(const QPixmap &picture)
{
    m_shown = picture;
    m_headPixmap = picture;
    update();
}

QPixmap RecPicToRound::defaultRoundMask()
{
    return QPixmap(QLatin1String(kRoundMask));
}

QPixmap RecPicToRound::PixmapToRound(const QPixmap &picture, const QSize &size, const QPixmap &mask)
{
    // An empty size gives a null pixmap; a null picture gives a transparent one, since the mask
    // then has nothing to cut.
    if (size.isEmpty())
        return QPixmap();
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!picture.isNull())
        painter.drawPixmap(out.rect(), picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (!mask.isNull()) {
        // Keep the picture where the mask is transparent, drop it where the
        // mask covers it.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.drawPixmap(out.rect(), mask.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    painter.end();
    return QPixmap::fromImage(out);
}

void RecPicToRound::slot_showChangePerData() {}

void RecPicToRound::slot_showSysSettingForm() {}

void RecPicToRound::paintEvent(QPaintEvent *)
{
    // The style sheet's frame and border image first, then the head image
    // over the whole label; the label's text and pixmap are not drawn.
    QPainter painter(this);
    drawFrame(&painter);
    if (!m_shown.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), m_shown);
    }
}

void RecPicToRound::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QLabel::mousePressEvent(event);
}

void RecPicToRound::mouseReleaseEvent(QMouseEvent *event)
{
    // Releases of other buttons are accepted and leave a pending left press in place.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // A click needs a left press followed by a left release inside the label; releasing outside
    // only clears the press.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    if (wasPressed && rect().contains(event->pos()))
        emit signal_clicked();
}

void RecPicToRound::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted, so the context menu event stops here instead of passing on to the parent widget.
    event->accept();
}
