/*
 * Hosts myTreeItem groups as item widgets of a list whose own bars are hidden, and drives
 * scrolling from a separate bar laid over the right edge. The two bars mirror each other: range
 * and value flow from the list's bar to the external one, and the external bar's moves come back
 * through slot_setVerValue, which limits each move to one step before applying it. Each group's
 * size signal updates its row height and decides whether the external bar is shown.
 */
#include "CustomControls/myTreeWidget.h"

#include <QDebug>
#include <QScrollBar>

#include "CustomControls/myTreeItem.h"

myTreeWidget::myTreeWidget(QWidget *parent) : QListWidget(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);

    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setMinimumWidth(8);
    m_bar->setAttribute(Qt::WA_TranslucentBackground, false);
    m_bar->hide();
    // The bar sits 2 pixels in from the right edge and is 8 wide; slot_adjustItemHint places it
    // again, 1 pixel inside top and bottom, whenever it is shown.
    m_bar->setGeometry(width() - 10, 0, 8, height());

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &myTreeWidget::slot_setValue);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &myTreeWidget::slot_setRang);
    connect(m_bar, &QScrollBar::valueChanged, this, &myTreeWidget::slot_setVerValue);
}

myTreeWidget::~myTreeWidget() = default;

// Example with step 50: from 0 toward 200 gives 50, from 0 toward 30 gives 30, and from 100 toward
// 0 gives 50.
int myTreeWidget::nextPosition(int position, int v, int step)
{
    const int d = position - v;
    if (d > step)
        return position - step;
    if (d < -step)
        return position + step;
    return v;
}

bool myTreeWidget::installGroup(myTreeItem *group)
{
    QListWidgetItem *item = group ? group->listItem() : nullptr;
    if (!item || item->listWidget() != this) {
        qWarning() << "myTreeWidget::addTreeItem the group's item is not in this list";
        return false;
    }
    connect(group, &myTreeItem::signal_adjustItemHint, this, &myTreeWidget::slot_adjustItemHint,
            Qt::UniqueConnection);
    emit group->signal_adjustItemHint(item);
    item->setSizeHint(QSize(group->width(), group->height()));
    setItemWidget(item, group);
    m_items.append(item);
    return true;
}

void myTreeWidget::addTreeItem(myTreeItem *group)
{
    if (installGroup(group))
        m_step = group->height();
}

void myTreeWidget::addTreeItemSorted(myTreeItem *group)
{
    QListWidgetItem *item = group ? group->listItem() : nullptr;
    if (item && item->listWidget() == this) {
        item->setText(QStringLiteral("a"));
        item->setForeground(QColor(0, 0, 0, 0));
    }
    if (installGroup(group))
        sortItems(Qt::AscendingOrder);
}

void myTreeWidget::clearTreeItems()
{
    m_items.clear();
    clear();
}

void myTreeWidget::slot_adjustItemHint(QListWidgetItem *item)
{
    // A direct call has no sending group, so the group is looked up from the item instead.
    QWidget *group = qobject_cast<myTreeItem *>(sender());
    if (!group && item)
        group = itemWidget(item);
    if (item && group)
        item->setSizeHint(QSize(group->width(), group->height()));

    int total = 0;
    for (QListWidgetItem *each : qAsConst(m_items))
        total += each->sizeHint().height();
    if (total > height()) {
        m_bar->show();
        m_bar->setGeometry(width() - 10, 1, 8, height() - 2);
    } else {
        m_bar->hide();
    }
}

void myTreeWidget::slot_setValue(int value)
{
    m_bar->setValue(value);
}

void myTreeWidget::slot_setRang(int min, int max)
{
    m_bar->setRange(min, max);
    // m_max is kept for the bottom test in slot_setVerValue.
    m_max = max;
}

void myTreeWidget::slot_setVerValue(int value)
{
    // Applying the position moves the list's bar, which moves the external
    // bar back to it and lands here again with nothing left to do.
    if (m_applying)
        return;
    m_applying = true;
    m_position = nextPosition(m_position, value, m_step);
    verticalScrollBar()->setValue(m_position);
    m_applying = false;

    if (m_max > 0 && m_position == m_max) {
        qWarning().noquote() << QStringLiteral("myTreeWidget::slot_setVerValue 滑动到页低加载新的公开课");
        emit signal_reachedBottom();
    }
}
