#include "platform/zegoavkit/ViewSurface.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

#include "platform/zegoavkit/StreamHub.h"

namespace zegoavkit {

namespace {
constexpr int PollMs = 30;
}

ViewSurface::ViewSurface(QWidget *view, std::shared_ptr<HubStream> stream, int mode)
    : QWidget(view)
    , m_stream(std::move(stream))
    , m_timer(new QTimer(this))
    , m_mode(mode)
{
    m_stream->addViewer();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(view->rect());
    view->installEventFilter(this);
    connect(m_timer, &QTimer::timeout, this, &ViewSurface::poll);
    m_timer->start(PollMs);
    show();
    raise();
}

ViewSurface::~ViewSurface()
{
    m_stream->removeViewer();
}

void ViewSurface::setMode(int mode)
{
    if (mode != m_mode) {
        m_mode = mode;
        update();
    }
}

void ViewSurface::poll()
{
    const uint64_t serial = m_stream->serial();
    if (serial != m_shown) {
        m_shown = serial;
        update();
    }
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
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage picture = m_stream->picture();
    if (picture.isNull())
        return;
    const Qt::AspectRatioMode aspect = m_mode == 1   ? Qt::KeepAspectRatioByExpanding
                                       : m_mode == 2 ? Qt::IgnoreAspectRatio
                                                     : Qt::KeepAspectRatio;
    QSize fitted = picture.size().scaled(size(), aspect);
    QRect target(QPoint(0, 0), fitted);
    target.moveCenter(rect().center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture);
}

} // namespace zegoavkit
