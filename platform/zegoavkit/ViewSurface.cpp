#include "platform/zegoavkit/ViewSurface.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>

#include "platform/os/QueuedCall.h"
#include "platform/zegoavkit/StreamHub.h"

namespace zegoavkit {

ViewSurface::ViewSurface(QWidget *view, std::shared_ptr<HubStream> stream, int mode)
    : QWidget(view)
    , m_stream(std::move(stream))
    , m_mode(mode)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(view->rect());
    m_viewer = m_stream->addViewer([this] { wake(); });
    tellTarget();
    view->installEventFilter(this);
    show();
    raise();
}

ViewSurface::~ViewSurface()
{
    // No wake comes after this; one already queued dies with the object.
    m_stream->removeViewer(m_viewer);
}

void ViewSurface::wake()
{
    // The wake is the frame's one pass of the event loop: it paints at once
    // rather than posting an update request for another pass.
    if (!m_updateQueued.exchange(true))
        queueCall(this, [this] {
            m_updateQueued = false;
            repaint();
        });
}

void ViewSurface::setMode(int mode)
{
    if (mode != m_mode) {
        m_mode = mode;
        tellTarget();
        update();
    }
}

QSize ViewSurface::deviceSize() const
{
    const qreal ratio = devicePixelRatioF();
    return QSize(qRound(width() * ratio), qRound(height() * ratio));
}

void ViewSurface::tellTarget()
{
    if (m_viewer)
        m_stream->setTarget(*m_viewer, deviceSize(), m_mode, devicePixelRatioF());
}

void ViewSurface::resizeEvent(QResizeEvent *event)
{
    tellTarget();
    QWidget::resizeEvent(event);
}

bool ViewSurface::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void ViewSurface::paintEvent(QPaintEvent *)
{
    // The target follows the screen the window is on, too.
    tellTarget();
    QPainter painter(this);
    QSize shown;
    const QImage picture = m_stream->viewerPicture(*m_viewer, &shown);
    if (picture.isNull() || shown.isEmpty()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const QSize device = deviceSize();
    // Made for this size, the picture is drawn as it is: a fitted one
    // touches two opposite sides, the others cover the view. A view bigger
    // than a picture is ever made for has it scaled over the same place.
    const bool asMade = picture.size() == shown;
    const qreal ratio = devicePixelRatioF();
    const QRectF target(QPointF((device.width() - shown.width()) / 2, (device.height() - shown.height()) / 2) / ratio,
                        QSizeF(shown) / ratio);
    // Black only where the picture does not go.
    for (const QRect &bar : QRegion(rect()).subtracted(QRegion(target.toAlignedRect())))
        painter.fillRect(bar, Qt::black);
    if (asMade) {
        painter.drawImage(target.topLeft(), picture);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
    }
}

} // namespace zegoavkit
