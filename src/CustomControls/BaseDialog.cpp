/*
 * Sets frameless window flags on the dialog base, swallows Escape before the base handler sees it,
 * and paints the shadow frame over the whole rectangle after the base has painted.
 */
#include "CustomControls/BaseDialog.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#include "CustomControls/NinePiece.h"

namespace {
const char kShadowFrame[] = ":/OverallControl/Resources/OverallControl/background_4.png";
}

BaseDialog::BaseDialog(QWidget *parent) : myDialog(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
}

BaseDialog::~BaseDialog() = default;

void BaseDialog::keyPressEvent(QKeyEvent *event)
{
    // Returning early keeps Escape from the base class handler.
    if (event->key() == Qt::Key_Escape)
        return;
    myDialog::keyPressEvent(event);
}

void BaseDialog::paintEvent(QPaintEvent *event)
{
    myDialog::paintEvent(event);
    QPainter painter(this);
    paintNinePiece(painter, QPixmap(QLatin1String(kShadowFrame)), rect());
}
