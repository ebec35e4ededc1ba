/*
 * Stacks widgets in a margin-free column and shows only the first unless told otherwise; every add
 * or toggle resizes the column and emits signal_adjustSize so the widget holding it can resize
 * too.
 */
#include "Form/ClassShowWidget.h"

#include <QVBoxLayout>

ClassShowWidget::ClassShowWidget(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    adjustSize();
}

ClassShowWidget::~ClassShowWidget() = default;

void ClassShowWidget::addItemWidget(QWidget *widget)
{
    if (!widget)
        return;
    m_layout->addWidget(widget);
    // Every widget after the first starts hidden, so a new group opens collapsed.
    if (!m_widgets.isEmpty())
        widget->hide();
    m_widgets.append(widget);
    adjustSize();
    emit signal_adjustSize();
}

void ClassShowWidget::slot_clicked(bool show)
{
    for (int i = 1; i < m_widgets.size(); ++i)
        m_widgets.at(i)->setVisible(show);
    adjustSize();
    emit signal_adjustSize();
}
