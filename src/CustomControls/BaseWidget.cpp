/*
 * Builds the popup panel base as a frameless tool window. The window is translucent only where the
 * desktop composites, and a helper lets the user move and resize it. The shadow frame is painted
 * over the whole rectangle.
 */
#include "CustomControls/BaseWidget.h"

#include <QPainter>
#include <QPixmap>

#include "CustomControls/CUINcFramelessHelper.h"
#include "CustomControls/NinePiece.h"
#include "CustomControls/DesktopCompositing.h"

namespace {
const char kShadowFrame[] = ":/OverallControl/Resources/OverallControl/background_4.png";
}

BaseWidget::BaseWidget(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::Tool),
      m_helper(new CUINcFramelessHelper(this))
{
    setTranslucentIfComposited(this);
    m_helper->attachWidget(this);
    m_helper->setMovable(true);
    m_helper->setResizable(true);
    // The border width is one value for the process, so this sets it for every helper, not only
    // this panel's.
    CUINcFramelessHelper::setResizeBorder(9);
}

BaseWidget::~BaseWidget()
{
    // Hidden before the helper lets go, so restoring the saved flags does not show it again.
    hide();
    m_helper->detachWidget(this);
}

void BaseWidget::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    paintNinePiece(painter, QPixmap(QLatin1String(kShadowFrame)), rect());
}
