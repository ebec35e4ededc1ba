#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class LoginNameItem;
}

// One remembered account in the drop-down of the account picker: the account
// text and a delete button that shows while the pointer is over the row.
// A left press followed by a release (with any button) chooses the row.
class LoginNameItem : public QWidget
{
    Q_OBJECT
public:
    explicit LoginNameItem(QWidget *parent = nullptr);
    ~LoginNameItem() override;

    void setText(const QString &text);
    QString text();
    void emitItemText();

    // The delete button, for the picker's tests.
    QWidget *deleteButton() const;

signals:
    void signal_deleteItem();
    void signal_itemText(const QString &text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Ui::LoginNameItem *ui;
    bool m_pressed = false;
    QString m_text;
};
