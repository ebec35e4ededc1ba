/*
 * Fills a list with one VeritfItem row per system message and skips friend-deleted messages.
 * setMsgList clears the list and rebuilds it without announcing, while addMsgItem appends one
 * announcing row. "Agree" asks the IM module to delete every system message asynchronously and
 * empties the list without waiting. "Cancel" empties the list and closes the box.
 */
#include "Form/MsgVeirfy.h"

#include <QListWidget>

#include "Chat/VeritfItem.h"
#include "IMtool/module/nim_client_sysmsg.h"
#include "platform/nim/NimSysMsgDef.h"
#include "ui_MsgVeirfy.h"

using nim_varorudez::QXSysmsgManager;

namespace {

const int kFriendDeleted = 6;

} // namespace

MsgVeirfy::MsgVeirfy(QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui::MsgVeirfy)
{
    ui->setupUi(this);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &MsgVeirfy::slot_close);
    connect(ui->pushButton_agree, &QPushButton::clicked, this, &MsgVeirfy::slot_deleteAllMsg);
}

MsgVeirfy::~MsgVeirfy()
{
    delete ui;
}

void MsgVeirfy::setMsgList(int unreadCount, const std::list<nim::SysMessage> &msgs)
{
    ui->listWidget->clear();
    ui->label_MsgVerify->setText(QStringLiteral("未读消息(%1)").arg(unreadCount));
    for (const nim::SysMessage &msg : msgs)
        addRow(msg, false);
}

bool MsgVeirfy::addMsgItem(const nim::SysMessage &msg)
{
    return addRow(msg, true);
}

bool MsgVeirfy::addRow(const nim::SysMessage &msg, bool announce)
{
    // A friend-deleted message gets no row, and the false return tells addMsgItem's caller that
    // nothing was added.
    if (msg.msg_type == kFriendDeleted)
        return false;
    auto *listItem = new QListWidgetItem(ui->listWidget);
    auto *row = new VeritfItem(nullptr);
    row->SetMsg(msg, announce);
    row->setMsgStatus(msg.log_status);
    // The row takes the list's width at the moment it is added and VeritfItem's fixed row height.
    listItem->setSizeHint(QSize(ui->listWidget->width(), VeritfItem::kRowHeight));
    ui->listWidget->setItemWidget(listItem, row);
    return true;
}

int MsgVeirfy::itemCount() const
{
    return ui->listWidget->count();
}

VeritfItem *MsgVeirfy::item(int row) const
{
    return qobject_cast<VeritfItem *>(ui->listWidget->itemWidget(ui->listWidget->item(row)));
}

QString MsgVeirfy::unreadText() const
{
    return ui->label_MsgVerify->text();
}

void MsgVeirfy::slot_deleteAllMsg()
{
    QXSysmsgManager::DeleteAllAsync();
    // The rows go at once, before the asynchronous delete reports back, and the unread label keeps
    // its old count.
    ui->listWidget->clear();
}

void MsgVeirfy::slot_close()
{
    ui->listWidget->clear();
    close();
}

void MsgVeirfy::on_pushButton_agree_clicked() {}

void MsgVeirfy::on_pushButton_refuse_clicked() {}

void MsgVeirfy::slot_addhint(QString, QString, QString) {}
