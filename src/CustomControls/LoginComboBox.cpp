#include "CustomControls/LoginComboBox.h"

#include <QListWidget>

#include "CustomControls/LoginNameItem.h"
#include "CustomControls/NoFocusDelegate.h"
#include "InformationHanding/NamePasswordInformation.h"

LoginComboBox::LoginComboBox(QWidget *parent) : QComboBox(parent)
{
    m_list = new QListWidget(this);
    // The rows are widgets: the delegate only paints the hover fill under them.
    m_list->setItemDelegate(new NoFocusDelegate(this, false, true));
    // The model first: the view then keeps its own model.
    setModel(m_list->model());
    setView(m_list);
    setEditable(true);
}

LoginComboBox::~LoginComboBox() = default;

void LoginComboBox::addNameItem(const QString &account)
{
    auto *row = new LoginNameItem;
    connect(row, &LoginNameItem::signal_deleteItem, this, &LoginComboBox::slot_removeNameItem);
    connect(row, &LoginNameItem::signal_itemText, this, &LoginComboBox::slot_setComboBoxText);
    row->setText(account);

    auto *item = new QListWidgetItem(m_list);
    item->setSizeHint(QSize(231, 36));
    m_list->setItemWidget(item, row);

    m_items.insert(item, row);
    m_rows.append(row);
}

void LoginComboBox::selectNameItem(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows.at(index)->emitItemText();
}

void LoginComboBox::slot_setComboBoxText(const QString &text)
{
    setEditText(text);
    hidePopup();
}

void LoginComboBox::slot_removeNameItem()
{
    hidePopup();

    auto *row = qobject_cast<LoginNameItem *>(sender());
    if (!row)
        return;
    NamePasswordInformation::instance()->deleteData(row->text());

    if (QListWidgetItem *item = m_items.key(row, nullptr)) {
        m_list->removeItemWidget(item);
        m_items.remove(item);
        delete item;
    }
    // The row is still inside its delete button's clicked() chain.
    row->deleteLater();

    // The login window rebuilds every row on the signal below.
    m_items.clear();
    m_rows.clear();

    emit signal_deleteItem();
    repaint();
}
