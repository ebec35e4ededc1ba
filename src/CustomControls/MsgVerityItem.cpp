/*
 * Wraps its designer form. The text goes to and from label_2, and headLabel exposes label_icon so
 * the owner can load the head image.
 */
#include "CustomControls/MsgVerityItem.h"

#include "CustomControls/RecPicToRound.h"
#include "ui_MsgVerityItem.h"

MsgVerityItem::MsgVerityItem(QWidget *parent) : QWidget(parent), ui(new Ui::MsgVerityItem)
{
    ui->setupUi(this);
}

MsgVerityItem::~MsgVerityItem()
{
    delete ui;
}

void MsgVerityItem::setText(const QString &text)
{
    ui->label_2->setText(text);
}

QString MsgVerityItem::text() const
{
    return ui->label_2->text();
}

RecPicToRound *MsgVerityItem::headLabel() const
{
    return ui->label_icon;
}
