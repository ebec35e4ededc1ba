#include "getScreen/AreaWindowShareWidget.h"

#include <QPainter>
#include <QRegion>
#include <QToolButton>

#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "getScreen/ShareGeometry.h"

AreaWindowShareWidget::AreaWindowShareWidget(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
    , m_close(new QToolButton(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_close->setObjectName(QStringLiteral("toolButton_close"));
    m_close->setText(QStringLiteral("×"));
    m_close->resize(20, 20);
    connect(m_close, &QToolButton::clicked, this, &AreaWindowShareWidget::on_toolButton_close_clicked);
}

void AreaWindowShareWidget::setShareMode(int mode)
{
    m_mode = mode;
}

void AreaWindowShareWidget::placeAround(const QRect &frame)
{
    m_placing = true;
    setGeometry(frame);
    m_placing = false;
}

void AreaWindowShareWidget::on_toolButton_close_clicked()
{
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    kit->SetVideoSending(false);
    kit->StopPublish(0);
    emit signal_closeBoard();
    close();
}

void AreaWindowShareWidget::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    reportPlace();
}

void AreaWindowShareWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_close->move(width() - m_close->width(), 0);
    // The shared picture shows through a hole, not a transparent inside:
    // without a compositor a transparent window is black, and the capture
    // would share that.
    const QRect inner = ShareGeometry::insideFrame(rect());
    setMask(QRegion(rect()).subtracted(QRegion(inner)).united(QRegion(m_close->geometry())));
    reportPlace();
}

void AreaWindowShareWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(QColor(0, 200, 80), 4));
    p.drawRect(rect().adjusted(2, 2, -2, -2));
}

void AreaWindowShareWidget::reportPlace()
{
    if (m_mode != 1 || m_placing || !isVisible())
        return;
    const QRect inner = ShareGeometry::insideFrame(geometry());
    emit signal_sendPos(uint(inner.x()), uint(inner.y()), uint(inner.width()), uint(inner.height()));
}
