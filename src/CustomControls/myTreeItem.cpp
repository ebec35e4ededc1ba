/*
 * Builds a collapsible group whose body holds entry widgets in a vertical layout with no margins
 * or spacing. Opening, closing, adding and removing each end by resizing the group and emitting
 * signal_adjustItemHint, so the list that carries it can resize the item's row. Between beginFill
 * and endFill, adds and removes only mark a change, and the outermost endFill does one fit.
 */
#include "CustomControls/myTreeItem.h"

#include <QTransform>
#include <QVBoxLayout>

#include "ui_myTreeItem.h"

namespace {

// The arrow picture as given marks an open group; turned 90 degrees counterclockwise it marks a
// closed one.
QPixmap closedArrow(const QPixmap &arrow)
{
    return arrow.transformed(QTransform().rotate(-90), Qt::FastTransformation);
}

} // namespace

myTreeItem::myTreeItem(QListWidgetItem *item, const QPixmap &arrow, const QString &title, QWidget *parent)
    : QWidget(parent), ui(new Ui::myTreeItem), m_item(item), m_arrow(arrow)
{
    ui->setupUi(this);
    ui->widget_item->hide();
    adjustSize();
    ui->toolButton->setIcon(QIcon(closedArrow(m_arrow)));
    ui->toolButton->setText(title);
    connect(ui->toolButton, &QToolButton::clicked, this, &myTreeItem::slot_widgetItemShow);

    m_layout = new QVBoxLayout(ui->widget_item);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

myTreeItem::~myTreeItem()
{
    delete ui;
}

bool myTreeItem::isOpen() const
{
    return !ui->widget_item->isHidden();
}

QWidget *myTreeItem::header() const
{
    return ui->widget_list;
}

QWidget *myTreeItem::body() const
{
    return ui->widget_item;
}

void myTreeItem::addWidget(QWidget *entry)
{
    m_layout->addWidget(entry);
    // Qt would show the entry only at the next event-loop pass; the size
    // computed below must already count it.
    if (ui->widget_item->isVisible()
        && !(entry->isHidden() && entry->testAttribute(Qt::WA_WState_ExplicitShowHide)))
        entry->show();
    if (m_fillDepth > 0) {
        m_fillChanged = true;
        return;
    }
    // Only the group is resized here; removeWidget goes through fitToContents, which also measures
    // the body again.
    adjustSize();
    emit signal_adjustItemHint(m_item);
}

void myTreeItem::removeWidget(QWidget *entry)
{
    m_layout->removeWidget(entry);
    if (m_fillDepth > 0) {
        m_fillChanged = true;
        return;
    }
    fitToContents();
}

void myTreeItem::clearWidgets()
{
    // takeAt(0) returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *child = m_layout->takeAt(0))
        delete child; // the layout's wrapper only, never the entry
}

void myTreeItem::beginFill()
{
    ++m_fillDepth;
}

void myTreeItem::endFill()
{
    // An endFill with no open fill is ignored, and an inner one only lowers the depth; a fill with
    // no add or remove emits nothing.
    if (m_fillDepth == 0 || --m_fillDepth > 0)
        return;
    if (!m_fillChanged)
        return;
    m_fillChanged = false;
    fitToContents();
}

void myTreeItem::slot_widgetItemShow()
{
    if (ui->widget_item->isHidden()) {
        ui->widget_item->show();
        ui->toolButton->setIcon(QIcon(m_arrow));
    } else {
        ui->widget_item->hide();
        ui->toolButton->setIcon(QIcon(closedArrow(m_arrow)));
    }
    adjustSize();
    emit signal_adjustItemHint(m_item);
}

void myTreeItem::slot_adjustSize()
{
    fitToContents();
}

void myTreeItem::fitToContents()
{
    ui->widget_item->adjustSize();
    adjustSize();
    emit signal_adjustItemHint(m_item);
}
