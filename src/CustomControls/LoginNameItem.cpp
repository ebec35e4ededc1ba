/*
 * Each row is one account in a drop-down: the label holds the account text and the hidden button
 * appears while the pointer is over the row. A left press followed by a release emits
 * signal_itemText with the label's text. A click on the button is passed on unchanged as
 * signal_deleteItem.
 */
#include "CustomControls/LoginNameItem.h"

#include <QMouseEvent>

#include "ui_LoginNameItem.h"

LoginNameItem::LoginNameItem(QWidget *parent) : QWidget(parent), ui(new Ui::LoginNameItem)
{
    ui->setupUi(this);
    ui->pushButton->hide();
    m_pressed = false;
    // The signal is connected straight to a signal, so the owner only ever sees signal_deleteItem.
    connect(ui->pushButton, &QPushButton::clicked, this, &LoginNameItem::signal_deleteItem);
}

LoginNameItem::~LoginNameItem()
{
    delete ui;
}

void LoginNameItem::setText(const QString &text)
{
    ui->label->setText(text);
    m_text = text;
}

QString LoginNameItem::text()
{
    m_text = ui->label->text();
    return m_text;
}

void LoginNameItem::emitItemText()
{
    emit signal_itemText(ui->label->text());
}

QWidget *LoginNameItem::deleteButton() const
{
    return ui->pushButton;
}

void LoginNameItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    event->accept();
}

void LoginNameItem::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_pressed)
        emit signal_itemText(ui->label->text());
    // Cleared on every release, so a later release without a new left press chooses nothing.
    m_pressed = false;
}

void LoginNameItem::enterEvent(QEvent *)
{
    ui->pushButton->show();
    // The whole sheet goes: the delegate's hover fill shows through.
    setStyleSheet(QStringLiteral("background:transparent;"));
}

void LoginNameItem::leaveEvent(QEvent *)
{
    ui->pushButton->hide();
    // Leaving puts back the grey fill that entering cleared.
    setStyleSheet(QStringLiteral("background:#e4e7eb;"));
}
