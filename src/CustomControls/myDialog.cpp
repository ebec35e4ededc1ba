#include "CustomControls/myDialog.h"

#include "CustomControls/CUINcFramelessHelper.h"

myDialog::myDialog(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint), m_helper(new CUINcFramelessHelper(this))
{
    m_helper->attachWidget(this);
    m_helper->setMovable(true);
    m_helper->setResizable(true);
    CUINcFramelessHelper::setResizeBorder(9);
}

myDialog::~myDialog()
{
    // Hidden first, so that putting the saved window flags back does not
    // show a window that is going away.
    hide();
    m_helper->detachWidget(this);
}

void myDialog::disableResize()
{
    m_helper->setResizable(false);
}

void myDialog::showEvent(QShowEvent *event)
{
    // No mapped-state workaround here: on X11 the expose handling of the
    // window system keeps the window painted by itself.
    QDialog::showEvent(event);
}
