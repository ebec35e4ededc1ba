#pragma once

#include <QComboBox>
#include <QList>
#include <QMap>

class LoginNameItem;
class QListWidget;
class QListWidgetItem;

// The account field of the login window: an editable combo box whose
// drop-down lists the remembered accounts as LoginNameItem rows. Choosing a
// row puts its account into the field; its delete button forgets the account
// in the remembered-login store and emits signal_deleteItem(), on which the
// login window rebuilds every row from the store.
class LoginComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit LoginComboBox(QWidget *parent = nullptr);
    ~LoginComboBox() override;

    void addNameItem(const QString &account);
    // Makes row index choose itself; nothing happens for an index that names
    // no row.
    void selectNameItem(int index);

    QListWidget *listWidget() const { return m_list; }
    // The rows the picker tracks, in the order they were added.
    QList<LoginNameItem *> nameItems() const { return m_rows; }

signals:
    void signal_deleteItem();

public slots:
    void slot_setComboBoxText(const QString &text);
    void slot_removeNameItem();

private:
    QListWidget *m_list = nullptr;
    QList<LoginNameItem *> m_rows;
    QMap<QListWidgetItem *, LoginNameItem *> m_items;
};
