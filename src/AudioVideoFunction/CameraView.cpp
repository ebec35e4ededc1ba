#include "AudioVideoFunction/CameraView.h"

#include <cstring>

#include <QHBoxLayout>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include "AudioVideoFunction/DataSynchronization.h"

CameraView::CameraView(QWidget *parent)
    : QWidget(parent)
    , m_last(new unsigned char[LastFrameBytes])
{
    if (parent) {
        if (QLayout *existing = parent->layout()) {
            // The widget lays out something else already: join it.
            existing->addWidget(this);
        } else {
            m_layout = new QHBoxLayout(parent);
            m_layout->setContentsMargins(6, 6, 6, 6);
            m_layout->addWidget(this);
        }
    }
    m_timer = new QTimer(this);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(updateView()));
    m_timer->start(TickMs);
    show();
}

CameraView::~CameraView()
{
    if (m_detachHook) {
        auto hook = std::move(m_detachHook);
        m_detachHook = nullptr;
        hook();
    }
    m_ring.clear();
    delete m_layout;
}

void CameraView::setDetachHook(std::function<void()> hook)
{
    m_detachHook = std::move(hook);
}

void CameraView::detach()
{
    m_timer->stop();
    hide();
    delete m_layout;
    m_layout = nullptr;
    if (QWidget *parent = parentWidget())
        if (QLayout *layout = parent->layout())
            layout->removeWidget(this);
}

void CameraView::pushFrame(const FrameRecord &frame)
{
    m_ring.push(frame);
}

void CameraView::updateView()
{
    const QWidget *win = window();
    if (!win->isVisible() || win->isMinimized()) {
        // Nothing is shown: drop one frame so the queue does not grow.
        if (m_ring.front())
            m_ring.pop();
        return;
    }
    update();
}

QRect CameraView::pictureRect() const
{
    if (m_lastWidth <= 0 || m_lastHeight <= 0)
        return QRect();
    const QSize fitted = QSize(m_lastWidth, m_lastHeight).scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void CameraView::paintEvent(QPaintEvent *)
{
    m_front = m_ring.front();
    if (m_front && DataSynchronization::Instance()->get() >= uint32_t(m_front->extra)) {
        const FrameRecord &f = *m_front;
        const qint64 picture = qint64(f.width) * f.height * 3;
        // A frame too long for the buffer, or too short for its size, is
        // skipped: the previous one stays on show.
        if (f.data && f.width > 0 && f.height > 0 && f.length <= LastFrameBytes && f.length >= picture) {
            std::memcpy(m_last.get(), f.data, size_t(f.length));
            m_lastLength = f.length;
            m_lastWidth = f.width;
            m_lastHeight = f.height;
        }
        m_ring.pop();
    }
    m_front = nullptr;
    if (m_lastLength <= 0)
        return;
    // The rows are bottom-up: the painter turns the picture over, so the
    // kept frame is drawn in place with no copy per paint.
    m_image = QImage(static_cast<const uchar *>(m_last.get()), m_lastWidth, m_lastHeight, m_lastWidth * 3,
                     QImage::Format_RGB888);
    const QRect target = pictureRect();
    QPainter painter(this);
    painter.translate(0, target.top() + target.bottom() + 1);
    painter.scale(1, -1);
    painter.drawImage(target, m_image);
    ++m_drawn;
}
