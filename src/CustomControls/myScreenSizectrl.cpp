/*
 * Shows a strip that opens into three size buttons while the pointer is over it and the size
 * button is enabled, and closes again on leaving or after a choice. A click reports the button's
 * id through signal_ScreenSizeSetting and then closes the panel; each change of height emits
 * signal_adjustSize so the owner can place the widget again.
 */
#include "CustomControls/myScreenSizectrl.h"

#include <QButtonGroup>

#include "ui_myScreenSizectrl.h"

namespace {
constexpr int kCollapsedHeight = 18;
constexpr int kExpandedHeight = 110;
} // namespace

myScreenSizectrl::myScreenSizectrl(QWidget *parent)
    : QWidget(parent), ui(new Ui::myScreenSizectrl), m_group(new QButtonGroup(this))
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    setMouseTracking(true);
    // The ids are what signal_ScreenSizeSetting carries: 0, 1 and 2 in this order.
    m_group->addButton(ui->pushButton_smart, 0);
    m_group->addButton(ui->pushButton_original, 1);
    m_group->addButton(ui->pushButton_full, 2);
    ui->widget_in->hide();
    setFixedHeight(kCollapsedHeight);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        emit signal_ScreenSizeSetting(id);
        collapse();
    });
}

myScreenSizectrl::~myScreenSizectrl()
{
    delete ui;
}

void myScreenSizectrl::setSizeEnabled(bool enabled)
{
    ui->pushButton_size->setEnabled(enabled);
}

bool myScreenSizectrl::isSizeEnabled() const
{
    return ui->pushButton_size->isEnabled();
}

bool myScreenSizectrl::isExpanded() const
{
    return !ui->widget_in->isHidden();
}

void myScreenSizectrl::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    // Entering while the panel is already open does nothing, so signal_adjustSize fires once per
    // opening.
    if (!isSizeEnabled() || isExpanded())
        return;
    ui->widget_in->show();
    setFixedHeight(kExpandedHeight);
    emit signal_adjustSize();
}

void myScreenSizectrl::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    collapse();
}

void myScreenSizectrl::collapse()
{
    if (!isExpanded())
        return;
    ui->widget_in->hide();
    setFixedHeight(kCollapsedHeight);
    emit signal_adjustSize();
}
